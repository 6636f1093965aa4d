#include "EventHint.h"

#include "EventGrid.h"
#include "SecondaryWindows.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

namespace zalvo {

EventHint::EventHint(TEListInfoForm& info, const Texts& texts) : info_(info), texts_(texts) {}

bool EventHint::frozen(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    return (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier && buttons == Qt::NoButton;
}

QPoint EventHint::placement(QPoint gridScreenTopLeft, QPoint pos) {
    return gridScreenTopLeft + pos + QPoint(20, 0);
}

void EventHint::mouseMoved(const EventGrid& grid, QPoint pos, Qt::KeyboardModifiers modifiers,
                           Qt::MouseButtons buttons) {
    if (frozen(modifiers, buttons))
        return;
    const QTableWidget* table = grid.table();
    if (!table)
        return;
    // Over the header there is no event, whatever row is scrolled to the top.
    const int row = pos.y() < table->horizontalHeader()->height()
                        ? 0
                        : event_log::hintRow(grid.topRow(), pos.y());
    // Qt's sections already include their grid line, so no extra pixel per column.
    const int column =
        event_log::hintColumn(grid.columnWidths(), pos.x() + grid.horizontalOffset(), 0);
    info_.ui().MessMemo->clear();
    lines_.clear();
    if (!event_log::hasHint(row, column, grid.rowCount(), table->columnCount())) {
        info_.hide();
        return;
    }
    const QString cell = grid.cellText(row, column);
    lines_ =
        event_log::hintLines(column, grid.cellText(row, 2), grid.cellText(row, 1), cell, texts_);
    info_.ui().MessMemo->setPlainText(lines_.join(u'\n'));
    fitToLines();
    const QPoint origin = table->horizontalHeader()->mapToGlobal(QPoint(0, 0));
    info_.move(placement(origin, pos));
    if (info_.isHidden() && !cell.isEmpty())
        info_.show();
}

void EventHint::mouseLeft(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    if (!frozen(modifiers, buttons))
        hide();
}

void EventHint::hide() {
    info_.hide();
}

void EventHint::fitToLines() {
    QPlainTextEdit* memo = info_.ui().MessMemo;
    const QFontMetrics metrics(memo->font());
    int width = 0;
    for (const QString& line : lines_)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin =
        2 * (memo->frameWidth() + static_cast<int>(memo->document()->documentMargin())) + 4;
    int maxWidth = 800;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxWidth = std::max(200, screen->availableGeometry().width() / 2);
    const QSize size(std::min(width + margin, maxWidth),
                     static_cast<int>(lines_.size()) * metrics.lineSpacing() + margin);
    memo->setGeometry(QRect(QPoint(0, 0), size));
    info_.resize(size);
}

} // namespace zalvo
