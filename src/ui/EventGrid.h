#pragma once

#include <EventLog.h>

#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <vector>

class QTableWidget;

namespace zalvo {

// Sets up a QTableWidget as an event grid (17 read-only columns, rows 18 pixels high, the
// number column drawn like the header) and lets the event log write it. Grid rows count as
// the event log counts them: row 0 is the table's header, the table's row r is grid row r + 1.
class EventGrid final : public QObject, public EventGridView {
    Q_OBJECT
public:
    enum class Kind { Short, Long };
    // Lives as long as the table (its child). The short grid keeps the headers of its design.
    EventGrid(QTableWidget* table, Kind kind);

    QTableWidget* table() const { return table_; }
    Kind kind() const { return kind_; }

    int rowCount() const override;
    void setRowCount(int rows) override;
    void setEventRow(int row, const event_log::Row& cells) override;
    void clearData() override;
    void markImplausible(int row, bool implausible) override;

    QString cellText(int row, int column) const;
    // Every row, the header first.
    QList<QStringList> cells() const;

    // The hint's view of the grid: the first event row in view, the column widths, and a
    // point of the table's viewport or header in grid coordinates (header's top left = 0,0).
    int topRow() const;
    std::vector<int> columnWidths() const;
    int horizontalOffset() const;

    // Sizes the columns to what they show (in the active language): every column whole, the
    // state column taking the rest. Where the texts would not fit the design's width, the
    // grid takes a smaller face: the short grid cannot scroll.
    void fitColumns();

signals:
    // The mouse moved over the grid; `pos` in grid coordinates.
    void mouseMoved(QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void mouseLeft();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centreChannelHeaders();
    void followResize();
    int widthAvailable() const;
    int cellPadding() const;
    QStringList widestTexts() const;
    std::vector<int> neededWidths(const QFont& font, const QStringList& widest) const;

    QPointer<QTableWidget> table_;
    Kind kind_;
    int designWidth_ = 0;
    // The face the grid starts from: a point below the window's, as the design has it.
    qreal pointSize_ = 8.0;
    int stateWidth_ = 0;
};

} // namespace zalvo
