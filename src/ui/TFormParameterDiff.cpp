#include "TFormParameterDiff.h"

#include "DesignScale.h"
#include "WholeTextTips.h"

#include <TextCatalogue.h>

#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidgetItem>

#include <algorithm>
#include <numeric>

namespace zalvo {

TFormParameterDiff::TFormParameterDiff(const Texts& texts, QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      texts_(texts) {
    lbDiffState_ = new QLabel(this);
    lbDiffState_->setObjectName(QStringLiteral("lbDiffState"));
    lbDiffState_->setWordWrap(true);
    ui().layParameterDiff->addWidget(lbDiffState_);
    QTableWidget& table = *ui().tblDifferences;
    // Each column as wide as its texts; the last one takes what the window has beyond them.
    // (The header's own stretching would give the last column less than its texts need.)
    table.horizontalHeader()->setStretchLastSection(false);
    table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.setItemDelegate(new WholeTextTips(&table));
    table.viewport()->installEventFilter(this);
    retranslate();
}

void TFormParameterDiff::showWindow() {
    show();
    fitColumns();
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
            if (column == Parameter)
                item->setToolTip(listing);
            table.setItem(row, column, item);
        }
    }
    fitColumns();
}

void TFormParameterDiff::fitColumns() {
    QTableWidget& table = *ui().tblDifferences;
    QHeaderView& header = *table.horizontalHeader();
    const QScreen* shownOn = screen();
    const int screenWidth = shownOn ? shownOn->availableGeometry().width() : 1024;
    // One long value (an SMS text) must not push the other columns out of reach: it ends in
    // "…" and shows whole as its cell's tip.
    const int widest = std::max(header.minimumSectionSize(), screenWidth * 2 / 3);
    // What the view itself would size each column to (public as an item view's).
    const QAbstractItemView& view = table;
    contentWidths_.clear();
    for (int c = 0; c < table.columnCount(); ++c) {
        const int w =
            std::min(std::max(view.sizeHintForColumn(c), header.sectionSizeHint(c)), widest);
        contentWidths_.push_back(w);
        table.setColumnWidth(c, w);
    }
    if (isVisible()) {
        // The window grows to show every column whole where the screen has the room; beyond
        // it, the table scrolls. A width the user gave it stays.
        if (QLayout* l = layout())
            l->activate();
        const int columns = std::accumulate(contentWidths_.begin(), contentWidths_.end(), 0);
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &table);
        const int needed = columns + 2 * table.frameWidth() + scrollBar;
        if (const int missing = needed - table.width(); missing > 0) {
            resize(width() + missing, height());
            clampToScreen(this);
        }
    }
    fillLastColumn();
}

void TFormParameterDiff::fillLastColumn() {
    QTableWidget& table = *ui().tblDifferences;
    if (contentWidths_.empty())
        return;
    const int last = table.columnCount() - 1;
    int others = 0;
    for (int c = 0; c < last; ++c)
        others += table.columnWidth(c);
    const int width = std::max(contentWidths_.back(), table.viewport()->width() - others);
    if (table.columnWidth(last) != width)
        table.setColumnWidth(last, width);
}

bool TFormParameterDiff::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == ui().tblDifferences->viewport())
        fillLastColumn();
    return DesignedWindow::eventFilter(watched, event);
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
