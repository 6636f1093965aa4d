// The event log logic behind the decoder: record completion, which grid a record goes to, the
// acknowledgement, the cell texts of a row and the hint's arithmetic and lines.

#include "LinkTestSupport.h"

#include <CommandCatalogue.h>
#include <EventLog.h>
#include <LinkCore.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <climits>

#include <array>
#include <vector>

using namespace zalvo;
using namespace zalvo::test;

namespace {

using Record = std::array<std::uint8_t, 36>;

// A record with every byte set to a marker, then the readable fields put in.
Record recordOf(std::uint8_t type, std::initializer_list<std::uint8_t> channels = {},
                std::array<std::uint8_t, 6> time = {24, 5, 17, 18, 42, 7}) {
    Record r{};
    r.fill(0);
    // Channels begin at byte 1, and at most twelve values may be given, since byte 13 and those
    // after it are not channels. Channels left out stay zero and show as not reported.
    std::size_t i = 1;
    for (std::uint8_t c : channels)
        r[i++] = c;
    r[17] = type;
    // Bytes 18 to 25 give the text 1234 18 E 130 01 001: the account from 0x12 and 0x34, then 18,
    // the letter and first code digit from 0x11, the rest of the code from 0x30, then 01, and the
    // zone from 0x00 and the high half of 0x10.
    r[18] = 0x12;
    r[19] = 0x34;
    r[20] = 0x18;
    r[21] = 0x11;
    r[22] = 0x30;
    r[23] = 0x01;
    r[24] = 0x00;
    r[25] = 0x10;
    std::copy(time.begin(), time.end(), r.begin() + 26);
    return r;
}

// The parts of a sent block that the tests look at: the command code from byte 1 and the three
// arguments from bytes 10 to 12.
struct Sent {
    std::uint8_t code;
    std::uint8_t a0, a1, a2;
};

// Drives the real decoder and sender without an emulated module: the bench encrypts the module's
// blocks itself, feeds them in, and decrypts whatever the link hands to the recording transport.
// Both ciphers use the key the link was given, otherwise neither side could read the other.
struct EventLogBench {
    EventLogBench()
        : link(scheduler, testKey()), encrypt(testKey(), LinkCipher::Direction::Encrypt),
          decrypt(testKey(), LinkCipher::Direction::Decrypt),
          log(link.state.eventDownload, link.sender, texts, captions), longGrid(8) {
        link.sender.setTransportSelector([this]() -> Transport* { return &transport; });
        DecoderSinks sinks;
        sinks.events = &log;
        link.decoder.setSinks(sinks);
        log.setShortGrid(&shortGrid);
    }

    // Connects the long grid as an open list window does. No download is started, so a test that
    // needs the grid reset must still call start.
    void openList(int length) {
        requested = length;
        log.setLongList(&longGrid, [this] { return requested; });
    }
    // Goes through encryption and framing instead of calling the log directly, so the decoder's
    // own block handling is part of what is tested.
    void feed(const Block16& plain) {
        const LinkFrame frame = frameOf(encrypt, plain);
        link.decoder.receive(frame.data(), frame.size());
    }
    // The module's three blocks of one event: header, then 13 + 13 + 10 data bytes, the third
    // block padded with `tail` bytes that must not be taken.
    void sendEvent(int number, const Record& r, std::uint8_t tail = 0xEE) {
        // The event number is sent high byte first: 1000 goes out as 3 and 0xE8.
        feed(block(0x34, {{10, '#'},
                          {11, cmd::AnsEventHeader},
                          {12, static_cast<std::uint8_t>(number >> 8)},
                          {13, static_cast<std::uint8_t>(number & 0xFF)}}));
        for (int part = 0; part < 3; ++part) {
            std::array<std::uint8_t, 13> data{};
            data.fill(tail);
            // Three blocks offer 39 places for 36 bytes. In the third block the index starts at
            // 26, so only ten bytes are copied and the last three places keep the tail value.
            for (int i = 0; i < 13 && part * 13 + i < 36; ++i)
                data[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(part * 13 + i)];
            feed(blockWithData(0x24, data));
        }
    }
    std::vector<Sent> sent() const {
        std::vector<Sent> all;
        for (const LinkFrame& frame : transport.frames) {
            Block16 plain{};
            // The encrypted block starts after the frame's first byte.
            decrypt.transform(frame.data() + 1, plain.data());
            all.push_back({plain[1], plain[10], plain[11], plain[12]});
        }
        return all;
    }

