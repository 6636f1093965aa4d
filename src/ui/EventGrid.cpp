#include "EventGrid.h"

#include "DesignScale.h"
#include "WholeTextTips.h"

#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include <numeric>

namespace zalvo {
namespace {

// What a column must show whole whatever the events hold: the highest event number of the
// long list, a time stamp and a Contact ID text (digits are of one width in every face), and a
// channel mark. The event texts and states come and go with the rows and the language.
QString sample(int column) {
    if (column == 0)
        return QStringLiteral("1000");
    if (column == 1)
        return QStringLiteral("2000/00/00. 00:00:00");
    if (column == 3)
        return QStringLiteral("0000 00 E 000 00 000");
    if (column >= event_log::kFirstChannelColumn && column <= event_log::kLastChannelColumn)
        return QStringLiteral("--");
    return {};
}

// How far below the window's face the grids start, and how much further they shrink at most so
// that the short grid, which cannot scroll, shows every column whole.
constexpr qreal kBelowWindowFace = 1.0;
constexpr qreal kMostShrinking = 1.5;

// Header labels close to their section's edges: the channel headers ("G1" ... "K2") sit in
// columns only as wide as their marks need.
class CompactHeaderStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_HeaderMargin)
            return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

const QColor kFailureColour(200, 0, 0);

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
    // Where a column is still too narrow for a cell (the screen has no more room), the cell
    // ends in "…" and shows its whole text as tip.
    table->setItemDelegate(new WholeTextTips(table));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setWordWrap(false);
    QFont font = table->font();
    if (font.pointSizeF() > 0)
        pointSize_ = font.pointSizeF() - kBelowWindowFace;
    font.setPointSizeF(pointSize_);
    table->setFont(font);
    table->setCornerButtonEnabled(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Rows grow with the face: a line of text and the cell's frame.
    const int rowHeight = std::max(event_log::kRowHeight, table->fontMetrics().height() + 4);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setMinimumSectionSize(rowHeight);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setFixedHeight(rowHeight);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(16);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto* headerStyle = new CompactHeaderStyle;
    headerStyle->setParent(header);
    header->setStyle(headerStyle);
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
    centreChannelHeaders();
    fitColumns();
    // A language switch brings new headers.
    connect(table->model(), &QAbstractItemModel::headerDataChanged, this, [this] {
        centreChannelHeaders();
        fitColumns();
    });
}

void EventGrid::centreChannelHeaders() {
    for (int c = 0; c < event_log::kColumns; ++c) {
        if (QTableWidgetItem* item = table_->horizontalHeaderItem(c);
            item && centred(c) && item->textAlignment() != Qt::AlignCenter)
            item->setTextAlignment(Qt::AlignCenter);
    }
}

int EventGrid::cellPadding() const {
    // The item's text margins on both sides, the grid line, and a pixel each side for the
    // fractions of a pixel that text widths are rounded from.
    return 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) +
           3;
}

int EventGrid::widthAvailable() const {
    // The design's width less the frame and, in the long grid, the vertical scroll bar that
    // is always there; the long grid keeps its columns when the window grows.
    int width = designWidth_ - 2 * table_->frameWidth();
    if (kind_ == Kind::Long)
        width -= table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_);
    return width;
}

QStringList EventGrid::widestTexts() const {
    // Per column the text that needs the most room: the sample and every cell, measured once in
    // the grid's own face (a smaller face keeps the order closely enough).
    QFont face = table_->font();
    face.setPointSizeF(pointSize_);
    const QFontMetrics metrics(face);
    QStringList widest;
    for (int c = 0; c < event_log::kColumns; ++c) {
        QString text = sample(c);
        int width = metrics.horizontalAdvance(text);
        for (int r = 0; r < table_->rowCount(); ++r) {
            const QTableWidgetItem* item = table_->item(r, c);
            if (!item || item->text().size() * metrics.maxWidth() <= width)
                continue;
            if (const int w = metrics.horizontalAdvance(item->text()); w > width) {
                width = w;
                text = item->text();
            }
        }
        widest << text;
    }
    return widest;
}

