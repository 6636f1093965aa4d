#pragma once

#include <DecoderSinks.h>
#include <LinkState.h>
#include <TextCatalogue.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zalvo {

class CommandSender;

// The module's event log: one record per event, downloaded event by event with an
// acknowledgement after each, shown in two grids of the same layout.
namespace event_log {

inline constexpr int kColumns = 17;
inline constexpr int kFirstChannelColumn = 4; // G1
inline constexpr int kLastChannelColumn = 15; // K2
inline constexpr int kStateColumn = 16;
inline constexpr int kChannels = 12;
inline constexpr int kShortListLength = 8; // the main window's grid: events 1 to 8
inline constexpr int kMinListLength = 8;
inline constexpr int kMaxListLength = 1000;
inline constexpr int kDefaultListLength = 50;
inline constexpr int kRowHeight = 18;
inline constexpr int kEventTypes = 11;

using Row = std::array<QString, kColumns>;

// Channel status bits; the outcome bits are active when clear.
namespace status_bit {
inline constexpr std::uint8_t InProgress = 0x01;
inline constexpr std::uint8_t Reported = 0x02;
inline constexpr std::uint8_t Delivered = 0x04;
inline constexpr std::uint8_t OtherCentre = 0x08;
inline constexpr std::uint8_t Failed = 0x10;
inline constexpr std::uint8_t Stopped = 0x20;
inline constexpr std::uint8_t TimedOut = 0x40;
inline constexpr std::uint8_t Delayed = 0x80;
} // namespace status_bit

} // namespace event_log

// The captions of the parameter editor's event labels ("01. Z1 Riasztás" ...), in the
// language the user interface shows at the moment of the call.
class EventCaptions {
public:
    virtual ~EventCaptions() = default;
    // type 0 to 10; anything else may return an empty text.
    virtual QString eventCaption(int type) const = 0;
};

// The built-in captions, Hungarian or English; for the command line and as long as no editor
// supplies its own.
class BuiltInEventCaptions final : public EventCaptions {
public:
    enum class Language { Hungarian, English };
    explicit BuiltInEventCaptions(Language language = Language::Hungarian) : language_(language) {}
    void setLanguage(Language language) { language_ = language; }
    QString eventCaption(int type) const override;

private:
    Language language_;
};

// Captions from a callback (the editor's labels).
class FunctionEventCaptions final : public EventCaptions {
public:
    explicit FunctionEventCaptions(std::function<QString(int)> caption)
        : caption_(std::move(caption)) {}
    QString eventCaption(int type) const override { return caption_ ? caption_(type) : QString(); }

private:
    std::function<QString(int)> caption_;
};

// One row of an event grid, cell by cell, from a 36-byte record.
namespace event_log {
QString timeStamp(const std::uint8_t* record);
// The caption of the record's type from its fifth character on, whole; a single space for an
// unknown type.
QString eventText(int type, const EventCaptions& captions);
QString contactIdText(const std::uint8_t* record);
QString channelMark(std::uint8_t status);
// The catalogue id of the event state, nullptr when no channel reports the event.
const char* eventStateId(const std::uint8_t* record);
Row fillEventRow(int eventNumber, const std::uint8_t* record, const EventCaptions& captions,
                 const Texts& texts);

// The hint over a grid cell. Coordinates are relative to the grid's top left corner, the
// header row included; the header is one row high.
int hintRow(int topRow, int y, int rowHeight = kRowHeight);
// The column whose right edge is the first at or beyond x (column 0 never counts); each
// column's edge moves by `lineWidth` pixels of grid line per column.
int hintColumn(const std::vector<int>& columnWidths, int x, int lineWidth);
// Whether (row, column) names a report cell that has a hint.
bool hasHint(int row, int column, int rowCount, int columnCount);
// The lines of the information window for a report cell.
QStringList hintLines(int column, const QString& eventText, const QString& dateText,
                      const QString& cellText, const Texts& texts);
} // namespace event_log