    // Members are initialised in the order they are declared: link needs the scheduler, and log
    // needs link, the texts and the captions, so these lines must not be reordered.
    VirtualScheduler scheduler;
    LinkCore link;
    LinkCipher encrypt;
    LinkCipher decrypt;
    RecordingTransport transport;
    HungarianTexts texts;
    BuiltInEventCaptions captions;
    EventLog log;
    EventTable shortGrid;
    EventTable longGrid;
    int requested = 50;
};

TEST(EventLog, RecordCompletesInsideTheThirdBlockAndIsAcknowledged) {
    // The outcome for the short grid and the acknowledgement must be the same whether or not a
    // long list is connected; only the long grid's contents differ.
    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen ? "list window open" : "list window closed");
        EventLogBench b;
        if (listOpen)
            b.openList(50);
        const Record r = recordOf(0, {0x02}, {9, 3, 7, 14, 5, 9});
        b.sendEvent(3, r);

        EXPECT_EQ(b.shortGrid.row(3)[0], QStringLiteral("3"));
        // The time stamp sits in the third block: right only if the block was cut after 10.
        EXPECT_EQ(b.shortGrid.row(3)[1], QStringLiteral("2009/03/07. 14:05:09"));
        EXPECT_EQ(b.shortGrid.row(3)[4], QStringLiteral("*"));
        // The long grid starts with 8 rows. With a list open, the first stored event brings it to
        // the requested length plus the header, 50 + 1.
        EXPECT_EQ(b.longGrid.rowCount(), listOpen ? 51 : 8);
        EXPECT_EQ(b.longGrid.row(3)[1].isEmpty(), !listOpen);
        const auto sent = b.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].code, cmd::Control);
        EXPECT_EQ(sent[0].a0, cmd::FnAcknowledgeEvent);
        // The acknowledgement carries the event number in two bytes, high byte first, so event 3
        // is sent as 0 and 3.
        EXPECT_EQ(sent[0].a1, 0);
        EXPECT_EQ(sent[0].a2, 3);
        // After the third block the receiver must be idle again and the event number cleared, so
        // that stray data blocks are not added to a finished record.
        EXPECT_EQ(b.link.state.receiveState, ReceiveState::Idle);
        EXPECT_EQ(b.link.state.eventDownload.eventNumber, 0);
        EXPECT_FALSE(b.log.rowWriting());
    }
}

TEST(EventLog, EventsNumberedZeroAreNeitherStoredNorAcknowledged) {
    EventLogBench b;
    b.openList(50);
    b.sendEvent(0, recordOf(0, {0x02}));
    EXPECT_TRUE(b.sent().empty());
    // Row 0 is the header, so the check begins at row 1.
    for (int row = 1; row < b.shortGrid.rowCount(); ++row)
        EXPECT_TRUE(b.shortGrid.row(row)[0].isEmpty());
}

