#pragma once

// How a table cell's text reaches the user: drawn whole or cut short, and the tip that shows
// when the pointer rests on it.

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyle>
#include <QTableWidget>
#include <QToolTip>

namespace zalvo::test {

// Whether the table draws a cell's text cut short: the text and the item's margins against the
// cell's width, measured here in the table's face.
inline bool drawnCut(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    if (!item || item->text().isEmpty())
        return false;
    const int margin =
        2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1);
    const int grid = table.showGrid() ? 1 : 0;
    return QFontMetrics(table.font()).horizontalAdvance(item->text()) + margin >
           table.columnWidth(column) - grid;
}

// The tip the user sees when resting the pointer on a cell; empty when none shows.
inline QString tipOf(QTableWidget& table, int row, int column) {
    // A tip still shown from the cell before goes at once (Qt lets it fade after a while).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("qtooltip_label"))
            w->hide();
    }
    table.scrollToItem(table.item(row, column));
    const QPoint pos = table.visualItemRect(table.item(row, column)).center();
    QHelpEvent help(QEvent::ToolTip, pos, table.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table.viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace zalvo::test
