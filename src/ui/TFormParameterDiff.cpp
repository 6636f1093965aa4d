#include "TFormParameterDiff.h"

#include <TextCatalogue.h>

#include <QHeaderView>
#include <QTableWidgetItem>

namespace zalvo {

TFormParameterDiff::TFormParameterDiff(const Texts& texts, QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      texts_(texts) {
    retranslate();
}

void TFormParameterDiff::showDifferences(const std::vector<ParameterDifference>& differences) {
    QTableWidget& table = *ui().tblDifferences;
    table.clearContents();
    table.setRowCount(static_cast<int>(differences.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
        const ParameterDifference& d = differences[static_cast<std::size_t>(row)];
        const QString cells[] = {d.parameter, d.element, d.valueA, d.valueB};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]); // the table takes it
            item->setToolTip(column == Parameter && !d.meaning.isEmpty() ? d.meaning
                                                                         : cells[column]);
            table.setItem(row, column, item);
        }
    }
    table.resizeColumnsToContents();
    show();
    raise();
    activateWindow();
}

void TFormParameterDiff::retranslate() {
    setWindowTitle(texts_.text("lbTXT_DIFF_CAPTION"));
    ui().tblDifferences->setHorizontalHeaderLabels(
        {texts_.text("lbTXT_DIFF_PARAMETER"), texts_.text("lbTXT_DIFF_ELEMENT"),
         texts_.text("lbTXT_DIFF_EDITOR_VALUE"), texts_.text("lbTXT_DIFF_MODULE_VALUE")});
}

} // namespace zalvo