TEST(EventLog, LongListFilledDecidesWhereShortNumbersGo) {
    // Each step stores one event and tells which grid must show it and whether the list counts as
    // filled afterwards. Numbers 1 and 8 go to both grids and leave the flag alone; 9, the first
    // number past the short list, sets it.
    struct Step {
        int number;
        bool shortWritten;
        bool longWritten;
        bool filledAfter;
    };
    // After Start with length 50: event 20 grows the long grid and fills it; a later event 5
    // then goes to the short grid only, until the next Start or Refresh.
    const Step steps[] = {
        {1, true, true, false},  {8, true, true, false}, {9, false, true, true},
        {20, false, true, true}, {5, true, false, true}, {50, false, true, true},
    };
    EventLogBench b;
    b.openList(50);
    b.log.start(50);
    // Start cuts the long grid back to the header and one empty row; it gets its full length only
    // when the first event is stored.
    EXPECT_EQ(b.longGrid.rowCount(), 2);
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.number);
        // The types cycle through 0 to 10, so consecutive events carry different texts.
        b.log.storeEventRecord(s.number, recordOf(static_cast<std::uint8_t>(n++ % 11)).data());
        // The row count is tested first, because most of these numbers lie beyond the short grid.
        const bool inShort = s.number < b.shortGrid.rowCount() &&
                             b.shortGrid.row(s.number)[0] == QString::number(s.number);
        EXPECT_EQ(inShort, s.shortWritten);
        // Number 5 comes after the list is filled, and its long row was not written before, so a
        // missing number there shows that the event went to the short grid only.
        EXPECT_EQ(b.longGrid.row(s.number)[0] == QString::number(s.number), s.longWritten);
        EXPECT_EQ(b.longGrid.rowCount(), 51);
        EXPECT_EQ(b.log.longListFilled(), s.filledAfter);
    }
    // Refresh takes back the filled flag and empties the short grid's cells, so the same event 5
    // now reaches the long grid as well.
    b.log.refresh();
    EXPECT_FALSE(b.log.longListFilled());
    EXPECT_TRUE(b.shortGrid.row(5)[1].isEmpty());
    EXPECT_EQ(b.shortGrid.row(5)[0], QStringLiteral("5")) << "column 0 keeps its numbers";
    b.log.storeEventRecord(5, recordOf(1).data());
    EXPECT_EQ(b.longGrid.row(5)[0], QStringLiteral("5"));
}

TEST(EventLog, RequestsCarryTheLengthAndStartResetsTheLongGrid) {
    EventLogBench b;
    b.openList(1000);
    // Storing an event directly also sends an acknowledgement. It is the first of the five
    // messages, which is why the loop below compares from index 1 on.
    b.log.storeEventRecord(20, recordOf(0).data());
    b.log.refresh();
    b.log.start(1000);
    b.log.start(3);    // below the window's minimum
    b.log.start(5000); // above its maximum
    const auto sent = b.sent();
    ASSERT_EQ(sent.size(), 5u);
    // Lengths are held to the range 8 to 1000 and sent high byte first: 3 becomes 0 and 8, while
    // 5000 becomes 1000, which is 3 and 0xE8. The first entry belongs to refresh, which asks for
    // eight events.
    const std::array<std::array<std::uint8_t, 3>, 4> expected{{{cmd::FnSendEvents, 0, 8},
                                                               {cmd::FnSendEvents, 3, 0xE8},
                                                               {cmd::FnSendEvents, 0, 8},
                                                               {cmd::FnSendEvents, 3, 0xE8}}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sent[i + 1].code, cmd::Control);
        EXPECT_EQ((std::array<std::uint8_t, 3>{sent[i + 1].a0, sent[i + 1].a1, sent[i + 1].a2}),
                  expected[i])
            << i;
    }
    // Event 20 had made the grid longer, so two rows with an empty first event show that start
    // threw the old list away.
    EXPECT_EQ(b.longGrid.rowCount(), 2);
    EXPECT_TRUE(b.longGrid.row(1)[1].isEmpty());
}

TEST(EventLog, NumbersBeyondTheGridAreAcknowledgedWithoutHarm) {
    EventLogBench b;
    b.openList(8);
    // With a length of 8 the grid stops at 9 rows, whatever number arrives. The events are
    // acknowledged all the same, and 65535 fills both number bytes.
    for (const int number : {9, 1000, 65535}) {
        b.log.storeEventRecord(number, recordOf(0).data());
        EXPECT_EQ(b.longGrid.rowCount(), 9);
    }
    EXPECT_EQ(b.sent().size(), 3u);
    EXPECT_EQ(b.sent().back().a1, 0xFF);
    EXPECT_EQ(b.sent().back().a2, 0xFF);
}

