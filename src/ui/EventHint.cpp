#include "EventHint.h"

#include "DesignScale.h"
#include "EventGrid.h"
#include "SecondaryWindows.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>

#include <cmath>

namespace zalvo {

EventHint::EventHint(TEListInfoForm& info, const Texts& texts, ContactIdMeaning meaning)
    : info_(info), texts_(texts), meaning_(std::move(meaning)) {}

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
    // Over the header there is no event, whatever row is scrolled to the top. Below it the
    // row is the one under the pointer: scrolled to the end, the long grid's top row is only
    // partly in view, and counting whole rows from it would name the row above the pointer.
    const int headerHeight = table->horizontalHeader()->height();
    int row = 0;
    if (pos.y() >= headerHeight) {
        const int tableRow = table->rowAt(pos.y() - headerHeight);
        row = tableRow < 0 ? event_log::hintRow(grid.topRow(), pos.y(),
                                                table->verticalHeader()->defaultSectionSize())
                           : tableRow + 1;
    }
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
    // Under the event's name, before the empty line that ends its block.
    if (meaning_) {
        const QString meaning = meaning_(grid.cellText(row, 3));
        if (!meaning.isEmpty())
            lines_.insert(2, texts_.text("lbTXT_EVENT_MEANING") + meaning);
    }
    // Over a report channel, a legend of every mark the channels show, below the outcome.
    if (column >= event_log::kFirstChannelColumn && column <= event_log::kLastChannelColumn) {
        static const std::pair<const char*, const char*> kMarks[] = {
            {"*", "lbTXT_EVENT_TYPE_OK"}, {"!", "lbTXT_EVENT_TYPE_ER"},
            {"T", "lbTXT_EVENT_TYPE_TO"}, {"?", "lbTXT_EVENT_TYPE_UN"},
            {"R", "lbTXT_EVENT_TYPE_RE"}, {"S", "lbTXT_EVENT_TYPE_ST"},
            {"--", "lbTXT_EVENT_TYPE_NO"}};
        lines_ << QString();
        for (const auto& [mark, id] : kMarks)
            lines_ << QString::fromLatin1(mark).leftJustified(3) + texts_.text(id);
    }
    info_.ui().MessMemo->setPlainText(lines_.join(u'\n'));
    fitToLines();
    const QPoint origin = table->horizontalHeader()->mapToGlobal(QPoint(0, 0));
    info_.move(placement(origin, pos));
    // Next to the pointer, but never past the screen's edges.
    clampToScreen(&info_);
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
    // Measured in the face the memo draws with (bold), once its style has been applied.
    info_.ensurePolished();
    memo->ensurePolished();
    const QFontMetrics metrics(memo->document()->defaultFont());
    int width = 0;
    for (const QString& line : lines_)
        width = std::max(width, metrics.horizontalAdvance(line));
    // Frame, document margins and the caret's pixel on both sides.
    const int margin = 2 * (memo->frameWidth() +
                            static_cast<int>(std::ceil(memo->document()->documentMargin())) + 1);
    // Only a line wider than the screen wraps.
    int maxWidth = 800;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        maxWidth = std::max(200, screen->availableGeometry().width() - 40);
    const int textWidth = std::min(width, maxWidth - margin);
    // The window grows by the extra lines of a wrapped one.
    int shownLines = 0;
    for (const QString& line : lines_) {
        const int advance = metrics.horizontalAdvance(line);
        shownLines += advance <= textWidth ? 1
                                           : metrics.boundingRect(QRect(0, 0, textWidth, 100000),
                                                                  Qt::TextWordWrap, line)
                                                     .height() /
                                                 std::max(1, metrics.lineSpacing());
    }
    memo->setLineWrapMode(width <= textWidth ? QPlainTextEdit::NoWrap
                                             : QPlainTextEdit::WidgetWidth);
    // The memo lays its lines out in fractions of a pixel: at larger faces whole-pixel line
    // heights add up to less than it uses, and the last line would scroll away.
    const int lineHeight =
        static_cast<int>(std::ceil(QFontMetricsF(memo->document()->defaultFont()).lineSpacing()));
    const QSize size(textWidth + margin,
                     std::max(1, shownLines) * std::max(lineHeight, metrics.lineSpacing()) +
                         margin);
    // The window's layout gives the memo all of it.
    info_.resize(size);
}

} // namespace zalvo
