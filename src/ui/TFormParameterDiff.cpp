#include "TFormParameterDiff.h"

#include <TextCatalogue.h>

#include <QHeaderView>
#include <QTableWidgetItem>

namespace zalvo {

TFormParameterDiff::TFormParameterDiff(const Texts& texts, QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      texts_(texts) {
    lbDiffState_ = new QLabel(this);
    lbDiffState_->setObjectName(QStringLiteral("lbDiffState"));
    lbDiffState_->setWordWrap(true);
    ui().layParameterDiff->addWidget(lbDiffState_);
    retranslate();
}

void TFormParameterDiff::showWindow() {
    show();
    raise();
    activateWindow();
}

void TFormParameterDiff::showNoList(const char* reasonId) {
    differences_.clear();
    reasonId_ = reasonId;
    retranslate();
    showWindow();
}

void TFormParameterDiff::setWording(Wording wording) {
    wording_ = std::move(wording);
}

void TFormParameterDiff::showDifferences(const std::vector<ParameterDifference>& differences) {
    differences_ = differences;
    reasonId_ = nullptr;
    count_ = static_cast<int>(differences.size());
    retranslate();
    showWindow();
}

void TFormParameterDiff::fillRows() {
    QTableWidget& table = *ui().tblDifferences;
    table.clearContents();
    table.setRowCount(reasonId_ ? 0 : static_cast<int>(differences_.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
        const ParameterDifference& raw = differences_[static_cast<std::size_t>(row)];
        const ParameterDifference d = wording_ ? wording_(raw) : raw;
        const QString cells[] = {d.parameter, d.element, d.valueA, d.valueB};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]); // the table takes it
            // The listing's own words stay at hand for a call to the support line.
            const QString listing = raw.meaning.isEmpty()
                                        ? raw.parameter
                                        : QStringLiteral("%1 (%2)").arg(raw.meaning, raw.parameter);
            item->setToolTip(column == Parameter ? listing : cells[column]);
            table.setItem(row, column, item);
        }
    }
    table.resizeColumnsToContents();
}

void TFormParameterDiff::retranslate() {
    setWindowTitle(texts_.text("lbTXT_DIFF_CAPTION"));
    ui().tblDifferences->setHorizontalHeaderLabels(
        {texts_.text("lbTXT_DIFF_PARAMETER"), texts_.text("lbTXT_DIFF_ELEMENT"),
         texts_.text("lbTXT_DIFF_EDITOR_VALUE"), texts_.text("lbTXT_DIFF_MODULE_VALUE")});
    lbDiffState_->setText(reasonId_ ? texts_.text(reasonId_)
                                    : texts_.text("lbTXT_DIFF_COUNT").arg(count_));
    fillRows();
}

} // namespace zalvo