TEST(EventLog, ClosingTheListWindowLeavesOnlyTheShortGrid) {
    EventLogBench b;
    b.openList(50);
    // Without a grid the length function is empty too, so the log must test for the grid before it
    // asks for a length.
    b.log.setLongList(nullptr, {});
    b.log.storeEventRecord(2, recordOf(0).data());
    // Event 12 fits neither the short grid nor a closed list, yet it must still be acknowledged,
    // hence two messages in all.
    b.log.storeEventRecord(12, recordOf(0).data());
    EXPECT_EQ(b.shortGrid.row(2)[0], QStringLiteral("2"));
    EXPECT_TRUE(b.longGrid.row(2)[0].isEmpty());
    EXPECT_EQ(b.sent().size(), 2u);
}

TEST(EventLog, ErasedLogIsReportedAsASystemMessage) {
    EventLogBench b;
    QStringList messages;
    // The message goes out through a function that the owner of the log sets, here one that
    // collects the texts.
    b.log.systemMessage = [&](const QString& text) { messages << text; };
    b.log.eventLogErased();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Eseménylista törlése kész!")});
}

TEST(EventRow, TimeStampAndContactIdText) {
    struct Case {
        std::array<std::uint8_t, 6> time;
        std::uint8_t qualifierByte; // record[21]
        std::uint8_t zoneHigh;      // record[24]
        QString stamp;
        QString contactId;
    };
    // The high half of byte 21 selects the letter, 1 for E and 3 for R, and other values are
    // printed as a hex digit. Its low half is the first digit of the code, so 0x34 reads R 430.
    // The zone is byte 24 and the high half of byte 25: 0x12 and 0x1F read 121.
    const Case cases[] = {
        {{9, 3, 7, 14, 5, 9},
         0x11,
         0x00,
         QStringLiteral("2009/03/07. 14:05:09"),
         QStringLiteral("1234 18 E 130 01 001")},
        {{24, 12, 31, 23, 59, 59},
         0x34,
         0x12,
         QStringLiteral("2024/12/31. 23:59:59"),
         QStringLiteral("1234 18 R 430 01 121")},
        {{0, 1, 1, 0, 0, 0},
         0x61,
         0xAB,
         QStringLiteral("2000/01/01. 00:00:00"),
         QStringLiteral("1234 18 6 130 01 AB1")},
        // Plain numbers, not digits: 255 and 100 are printed as they are.
        {{255, 100, 0, 0, 0, 0},
         0xF0,
         0xFF,
         QStringLiteral("2255/100/00. 00:00:00"),
         QStringLiteral("1234 18 F 030 01 FF1")},
    };
    for (const Case& c : cases) {
        Record r = recordOf(0, {}, c.time);
        r[21] = c.qualifierByte;
        r[24] = c.zoneHigh;
        r[25] = 0x1F; // the low nibble is not shown
        EXPECT_EQ(event_log::timeStamp(r.data()), c.stamp);
        EXPECT_EQ(event_log::contactIdText(r.data()), c.contactId);
        // The fields have fixed widths, so the text has 20 characters for any record, even with
        // values that make no sense as digits.
        EXPECT_EQ(event_log::contactIdText(r.data()).size(), 20);
    }
}

