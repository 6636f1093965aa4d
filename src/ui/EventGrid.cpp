#include "EventGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>

namespace zalvo {
namespace {

// Time stamp, event text and Contact ID take what their longest texts need; the state
// column takes the rest.
constexpr int kColumnWidths[event_log::kColumns - 1] = {24, 130, 104, 140, 18, 18, 18, 18,
                                                        18, 18,  18,  18,  18, 18, 18, 18};

bool centred(int column) {
    return column == 0 ||
           (column >= event_log::kFirstChannelColumn && column <= event_log::kLastChannelColumn);
}

} // namespace

EventGrid::EventGrid(QTableWidget* table, Kind kind) : QObject(table), table_(table), kind_(kind) {
    table->setColumnCount(event_log::kColumns);
    const bool designedHeaders = table->horizontalHeaderItem(1) != nullptr;
    if (!designedHeaders) {
        const QStringList headers = eventHeaders(false);
        for (int c = 0; c < event_log::kColumns; ++c)
            table->setHorizontalHeaderItem(c, new QTableWidgetItem(headers[c]));
    }
    if (kind == Kind::Long)
        table->setRowCount(event_log::kShortListLength - 1);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    // A compact face so that a whole time stamp and Contact ID fit their columns.
    QFont font = table->font();
    font.setPointSizeF(std::min(font.pointSizeF() > 0 ? font.pointSizeF() : 8.0, 8.0));
    table->setFont(font);
    table->setCornerButtonEnabled(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(event_log::kRowHeight);
    table->verticalHeader()->setDefaultSectionSize(event_log::kRowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(event_log::kRowHeight);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(16);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < event_log::kColumns - 1; ++c)
        table->setColumnWidth(c, kColumnWidths[c]);
    if (kind == Kind::Short) {
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    table->setMouseTracking(true);
    table->viewport()->setMouseTracking(true);
    header->setMouseTracking(true);
    table->viewport()->installEventFilter(this);
    header->installEventFilter(this);
    table->installEventFilter(this);
}

int EventGrid::rowCount() const {
    return table_ ? table_->rowCount() + 1 : 0;
}

void EventGrid::setRowCount(int rows) {
    if (table_)
        table_->setRowCount(std::max(rows, 1) - 1);
}

void EventGrid::setEventRow(int row, const event_log::Row& cells) {
    if (!table_ || row <= 0 || row > table_->rowCount())
        return;
    const int r = row - 1;
    for (int c = 0; c < event_log::kColumns; ++c) {
        const QString& text = cells[static_cast<std::size_t>(c)];
        if (QTableWidgetItem* item = table_->item(r, c)) {
            item->setText(text);
            continue;
        }
        auto* item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled);
        if (centred(c))
            item->setTextAlignment(Qt::AlignCenter);
        if (c == 0)
            item->setBackground(table_->palette().button());
        table_->setItem(r, c, item);
    }
}

void EventGrid::clearData() {
    if (!table_)
        return;
    for (int r = 0; r < table_->rowCount(); ++r) {
        for (int c = 1; c < table_->columnCount(); ++c) {
            if (QTableWidgetItem* item = table_->item(r, c))
                item->setText(QString());
        }
    }
}

void EventGrid::markImplausible(int row, bool implausible) {
    if (!table_ || row <= 0 || row > table_->rowCount())
        return;
    // The time stamp in red: the rest of the row may be as damaged as the time.
    if (QTableWidgetItem* item = table_->item(row - 1, 1))
        item->setForeground(implausible ? QBrush(Qt::red) : QBrush());
}

QString EventGrid::cellText(int row, int column) const {
    if (!table_ || row < 0 || row > table_->rowCount() || column < 0 ||
        column >= table_->columnCount())
        return {};
    const QTableWidgetItem* item =
        row == 0 ? table_->horizontalHeaderItem(column) : table_->item(row - 1, column);
    return item ? item->text() : QString();
}

QList<QStringList> EventGrid::cells() const {
    QList<QStringList> all;
    for (int r = 0; r < rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < event_log::kColumns; ++c)
            row << cellText(r, c);
        all << row;
    }
    return all;
}

int EventGrid::topRow() const {
    if (!table_)
        return 1;
    const int first = table_->rowAt(0);
    return first < 0 ? 1 : first + 1;
}

std::vector<int> EventGrid::columnWidths() const {
    std::vector<int> widths;
    if (!table_)
        return widths;
    for (int c = 0; c < table_->columnCount(); ++c)
        widths.push_back(table_->columnWidth(c));
    return widths;
}

int EventGrid::horizontalOffset() const {
    return table_ ? table_->horizontalScrollBar()->value() : 0;
}

bool EventGrid::eventFilter(QObject* watched, QEvent* event) {
    // Only the mouse matters here; other events also come while the table is being torn down,
    // when it must not be touched any more.
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::Leave)
        return false;
    if (table_.isNull())
        return false;
    if (event->type() == QEvent::MouseMove &&
        (watched == table_->viewport() || watched == table_->horizontalHeader())) {
        const auto* move = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        const QPoint origin = table_->horizontalHeader()->mapTo(table_, QPoint(0, 0));
        const QPoint pos = widget->mapTo(table_, move->position().toPoint()) - origin;
        emit mouseMoved(pos, move->modifiers(), move->buttons());
    } else if (event->type() == QEvent::Leave && watched == table_) {
        emit mouseLeft();
    }
    return false;
}

} // namespace zalvo