std::vector<int> EventGrid::neededWidths(const QFont& font, const QStringList& widest) const {
    const QFontMetrics cellMetrics(font);
    // The header keeps the face it has: the grid's smaller face reaches the cells only.
    const QFontMetrics headerMetrics(table_->horizontalHeader()->font());
    QHeaderView* header = table_->horizontalHeader();
    const int cellPad = cellPadding();
    const int headerPad =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    std::vector<int> widths(event_log::kColumns, 0);
    for (int c = 0; c < event_log::kColumns; ++c) {
        int w = cellMetrics.horizontalAdvance(widest[c]) + cellPad;
        if (const QTableWidgetItem* item = table_->horizontalHeaderItem(c))
            w = std::max(w, headerMetrics.horizontalAdvance(item->text()) + headerPad);
        widths[static_cast<std::size_t>(c)] = w;
    }
    return widths;
}

void EventGrid::fitColumns() {
    if (!table_)
        return;
    if (designWidth_ <= 0)
        designWidth_ = table_->width();
    // The largest face up to the grid's own in which every column fits the design's width.
    QFont font = table_->font();
    const QStringList widest = widestTexts();
    std::vector<int> widths;
    for (qreal size = pointSize_; size >= pointSize_ - kMostShrinking; size -= 0.5) {
        font.setPointSizeF(size);
        widths = neededWidths(font, widest);
        if (std::accumulate(widths.begin(), widths.end(), 0) <= widthAvailable())
            break;
    }
    if (table_->font() != font)
        table_->setFont(font);
    for (int c = 0; c < event_log::kColumns - 1; ++c)
        table_->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    stateWidth_ = widths.back();
    // Every column in view: the grid asks its window for their width, and the window grows
    // where the screen has the room (beyond it, the grid scrolls).
    const int columns = std::accumulate(widths.begin(), widths.end(), 0);
    const int scrollBar = table_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table_);
    int wanted = columns + 2 * table_->frameWidth() + scrollBar;
    // Never more than its window can have on the screen: there the grid scrolls instead.
    const QWidget* window = table_->window();
    if (const QScreen* screen = table_->screen()) {
        int rest = 0;
        if (const QLayout* layout = window->layout())
            rest = layout->contentsMargins().left() + layout->contentsMargins().right();
        rest += frameBorder(window).width();
        wanted = std::min(wanted, std::max(0, screen->availableGeometry().width() - rest));
    }
    table_->setMinimumWidth(wanted);
    if (table_->window()->isVisible())
        growToContents(table_->window());
    followResize();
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
    const QFontMetrics metrics(table_->font());
    const int pad = cellPadding();
    bool fits = true;
    for (int c = 0; c < event_log::kColumns; ++c) {
        const QString& text = cells[static_cast<std::size_t>(c)];
        const int room = c < event_log::kColumns - 1 ? table_->columnWidth(c) : stateWidth_;
        if (!text.isEmpty() && metrics.horizontalAdvance(text) + pad > room)
            fits = false;
        // A failed or timed-out report stands out in red among the channel marks.
        const bool failure = c >= event_log::kFirstChannelColumn &&
                             c <= event_log::kLastChannelColumn &&
                             (text == QLatin1String("!") || text == QLatin1String("T"));
        if (QTableWidgetItem* item = table_->item(r, c)) {
            item->setText(text);
            item->setForeground(failure ? QBrush(kFailureColour) : QBrush());
            continue;
        }
        auto* item = new QTableWidgetItem(text);
        if (failure)
            item->setForeground(kFailureColour);
        item->setFlags(Qt::ItemIsEnabled);
        if (centred(c))
            item->setTextAlignment(Qt::AlignCenter);
        if (c == 0)
            item->setBackground(table_->palette().button());
        table_->setItem(r, c, item);
    }
    if (!fits)
        fitColumns();
}

void EventGrid::followResize() {
    if (!table_)
        return;
    // The state column takes what the view gives beyond the other columns, but never less
    // than its texts need. (The header's own stretching of its last section is not used: it
    // falls back to a default width whenever it is switched off and on.)
    int used = 0;
    for (int c = 0; c < event_log::kColumns - 1; ++c)
        used += table_->columnWidth(c);
    const int last = event_log::kColumns - 1;
    const int width = std::max(stateWidth_, table_->viewport()->width() - used);
    if (table_->columnWidth(last) != width)
        table_->setColumnWidth(last, width);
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
    // Only the mouse and the size matter here; other events also come while the table is being
    // torn down, when it must not be touched any more.
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::Leave &&
        event->type() != QEvent::Resize)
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
    } else if (event->type() == QEvent::Resize && watched == table_->viewport()) {
        followResize();
    } else if (event->type() == QEvent::Leave && watched == table_) {
        emit mouseLeft();
    }
    return false;
}

} // namespace zalvo