TEST(EventRow, EventTextComesFromTheCaptionsFromTheFifthCharacter) {
    const BuiltInEventCaptions hungarian;
    const BuiltInEventCaptions english(BuiltInEventCaptions::Language::English);
    const FunctionEventCaptions longOnes([](int type) {
        // Builds the same four-character prefix as the other captions: type 3 starts with 04, a
        // dot and a space, so the shown text begins at the fifth character.
        return QStringLiteral("%1. ").arg(type + 1, 2, 10, QLatin1Char('0')) +
               QStringLiteral("Riasztás a nagyon hosszú zónában");
    });
    struct Case {
        const EventCaptions* captions;
        int type;
        QString text;
    };
    // Types run from 0 to 10. Anything above, up to the largest byte value 255, gives a single
    // space and not an empty text.
    const Case cases[] = {
        {&hungarian, 0, QStringLiteral("Z1 Riasztás")},
        {&hungarian, 8, QStringLiteral("Élesítés")},
        {&hungarian, 10, QStringLiteral("Tesztjelentés")},
        {&english, 7, QStringLiteral("Z4 Restore")},
        // A long (translated) name stays whole: cut to the design's 17 characters, "Testovacie
        // hlásenie" read "Testovacie hlásen".
        {&longOnes, 3, QStringLiteral("Riasztás a nagyon hosszú zónában")},
        {&hungarian, 11, QStringLiteral(" ")},
        {&hungarian, 255, QStringLiteral(" ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(event_log::eventText(c.type, *c.captions), c.text) << c.type;
}

TEST(EventRow, ChannelMarksByRankAndTheEventState) {
    struct Case {
        std::vector<std::uint8_t> channels; // G1 onwards
        QString firstMark;
        QString state;
    };
    // An outcome is a cleared bit. Compared with 0x7E, which has no outcome yet, 0x7A clears 0x04
    // and gives the star, 0x76 clears 0x08 and gives R, and 0x6E clears 0x10 and gives the
    // exclamation mark. 0x66 clears the last two, and R wins. With bit 0x02 clear the channel does
    // not report the event at all.
    const Case cases[] = {
        {{0x02}, QStringLiteral("*"), QStringLiteral("Stop")}, // every outcome bit clear
        {{0x7E}, QStringLiteral("?"), QStringLiteral("Befejezve")},
        {{0x00}, QStringLiteral("--"), QString()},
        {{0x5E}, QStringLiteral("S"), QStringLiteral("Stop")},
        {{0x7A}, QStringLiteral("*"), QStringLiteral("Befejezve")},
        {{0x76}, QStringLiteral("R"), QStringLiteral("Befejezve")},
        {{0x6E}, QStringLiteral("!"), QStringLiteral("Befejezve")},
        {{0x3E}, QStringLiteral("T"), QStringLiteral("Befejezve")},
        {{0x66}, QStringLiteral("R"), QStringLiteral("Befejezve")}, // R outranks !
        {{0x7F}, QStringLiteral("?"), QStringLiteral("Folyamatban")},
        {{0xFE}, QStringLiteral("?"), QStringLiteral("Késleltetve")},
        // Across channels: stopped above delayed above in progress.
        {{0x7F, 0xFE}, QStringLiteral("?"), QStringLiteral("Késleltetve")},
        {{0xFE, 0x5E}, QStringLiteral("?"), QStringLiteral("Stop")},
        // A channel that does not report the event does not count, whatever its other bits.
        {{0x01, 0x7E}, QStringLiteral("--"), QStringLiteral("Befejezve")},
        {{0xFD}, QStringLiteral("--"), QString()},
    };
    const HungarianTexts texts;
    const BuiltInEventCaptions captions;
    for (const Case& c : cases) {
        Record r = recordOf(0);
        std::copy(c.channels.begin(), c.channels.end(), r.begin() + 1);
        const event_log::Row row = event_log::fillEventRow(7, r.data(), captions, texts);
        EXPECT_EQ(row[4], c.firstMark) << int(c.channels[0]);
        EXPECT_EQ(row[16], c.state) << int(c.channels[0]);
        // Channels that a case does not name are zero in the record, so their columns must show
        // dashes and not leftovers.
        for (int col = 4 + static_cast<int>(c.channels.size()); col <= 15; ++col)
            EXPECT_EQ(row[static_cast<std::size_t>(col)], QStringLiteral("--"));
    }
    // Each of the twelve channels lands in its own column.
    for (int channel = 0; channel < 12; ++channel) {
        // Only one channel is set at a time, so a shift by one column or a mark copied into a
        // neighbour would show up.
        Record r = recordOf(0);
        r[static_cast<std::size_t>(1 + channel)] = 0x6E;
        const auto row = event_log::fillEventRow(1, r.data(), captions, texts);
        for (int col = 4; col <= 15; ++col)
            EXPECT_EQ(row[static_cast<std::size_t>(col)],
                      col == 4 + channel ? QStringLiteral("!") : QStringLiteral("--"));
    }
}

TEST(EventHint, RowAndColumnArithmetic) {
    struct RowCase {
        int topRow, y, row;
    };
    // Rows are 18 pixels high unless told otherwise, and the topmost strip is the fixed header, so
    // y from 0 to 17 gives topRow - 1. With the grid scrolled to row 5, y = 18 gives 5. Negative
    // values round down: y = -3 gives 1 - 1 - 1 = -1.
    const RowCase rows[] = {{1, 0, 0},  {1, 17, 0}, {1, 18, 1}, {1, 35, 1},
                            {1, 36, 2}, {5, 18, 5}, {5, 0, 4},  {1, -3, -1}};
    for (const RowCase& c : rows)
        EXPECT_EQ(event_log::hintRow(c.topRow, c.y), c.row) << c.topRow << ' ' << c.y;

    const std::vector<int> widths{10, 20, 30};
    struct ColumnCase {
        int x, lineWidth, column;
    };
    // A column includes its right edge, and the line width is added to each column. With lines of
    // 1 the edges lie at 11, 32 and 63, so x = 32 is still column 1 and 33 is column 2. Points
    // outside all columns give 0.
    const ColumnCase columns[] = {
        {5, 0, 0},  {10, 0, 0}, {11, 0, 1}, {30, 0, 1}, {31, 0, 2}, {60, 0, 2}, {61, 0, 0},
        {11, 1, 0}, {12, 1, 1}, {32, 1, 1}, {33, 1, 2}, {63, 1, 2}, {64, 1, 0}, {-4, 0, 0},
    };
    for (const ColumnCase& c : columns)
        EXPECT_EQ(event_log::hintColumn(widths, c.x, c.lineWidth), c.column)
            << c.x << " line " << c.lineWidth;
    EXPECT_EQ(event_log::hintColumn({}, 5, 0), 0);

    struct HasCase {
        int row, column;
        bool has;
    };
    // The grid here has 9 rows and 17 columns. Hints exist only for events, rows 1 to 8, and only
    // over the channel marks, columns 4 to 15; column 16 holds the state. Column 0, the answer for
    // a point outside, therefore has no hint.
    const HasCase hints[] = {{1, 4, true},  {1, 15, true},  {1, 3, false}, {1, 16, false},
                             {0, 4, false}, {-1, 5, false}, {8, 4, true},  {9, 4, false}};
    for (const HasCase& c : hints)
        EXPECT_EQ(event_log::hasHint(c.row, c.column, 9, 17), c.has) << c.row << ',' << c.column;
}

TEST(EventHint, PointsFarOffTheGridFindNoCell) {
    // Coordinates at the ends of the int range, and widths no grid has: no overflow, and no
    // report cell found.
    constexpr int kMax = INT_MAX;
    constexpr int kMin = INT_MIN;
    struct RowCase {
        int topRow, y, rowHeight, row;
    };
    // Results are held within the int range: the largest top row with the largest y would be
    // nearly twice INT_MAX and stays at INT_MAX. In the fifth case INT_MIN divided by INT_MAX
    // rounds down to -2, and 0 - 1 - 2 gives -3.
    const RowCase rows[] = {
        {1, kMin, 18, 1 + kMin / 18 - 1 - 1},
        {1, kMax, 18, kMax / 18},
        {kMax, kMax, 1, kMax},
        {kMin, kMin, 1, kMin},
        {0, kMin, kMax, -3},
        {kMax, 0, kMax, kMax - 1},
    };
    for (const RowCase& c : rows)
        EXPECT_EQ(event_log::hintRow(c.topRow, c.y, c.rowHeight), c.row)
            << c.topRow << ' ' << c.y << ' ' << c.rowHeight;

    struct ColumnCase {
        std::vector<int> widths;
        int x, lineWidth, column;
    };
    // In the third case column 0 ends at 10 + 3 = 13, so x = 14 lies in column 1, whose own right
    // edge no longer fits an int. The sum of the widths must therefore be formed in a wider type
    // or checked.
    const ColumnCase columns[] = {
        {{kMax, kMax, kMax}, kMax, kMax, 0},
        {{kMin, kMin, kMin}, kMin, kMin, 0},
        {{10, kMax, 20}, 14, 3, 1},
        {{kMax, 10, 20}, kMin, kMax, 0},
    };
    for (const ColumnCase& c : columns)
        EXPECT_EQ(event_log::hintColumn(c.widths, c.x, c.lineWidth), c.column)
            << c.x << " line " << c.lineWidth;
}

TEST(EventHint, LinesNameTheTargetAndTheOutcome) {
    const HungarianTexts t;
    const QString date = QStringLiteral("2024/05/17. 18:42:07");
    const QString event = QStringLiteral("Z1 Riasztás");
    // This case spells out the whole hint, including the two empty lines that separate the parts.
    // The cases below only look at the target and outcome lines.
    const QStringList k2 = event_log::hintLines(15, event, date, QStringLiteral("!"), t);
    EXPECT_EQ(
        k2, (QStringList{QStringLiteral("Esemény részletek: "), QStringLiteral("CTID: Z1 Riasztás"),
                         QString(), QStringLiteral("Időpont: 2024/05/17. 18:42:07"), QString(),
                         QStringLiteral("Jelentés a következőhöz: 2. Távfelügyelet"),
                         QStringLiteral("Jelentés készült, de nem sikerült a kézbesítés!")}));
    struct Case {
        int column;
        QString cell;
        QString target;
        const char* outcome; // nullptr: no outcome line
    };
    // Columns 4 to 9 name GPRS1 to GPRS6, 10 to 13 SMS1 to SMS4, and 14 and 15 the two monitoring
    // centres. An empty cell or an unknown mark such as two stars gives the target but no outcome
    // line.
    const Case cases[] = {
        {4, QStringLiteral("*"), QStringLiteral("GPRS1"), "lbTXT_EVENT_TYPE_OK"},
        {9, QStringLiteral("--"), QStringLiteral("GPRS6"), "lbTXT_EVENT_TYPE_NO"},
        {10, QStringLiteral("?"), QStringLiteral("SMS1"), "lbTXT_EVENT_TYPE_UN"},
        {13, QStringLiteral("R"), QStringLiteral("SMS4"), "lbTXT_EVENT_TYPE_RE"},
        {14, QStringLiteral("S"), QStringLiteral("1. Távfelügyelet"), "lbTXT_EVENT_TYPE_ST"},
        {5, QStringLiteral("T"), QStringLiteral("GPRS2"), "lbTXT_EVENT_TYPE_TO"},
        {6, QString(), QStringLiteral("GPRS3"), nullptr},
        {6, QStringLiteral("**"), QStringLiteral("GPRS3"), nullptr},
    };
    for (const Case& c : cases) {
        const QStringList lines = event_log::hintLines(c.column, event, date, c.cell, t);
        // The size is asserted and not just expected, because the lines are then read by index and
        // a shorter list would be read past its end.
        ASSERT_EQ(lines.size(), c.outcome ? 7 : 6) << c.column;
        EXPECT_EQ(lines[5], t.text("lbTXT_EVENT_TARGET") + c.target);
        if (c.outcome) {
            EXPECT_EQ(lines[6], t.text(c.outcome));
        }
    }
}

} // namespace
