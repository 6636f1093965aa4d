/*
 * Turns 36-byte event records into 17-cell grid rows and steers the download that delivers them.
 * refresh() or start() resets the download state and sends a request; each record then arrives in
 * storeEventRecord(), which shows it through showRow() and acknowledges it unless stopAt holds it
 * back. showArchived() fills further rows through the same showRow(), without acknowledging or
 * telling anyone. The hint functions work the other way, from a mouse position to a cell and its
 * explanation. EventTable is a grid in memory whose cells can be exported.
 */
#include "EventLog.h"

#include "ModuleCommands.h"

#include <algorithm>
#include <climits>

namespace zalvo {
namespace {

// Indexed by event type from 0, while the printed number is one higher. The number, dot and space
// take exactly the four characters that eventText() cuts off, so each caption must keep that
// prefix.
constexpr const char* kHungarianCaptions[event_log::kEventTypes] = {
    "01. Z1 Riasztás", "02. Z1 Visszaállás", "03. Z2 Riasztás",  "04. Z2 Visszaállás",
    "05. Z3 Riasztás", "06. Z3 Visszaállás", "07. Z4 Riasztás",  "08. Z4 Visszaállás",
    "09. Élesítés",    "10. Kikapcsolás",    "11. Tesztjelentés"};
constexpr const char* kEnglishCaptions[event_log::kEventTypes] = {
    "01. Z1 Alarm", "02. Z1 Restore", "03. Z2 Alarm",   "04. Z2 Restore",
    "05. Z3 Alarm", "06. Z3 Restore", "07. Z4 Alarm",   "08. Z4 Restore",
    "09. Arm",      "10. Disarm",     "11. Test report"};

// The mask lets callers pass a whole byte when they want its low half.
QChar hexDigit(int nibble) {
    return QLatin1Char("0123456789ABCDEF"[nibble & 0x0F]);
}

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString BuiltInEventCaptions::eventCaption(int type) const {
    if (type < 0 || type >= event_log::kEventTypes)
        return {};
    const auto& table = language_ == Language::English ? kEnglishCaptions : kHungarianCaptions;
    return QString::fromUtf8(table[type]);
}

namespace event_log {

// Bytes 26 to 31 are plain binary numbers, the year counted from 2000: 24, 5, 1, 12, 30, 0 gives
// "2024/05/01. 12:30:00". Values are not checked here; showRow() marks impossible times
// separately.
QString timeStamp(const std::uint8_t* r) {
    return QString::number(2000 + r[26]) + u'/' + twoDigits(r[27]) + u'/' + twoDigits(r[28]) +
           QStringLiteral(". ") + twoDigits(r[29]) + u':' + twoDigits(r[30]) + u':' +
           twoDigits(r[31]);
}

QString eventText(int type, const EventCaptions& captions) {
    if (type < 0 || type >= kEventTypes)
        return QStringLiteral(" ");
    // Whole: a translated name may be longer than the built-in ones ("Testovacie hlásenie"), and
    // the grids give their columns the room their texts need.
    return captions.eventCaption(type).mid(4);
}

// Bytes 18 to 25 are read as hexadecimal digits: 12 34 18 11 30 01 00 10 gives "1234 18 E 130 01
// 001". Byte 21 is split between the qualifier and the first digit of the code, and the low half
// of byte 25 is not shown.
QString contactIdText(const std::uint8_t* r) {
    QString text;
    text.reserve(20);
    const auto both = [&](std::uint8_t b) {
        text += hexDigit(b >> 4);
        text += hexDigit(b);
    };
    both(r[18]);
    both(r[19]);
    text += u' ';
    both(r[20]);
    text += u' ';
    const int qualifier = r[21] >> 4;
    text += qualifier == 1 ? QChar(u'E') : qualifier == 3 ? QChar(u'R') : hexDigit(qualifier);
    text += u' ';
    text += hexDigit(r[21]);
    both(r[22]);
    text += u' ';
    both(r[23]);
    text += u' ';
    both(r[24]);
    text += hexDigit(r[25] >> 4);
    return text;
}

// The outcome bits count when clear, so they mean something only once Reported is set; a status of
// 0 would otherwise read as delivered. For example 0xFB gives "*", 0xCF (failed and stopped) gives
// "!", and 0xFF, with no outcome yet, gives "?".
QString channelMark(std::uint8_t s) {
    using namespace status_bit;
    if (!(s & Reported))
        return QStringLiteral("--");
    // The most telling outcome wins: delivered above skipped, failed, stopped, timed out.
    if (!(s & Delivered))
        return QStringLiteral("*");
    if (!(s & OtherCentre))
        return QStringLiteral("R");
    if (!(s & Failed))
        return QStringLiteral("!");
    if (!(s & Stopped))
        return QStringLiteral("S");
    if (!(s & TimedOut))
        return QStringLiteral("T");
    return QStringLiteral("?");
}

// Sums up the twelve channel bytes into one state. A single stopped channel decides it for the
// whole event, then a delayed one, then one in progress; if none applies but some channel reports,
// the event is finished. Stopped counts when its bit is clear, Delayed and InProgress when theirs
// are set.
const char* eventStateId(const std::uint8_t* r) {
    bool any = false, stopped = false, delayed = false, inProgress = false;
    for (int i = 1; i <= kChannels; ++i) {
        const std::uint8_t s = r[i];
        // A channel that takes no part must be skipped, since its clear Stopped bit would mark the
        // event as stopped.
        if (!(s & status_bit::Reported))
            continue;
        any = true;
        stopped = stopped || !(s & status_bit::Stopped);
        delayed = delayed || (s & status_bit::Delayed);
        inProgress = inProgress || (s & status_bit::InProgress);
    }
    if (stopped)
        return "lbTXT_EVSTATE_STOPPED";
    if (delayed)
        return "lbTXT_EVSTATE_DELAYED";
    if (inProgress)
        return "lbTXT_EVSTATE_PROCESSING";
    if (any)
        return "lbTXT_EVSTATE_FINSHED";
    return nullptr;
}

// Byte 17 is the event type, and bytes 1 to 12 fill columns 4 to 15. The state cell stays empty
// when no channel reports. The column order must match eventHeaders().
Row fillEventRow(int eventNumber, const std::uint8_t* r, const EventCaptions& captions,
                 const Texts& texts) {
    Row row;
    row[0] = QString::number(eventNumber);
    row[1] = timeStamp(r);
    row[2] = eventText(r[17], captions);
    row[3] = contactIdText(r);
    for (int i = 0; i < kChannels; ++i)
        row[static_cast<std::size_t>(kFirstChannelColumn + i)] = channelMark(r[1 + i]);
    if (const char* state = eventStateId(r))
        row[kStateColumn] = texts.text(state);
    return row;
}

// With topRow 1 and rows 18 high, y = 10 is the header (row 0), y = 20 is row 1 and y = -5 is row
// -1. hasHint() turns down row 0 and below, which also covers the 0 returned for an unusable
// height.
int hintRow(int topRow, int y, int rowHeight) {
    if (rowHeight <= 0)
        return 0;
    // Floor division, so a point above the grid never lands on row 0's neighbour. In 64 bits:
    // a point far off the grid must not overflow; its row is then clamped, and names no row.
    const long long wideY = y;
    const long long rows = wideY >= 0 ? wideY / rowHeight : -((-wideY + rowHeight - 1) / rowHeight);
    return static_cast<int>(std::clamp(topRow + rows - 1, static_cast<long long>(INT_MIN),
                                       static_cast<long long>(INT_MAX)));
}

// With widths 30, 100, 50 and a line of 1 the right edges are 31, 132 and 183: x = 32 and x = 132
// give column 1, x = 133 gives column 2. A point in column 0 or past the last edge gives 0, which
// hasHint() refuses.
int hintColumn(const std::vector<int>& widths, int x, int lineWidth) {
    if (widths.empty())
        return 0;
    long long rightEdge = static_cast<long long>(widths[0]) + lineWidth; // column 0
    for (std::size_t k = 1; k < widths.size(); ++k) {
        const long long previous = rightEdge;
        rightEdge += static_cast<long long>(widths[k]) + lineWidth;
        if (previous < x && rightEdge >= x)
            return static_cast<int>(k);
    }
    return 0;
}

bool hasHint(int row, int column, int rowCount, int columnCount) {
    return column >= kFirstChannelColumn && column <= kLastChannelColumn && row > 0 &&
           row < rowCount && column < columnCount;
}

QStringList hintLines(int column, const QString& eventText, const QString& dateText,
                      const QString& cellText, const Texts& texts) {
    QStringList lines{texts.text("lbTXT_EVENT_PROPS"), QStringLiteral("CTID: ") + eventText,
                      QString(), texts.text("lbTXT_EVENT_DATE") + dateText, QString()};
    const QString target = texts.text("lbTXT_EVENT_TARGET");
    // Columns are renumbered from 1 within each group, so column 12 is SMS3 and column 15 is the
    // second central station.
    if (column >= 4 && column <= 9)
        lines << target + QStringLiteral("GPRS") + QString::number(column - 3);
    else if (column >= 10 && column <= 13)
        lines << target + QStringLiteral("SMS") + QString::number(column - 9);
    else if (column >= 14 && column <= 15)
        lines << target + QString::number(column - 13) + QStringLiteral(". ") +
                     texts.text("lbTXT_CENTRAL_STATION");
    // Holds every mark channelMark() can return; a mark added there needs an entry here, or its
    // hint lacks the outcome line.
    static const std::pair<const char*, const char*> kOutcomes[] = {
        {"*", "lbTXT_EVENT_TYPE_OK"}, {"--", "lbTXT_EVENT_TYPE_NO"}, {"!", "lbTXT_EVENT_TYPE_ER"},
        {"?", "lbTXT_EVENT_TYPE_UN"}, {"R", "lbTXT_EVENT_TYPE_RE"},  {"S", "lbTXT_EVENT_TYPE_ST"},
        {"T", "lbTXT_EVENT_TYPE_TO"}};
    for (const auto& [mark, id] : kOutcomes) {
        if (cellText == QLatin1String(mark)) {
            lines << texts.text(id);
            break;
        }
    }
    return lines;
}

} // namespace event_log

// The download, sender, texts and captions are kept by reference or pointer, so they must outlive
// this object. The captions are a pointer because setCaptions() exchanges them.
EventLog::EventLog(EventDownload& download, CommandSender& sender, const Texts& texts,
                   const EventCaptions& captions)
    : download_(download), sender_(sender), texts_(texts), captions_(&captions) {}

// The grid is not owned: pass null before it is destroyed, or the next record is written to a dead
// object.
void EventLog::setLongList(EventGridView* grid, std::function<int()> requestedLength) {
    longGrid_ = grid;
    requestedLength_ = std::move(requestedLength);
}

void EventLog::refresh() {
    if (shortGrid_)
        shortGrid_->clearData();
    // Lets events 1 to 8 of this download into the long grid as well, if there is one.
    longListFilled_ = false;
    if (onRequested)
        onRequested(event_log::kShortListLength);
    // Reset before the request goes out, so that the first record of the new download is not
    // dropped as a repeat of a held one.
    reachedHeld_ = false;
    requested_ = event_log::kShortListLength;
    module_commands::requestEventList(sender_, event_log::kShortListLength);
}

void EventLog::start(int length) {
    length = std::clamp(length, event_log::kMinListLength, event_log::kMaxListLength);
    if (longGrid_) {
        longGrid_->clearData();
        // Leaves the header and one event row; showRow() sets the full size when the first record
        // comes.
        longGrid_->setRowCount(2);
    }
    longListFilled_ = false;
    if (onRequested)
        onRequested(length);
    reachedHeld_ = false;
    requested_ = length;
    module_commands::requestEventList(sender_, length);
}

event_log::Row EventLog::showRow(int eventNumber, const std::uint8_t* record) {
    const event_log::Row row = event_log::fillEventRow(eventNumber, record, *captions_, texts_);
    const bool implausible = !plausibleEventTime(record);
    if (eventNumber < 9 && shortGrid_) {
        shortGrid_->setEventRow(eventNumber, row);
        shortGrid_->markImplausible(eventNumber, implausible);
    }
    // Once an event above 8 has been shown, events 1 to 8 no longer overwrite the long grid until
    // the next request clears the flag.
    if ((!longListFilled_ || eventNumber > event_log::kShortListLength) && longGrid_) {
        download_.eventRowWriting = true;
        // One row more than the events asked for, because of the header: 50 events need 51. The
        // size is set before the row is written, since a grid ignores rows beyond its end.
        const int rows =
            (requestedLength_ ? requestedLength_() : event_log::kDefaultListLength) + 1;
        if (longGrid_->rowCount() != rows)
            longGrid_->setRowCount(rows);
        longGrid_->setEventRow(eventNumber, row);
        longGrid_->markImplausible(eventNumber, implausible);
        download_.eventRowWriting = false;
    }
    if (eventNumber > event_log::kShortListLength)
        longListFilled_ = true;
    return row;
}

// Shows the record, asks stopAt, then acknowledges or holds it, and tells the listeners last. The
// acknowledgement is therefore already sent when onStored and onRecord run, and showRow() is done
// with the grids.
void EventLog::storeEventRecord(int eventNumber, const std::uint8_t* record) {
    // After the download reached the archive the module repeats the event it was not
    // acknowledged for; that one was shown and told already.
    if (reachedHeld_) {
        download_.eventNumber = 0;
        return;
    }
    const event_log::Row row = showRow(eventNumber, record);
    if (stopAt && stopAt(eventNumber, record))
        reachedHeld_ = true;
    else
        module_commands::acknowledgeEvent(sender_, eventNumber);
    download_.eventNumber = 0;
    if (onStored)
        onStored(eventNumber, row);
    if (onRecord)
        onRecord(eventNumber, record);
    if (!plausibleEventTime(record) && onImplausible)
        onImplausible(eventNumber);
}

// Numbering starts at 1 at the least, as row 0 is the header. If 50 events were requested and the
// first number is 5, at most 46 records are shown and the rest are ignored.
void EventLog::showArchived(int firstNumber,
                            const std::vector<std::array<std::uint8_t, 36>>& records) {
    int number = std::max(firstNumber, 1);
    for (const auto& record : records) {
        if (number > requested_)
            break;
        showRow(number++, record.data());
    }
}

void EventLog::eventIncomplete(int eventNumber) {
    if (onIncomplete)
        onIncomplete(eventNumber);
}

void EventLog::eventLogErased() {
    if (systemMessage)
        systemMessage(texts_.text("lbTXT_CLEAN_SUCCES"));
}

// At least one row is kept, because setHeader() writes to row 0 without checking.
EventTable::EventTable(int rows) : rows_(static_cast<std::size_t>(std::max(rows, 1))) {}

void EventTable::setRowCount(int rows) {
    rows_.resize(static_cast<std::size_t>(std::max(rows, 1)));
}

void EventTable::setEventRow(int row, const event_log::Row& cells) {
    // Row 0 is refused to protect the header; the test for negative rows must come before the cast
    // to an unsigned index.
    if (row <= 0 || row >= rowCount())
        return;
    rows_[static_cast<std::size_t>(row)] = cells;
}

void EventTable::clearData() {
    // Starts at row 1 and column 1, so the header and the event numbers survive. The marks go too,
    // as they belonged to the cleared records.
    for (std::size_t r = 1; r < rows_.size(); ++r) {
        for (int c = 1; c < event_log::kColumns; ++c)
            rows_[r][static_cast<std::size_t>(c)].clear();
    }
    implausible_.clear();
}

// Works in both directions, so a row that is reused for a sound record loses its old mark.
void EventTable::markImplausible(int row, bool implausible) {
    if (implausible)
        implausible_.insert(row);
    else
        implausible_.remove(row);
}

void EventTable::setHeader(const QStringList& headers) {
    // Surplus headers are ignored, and with too few the remaining header cells keep their text.
    for (int c = 0; c < event_log::kColumns && c < headers.size(); ++c)
        rows_[0][static_cast<std::size_t>(c)] = headers[c];
}

QList<QStringList> EventTable::cells() const {
    QList<QStringList> all;
    all.reserve(static_cast<qsizetype>(rows_.size()));
    for (const event_log::Row& row : rows_)
        all.append(QStringList(row.begin(), row.end()));
    return all;
}

// Gives 4 + 6 + 4 + 2 + 1 = 17 headers, one for each of kColumns, with G1 at index 4, K2 at 15 and
// the state at 16, as the column constants require.
QStringList eventHeaders(bool english) {
    QStringList headers{
        QString(), english ? QStringLiteral(" Date / Time") : QStringLiteral(" Dátum / Idő"),
        english ? QStringLiteral(" Event") : QStringLiteral(" Esemény"),
        english ? QStringLiteral(" Contact-ID code") : QStringLiteral(" Contact-ID kód")};
    for (int i = 1; i <= 6; ++i)
        headers << QStringLiteral("G%1").arg(i);
    for (int i = 1; i <= 4; ++i)
        headers << QStringLiteral("S%1").arg(i);
    headers << QStringLiteral("K1") << QStringLiteral("K2")
            << (english ? QStringLiteral(" State") : QStringLiteral(" Státusz"));
    return headers;
}

} // namespace zalvo