// What the event log logic needs of a grid. Rows count as the grid shows them: row 0 is the
// header, the event numbered N goes to row N.
class EventGridView {
public:
    virtual ~EventGridView() = default;
    virtual int rowCount() const = 0;
    virtual void setRowCount(int rows) = 0;
    // Rows beyond the grid are ignored.
    virtual void setEventRow(int row, const event_log::Row& cells) = 0;
    // Columns 1 to 16 of every event row; column 0 keeps its numbers.
    virtual void clearData() = 0;
    // The row's time stamp names no possible moment: the record may be damaged. Shown as a
    // mark only, so the exports keep their columns.
    virtual void markImplausible(int /*row*/, bool /*implausible*/) {}
};

// The event log download: StoreEventRecord and the two requests that start a download. One
// set of state for both grids; the long grid exists only while the event list window does.
class EventLog final : public EventLogSink {
public:
    EventLog(EventDownload& download, CommandSender& sender, const Texts& texts,
             const EventCaptions& captions);

    void setShortGrid(EventGridView* grid) { shortGrid_ = grid; }
    // The event list window's grid and its requested length (ECount); null when the window
    // is closed.
    void setLongList(EventGridView* grid, std::function<int()> requestedLength);
    bool longListExists() const { return longGrid_ != nullptr; }
    void setCaptions(const EventCaptions& captions) { captions_ = &captions; }

    // btRefreshClick: clears the short grid and asks for events 1 to 8.
    void refresh();
    // EvReq_StartClick: clears the long grid and asks for `length` events (8 to 1000).
    void start(int length);

    void storeEventRecord(int eventNumber, const std::uint8_t* record) override;
    void eventLogErased() override;
    void eventIncomplete(int eventNumber) override;

    bool longListFilled() const { return longListFilled_; }
    bool rowWriting() const { return download_.eventRowWriting; }

    // Asked before a record is acknowledged. When it says the record is one the archive already
    // holds, the record is still shown and told, but not acknowledged: the module then sends no
    // further event, so a download of only the new events ends there.
    std::function<bool(int eventNumber, const std::uint8_t* record)> stopAt;
    // A record stopAt held back: the download has reached the archive. The module's repeats of
    // that record are dropped until the next request.
    bool reachedHeld() const { return reachedHeld_; }
    // Rows for the events below the one the download stopped at, from the archive: shown from
    // `firstNumber` on (36-byte records, newest first) up to the length asked for, without
    // telling anyone (they are not the module's).
    void showArchived(int firstNumber, const std::vector<std::array<std::uint8_t, 36>>& records);

    // Told after each stored and acknowledged record (number, row as shown).
    std::function<void(int eventNumber, const event_log::Row& row)> onStored;
    // The same record as the module sent it (kRecordSize bytes), for keeping it beyond the grid.
    std::function<void(int eventNumber, const std::uint8_t* record)> onRecord;
    // A download was asked for: `length` events from the newest.
    std::function<void(int length)> onRequested;
    // Told of a stored record whose time stamp is impossible.
    std::function<void(int eventNumber)> onImplausible;
    // Told when an announced event's blocks did not all arrive.
    std::function<void(int eventNumber)> onIncomplete;
    // ShowSystemMessage of the main window.
    std::function<void(const QString& text)> systemMessage;

private:
    event_log::Row showRow(int eventNumber, const std::uint8_t* record);

    EventDownload& download_;
    CommandSender& sender_;
    const Texts& texts_;
    const EventCaptions* captions_;
    EventGridView* shortGrid_ = nullptr;
    EventGridView* longGrid_ = nullptr;
    std::function<int()> requestedLength_;
    bool longListFilled_ = false;
    bool reachedHeld_ = false;
    int requested_ = event_log::kShortListLength;
};

// An event grid held in memory: the command line's table and the logic tests' grid.
class EventTable final : public EventGridView {
public:
    explicit EventTable(int rows = 1 + event_log::kShortListLength);

    int rowCount() const override { return static_cast<int>(rows_.size()); }
    void setRowCount(int rows) override;
    void setEventRow(int row, const event_log::Row& cells) override;
    void clearData() override;

    const event_log::Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    void markImplausible(int row, bool implausible) override;
    bool implausible(int row) const { return implausible_.contains(row); }
    void setHeader(const QStringList& headers);
    // Every row as text, the header first: what an export writes.
    QList<QStringList> cells() const;

private:
    std::vector<event_log::Row> rows_;
    QSet<int> implausible_;
};

// The column headers in Hungarian and English.
QStringList eventHeaders(bool english);

} // namespace zalvo
