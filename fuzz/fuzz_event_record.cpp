// libFuzzer harness for the formatting of event records, the 36 bytes a module sends per event:
// the grid row (time stamp, event text, Contact ID code, channel marks, state), the hint over a
// report cell, and the CSV and text exports of a list of such rows, in memory and to files.
//
// Input: a control byte (caption language, an event caption of the editor's taken from the
// input, exports to files or in memory only), the pointer and grid geometry for the hint, then an
// event number and 36 bytes for each record, at most a handful. Checked besides the sanitizers:
// - every row has its columns and a Contact ID code of its fixed length;
// - a hint is found only over a report cell, and its lines name the cell's outcome;
// - the CSV export reads back cell for cell; the text export pads every column to one width;
// - an export written to a file holds exactly the bytes of the export in memory.

#include "FuzzCheck.h"

#include <EventExport.h>
#include <EventLog.h>
#include <TextCatalogue.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>

using namespace zalvo;
using namespace zalvo::event_log;

namespace {

constexpr int kRecordSize = 36;
constexpr int kMaxRecords = 8;

int nextInt(fuzz::Input& in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | in.next();
    return static_cast<int>(v);
}

// The reader of the CSV export's form: quoted cells with doubled quotes, CRLF line ends.
QList<QStringList> readCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << cell;
            cell.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    FUZZ_CHECK(!quoted && row.isEmpty() && cell.isEmpty());
    return rows;
}

void checkExports(const QList<QStringList>& rows, bool toFiles) {
    const QByteArray csv = event_export::csvText(rows);
    const QList<QStringList> back = readCsv(QString::fromUtf8(csv));
    FUZZ_CHECK(back.size() == rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // An empty row reads back as one empty cell.
        FUZZ_CHECK(back[r] == rows[r] || (rows[r].isEmpty() && back[r] == QStringList{QString()}));
    }

    const QByteArray text = event_export::fixedWidthText(rows);
    bool lineBreaks = false;
    for (const QStringList& row : rows)
        lineBreaks = lineBreaks || row.join(QString()).contains(u'\n');
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    if (!lineBreaks) {
        // Rows of one length: lines of one length.
        FUZZ_CHECK(lines.size() == rows.size() + 1 && lines.last().isEmpty());
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (rows[r].size() == rows[0].size())
                FUZZ_CHECK(lines[r].size() == lines[0].size());
        }
    }

    if (!toFiles)
        return; // the files take their time: now and then is enough
    static QTemporaryDir dir;
    const auto written = [](const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
    };
    const event_export::Result asCsv = event_export::exportRows(
        rows, dir.filePath(QStringLiteral("list.xls")), event_export::Format::Csv);
    FUZZ_CHECK(asCsv.ok && asCsv.fileName == dir.filePath(QStringLiteral("list.csv")));
    FUZZ_CHECK(written(QStringLiteral("list.csv")) == csv);
    const event_export::Result asText = event_export::exportRows(
        rows, dir.filePath(QStringLiteral("list")), event_export::Format::Text);
    FUZZ_CHECK(asText.ok && written(QStringLiteral("list.txt")) == text);
}

// Where the mouse is over the grid, and geometry no grid has.
struct Pointer {
    explicit Pointer(fuzz::Input& in)
        : x(nextInt(in)), y(nextInt(in)), top(nextInt(in)), lineWidth(in.next() % 4) {
        for (int& v : odd)
            v = nextInt(in);
    }
    int x, y, top, lineWidth;
    std::array<int, 8> odd{};
};

void checkHint(const EventTable& table, const Pointer& p) {
    const std::vector<int> widths{30, 120, 110, 140, 20, 20, 20, 20, 20,
                                  20, 20,  20,  20,  20, 20, 20, 80};
    const int row = hintRow(p.top, p.y);
    const int column = hintColumn(widths, p.x, p.lineWidth);
    FUZZ_CHECK(column >= 0 && column < kColumns);
    // Any geometry finds a cell or none.
    (void)hintRow(p.odd[0], p.odd[1], p.odd[2]);
    (void)hintColumn({p.odd[3], p.odd[4], p.odd[5]}, p.odd[6], p.odd[7]);
    if (!hasHint(row, column, table.rowCount(), kColumns))
        return;
    FUZZ_CHECK(column >= kFirstChannelColumn && column <= kLastChannelColumn);
    const Row& cells = table.row(row);
    static const HungarianTexts texts;
    const QStringList lines =
        hintLines(column, cells[2], cells[1], cells[static_cast<std::size_t>(column)], texts);
    FUZZ_CHECK(lines.size() >= 6);
    FUZZ_CHECK(lines.size() == 7 || cells[static_cast<std::size_t>(column)].isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 + kMaxRecords * (kRecordSize + 2))
        return -1;
    fuzz::Input in(data, size);
    const std::uint8_t control = in.next();
    const bool english = control & 1;
    // An editor's caption of any text, as the parameter editor's labels can be changed.
    QString editorCaption;
    for (int n = in.next() % 32; n > 0; --n) {
        const auto u = static_cast<char16_t>(in.next() | (control & 2 ? in.next() << 8 : 0));
        // Texts on screen are whole characters: no half of a surrogate pair.
        editorCaption += QChar::isSurrogate(u) ? QChar(u'\uFFFD') : QChar(u);
    }
    const BuiltInEventCaptions builtIn(english ? BuiltInEventCaptions::Language::English
                                               : BuiltInEventCaptions::Language::Hungarian);
    const FunctionEventCaptions editor(
        [&](int type) { return type == 3 ? editorCaption : builtIn.eventCaption(type); });
    const EventCaptions& captions =
        control & 4 ? static_cast<const EventCaptions&>(editor) : builtIn;
    static const HungarianTexts texts;
    const Pointer pointer(in);

    EventTable table(1 + kMaxRecords);
    table.setHeader(eventHeaders(english));
    for (int n = 0; n < kMaxRecords && !in.empty(); ++n) {
        const int eventNumber = in.next() % (kMaxRecords + 2); // 0 and 9 fall outside the grid
        std::uint8_t record[kRecordSize];
        for (std::uint8_t& b : record)
            b = in.next();
        const Row row = fillEventRow(eventNumber, record, captions, texts);
        FUZZ_CHECK(row[0] == QString::number(eventNumber));
        FUZZ_CHECK(row[1] == timeStamp(record) && !row[1].isEmpty());
        FUZZ_CHECK(row[3].size() == 20);
        // The event's whole name, never cut to a column's width.
        FUZZ_CHECK(row[2] == eventText(record[17], captions));
        for (int c = kFirstChannelColumn; c <= kLastChannelColumn; ++c)
            FUZZ_CHECK(!row[static_cast<std::size_t>(c)].isEmpty());
        FUZZ_CHECK((eventStateId(record) == nullptr) == row[kStateColumn].isEmpty());
        table.setEventRow(eventNumber, row);
        table.markImplausible(eventNumber, !plausibleEventTime(record));
    }
    checkHint(table, pointer);
    checkExports(table.cells(), control & 8);
    return 0;
}
