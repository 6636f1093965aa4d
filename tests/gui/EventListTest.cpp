// The event list window, the two event grids and the information window over their report
// cells, around the event log logic (no module: records are stored directly).

#include <CommandCatalogue.h>
#include <EventLog.h>
#include <LanguageFile.h>
#include <LanguageSource.h>
#include <LinkCore.h>
#include <SecondaryWindows.h>
#include <TEventList.h>
#include <Transport.h>
#include <VirtualScheduler.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zalvo;

namespace {

// Puts hand-made event records into the event log and checks what the user then sees of them. A
// record goes through storeEventRecord into the short grid of the main window and, while the list
// window is open, into the long grid; a mouse move sent to a grid's viewport turns a cell into the
// text of the information window. Requests end in a transport that counts frames and answers
// nothing. The fixture builds the log's user interface last and takes it down first, since it
// works on the grid, texts and windows that the fixture owns.
class NullTransport final : public Transport {
public:
    // Reports the whole frame as written, so the sender sees a complete send; the count shows a
    // test that a request went out.
    int writeFrame(const LinkFrame& frame) override {
        ++frames;
        return static_cast<int>(frame.size());
    }
    bool isConnected() const override { return true; }
    // The receiver is dropped: no answer can arrive, and the tests store the records themselves.
    void setReceiver(Receiver) override {}
    int frames = 0;
};

// Builds a 36-byte record as the log reads it. The status of a channel is in byte 1 + channel and
// shows in grid column 4 + channel: channel 11 uses byte 12 and column 15. Bytes 26 to 31 hold
// year, month, day, hour, minute and second as plain numbers, here 2024/05/17. 18:42:07 unless
// another minute is given. Channels not named keep status 0, which the grid shows as "--".
std::array<std::uint8_t, 36> recordWith(int channel, std::uint8_t status, int minute = 42) {
    std::array<std::uint8_t, 36> r{};
    r[static_cast<std::size_t>(1 + channel)] = status;
    r[17] = 0;
    r[26] = 24;
    r[27] = 5;
    r[28] = 17;
    r[29] = 18;
    r[30] = static_cast<std::uint8_t>(minute);
    r[31] = 7;
    return r;
}

// No event loop runs between the steps of a test, so an object given to deleteLater would live on.
// This deletes all that are pending, and has to come before a check that a closed window is gone.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class EventListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A language entry names its file by path, so the English built into the program is first
        // written out to a temporary file.
        QFile built(QStringLiteral(":/lang/GPRS_Zalvo_EN.lng"));
        ASSERT_TRUE(built.open(QIODevice::ReadOnly));
        const QString english = dir.filePath(QStringLiteral("en.lng"));
        QFile copy(english);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(built.readAll());
        // Closed before the entry is set, so that the buffered text is on disk when the file is
        // read.
        copy.close();
        languages.setEntry(0, QStringLiteral("ENG=") + english);

        main.setGeometry(100, 50, 705, 572);
        // Eight rows for events 1 to 8, event 1 in table row 0; the 17 columns are those of the
        // long grid too.
        shortTable = new QTableWidget(8, 17, &main);
        shortTable->setObjectName(QStringLiteral("cgEvents"));
        shortTable->setGeometry(2, 288, 690, 176);
        link.sender.setTransportSelector([this]() -> Transport* { return &transport; });
        ui = std::make_unique<EventLogUi>(EventLogUi::Setup{
            &main, shortTable, link.state.eventDownload, link.sender, texts, languages, info});
        main.show();
    }
    void TearDown() override {
        // The order matters: the user interface goes while the grid, the texts and the information
        // window it was given still exist, and what it left to deleteLater goes before they do.
        ui.reset();
        flushDeletes();
    }

    // Calls the handler of the main window's button; with the list already open it gives back the
    // same window.
    TEventList* openList() {
        ui->btLongEventListClick();
        return ui->eventList();
    }
    // A mouse move over the cell (table row, column) of a grid, as the viewport gets it.
    void moveOver(QTableWidget* table, int row, int column,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The position is worked out from the table's own row, counted from 0, so event n is row n
        // - 1. The event is sent straight to the viewport and needs no real pointer; a row of a
        // long list has to be scrolled into view first.
        const QPoint pos = table->visualRect(table->model()->index(row, column)).center();
        QMouseEvent move(QEvent::MouseMove, pos, table->viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, modifiers);
        QApplication::sendEvent(table->viewport(), &move);
        // Kept in screen coordinates for the check of where the information window opens.
        lastPos = table->viewport()->mapToGlobal(pos);
    }
    QString hintText() const { return info.ui().MessMemo->toPlainText(); }

    QTemporaryDir dir;
    VirtualScheduler scheduler;
    // The tests count frames and do not decode them, so any 16 bytes will do as the key.
    LinkCore link{scheduler, QByteArray(16, '\x5a')};
    NullTransport transport;
    HungarianTexts texts;
    LanguageSource languages;
    TEListInfoForm info;
    QWidget main;
    QTableWidget* shortTable = nullptr;
    std::unique_ptr<EventLogUi> ui;
    QPoint lastPos;
};

TEST_F(EventListTest, ListWindowIsMadeOnDemandAndGoesWhenClosed) {
    TEventList* list = openList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->windowFlags() & Qt::Tool);
    EXPECT_EQ(list->palette().color(QPalette::Window), QColor(218, 220, 228));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Eseménylista"));
    EXPECT_EQ(list->ui().ECount->minimum(), 8);
    EXPECT_EQ(list->ui().ECount->maximum(), 1000);
    EXPECT_EQ(list->ui().ECount->value(), 50);
    // The count includes the heading row, so grid row n is event n, while the table widget's own
    // rows start one lower.
    EXPECT_EQ(list->grid().rowCount(), 8);
    EXPECT_EQ(list->ui().cgEvents->columnCount(), 17);
    EXPECT_EQ(list->ui().cgEvents->horizontalHeaderItem(16)->text(), QStringLiteral(" Státusz"));
    EXPECT_TRUE(ui->log().longListExists());
    EXPECT_EQ(openList(), list) << "one window at a time";

    // Index 0 is the English copy made in SetUp. The open window has to change its texts at once,
    // without being made again.
    languages.setActiveLanguage(0);
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Event List"));
    EXPECT_EQ(list->ui().EvReq_Start->text(), QStringLiteral("Start event log download"));
    EXPECT_EQ(list->ui().cgEvents->horizontalHeaderItem(1)->text(), QStringLiteral(" Date / Time"));

    list->ui().btClose->click();
    // Closing leaves the window to a deferred delete; without this step eventList() could still
    // give the old one.
    flushDeletes();
    EXPECT_EQ(ui->eventList(), nullptr);
    EXPECT_FALSE(ui->log().longListExists());
    ui->log().storeEventRecord(20, recordWith(0, 0x7A).data()); // no window: no harm

    // A new window comes up in the language already chosen, and returns to the base.
    TEventList* again = openList();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->windowTitle(), QStringLiteral("Event List"));
    EXPECT_EQ(again->ui().lbEListLen->text(), QStringLiteral("Requested list length"));
    // Event 20, stored while no window was open, would stand in table row 19; records are not kept
    // for a later window.
    EXPECT_TRUE(again->ui().cgEvents->item(19, 0) == nullptr)
        << "grid content went with the window";
    // Index -1 goes back to the built-in Hungarian.
    languages.setActiveLanguage(-1);
    EXPECT_EQ(again->windowTitle(), QStringLiteral("Eseménylista"));
    EXPECT_EQ(again->ui().cgEvents->horizontalHeaderItem(1)->text(),
              QStringLiteral(" Dátum / Idő"));
}

TEST_F(EventListTest, StartFillsTheLongGridAndExportWritesIt) {
    TEventList* list = openList();
    list->ui().ECount->setValue(20);
    const int framesBefore = transport.frames;
    list->ui().EvReq_Start->click();
    EXPECT_EQ(transport.frames, framesBefore + 1);
    // Start cuts the grid down to two rows. The first record, here event 12, brings it to full
    // length: 20 requested events and the heading make 21.
    EXPECT_EQ(list->grid().rowCount(), 2);
    ui->log().storeEventRecord(12, recordWith(11, 0x6E).data());
    EXPECT_EQ(list->grid().rowCount(), 21);
    EXPECT_EQ(list->grid().cellText(12, 0), QStringLiteral("12"));
    EXPECT_EQ(list->grid().cellText(12, 1), QStringLiteral("2024/05/17. 18:42:07"));
    EXPECT_EQ(list->grid().cellText(12, 2), QStringLiteral("Z1 Riasztás"));
    // Channel 11 is column 15, and status 0x6E is drawn as "!", a failed report.
    EXPECT_EQ(list->grid().cellText(12, 15), QStringLiteral("!"));
    EXPECT_TRUE(shortTable->item(0, 0) == nullptr) << "event 12 is not for the short grid";

    // The chosen filter decides the format and the ending: list.xls with the CSV filter is written
    // as list.csv.
    const auto written =
        list->exportList(dir.filePath(QStringLiteral("list.xls")), QStringLiteral("CSV (*.csv)"));
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    QFile csv(dir.filePath(QStringLiteral("list.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    // The heading and all 20 requested rows are written, though just event 12 has been filled.
    EXPECT_EQ(bytes.count("\r\n"), 21);
    EXPECT_TRUE(bytes.contains("12,2024/05/17. 18:42:07,Z1 Riasztás,"));
    EXPECT_TRUE(list->findChildren<QMessageBox*>().isEmpty());

    // The directory does not exist, so writing fails. The error box is still open when exportList
    // returns, which is why it can be found among the window's children and has to be closed here.
    const auto failed = list->exportList(dir.filePath(QStringLiteral("missing/list")),
                                         QStringLiteral("Excel (*.xlsx)"));
    EXPECT_FALSE(failed.ok);
    const auto boxes = list->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->text().contains(QStringLiteral("list.xlsx")));
    boxes[0]->close();
}

TEST_F(EventListTest, HintSpellsOutAReportCellOfTheShortGrid) {
    ui->log().refresh();
    ui->log().storeEventRecord(1, recordWith(11, 0x6E).data()); // K2 failed
    moveOver(shortTable, 0, 15);
    ASSERT_TRUE(info.isVisible());
    EXPECT_TRUE(hintText().contains(QStringLiteral("Jelentés a következőhöz: 2. Távfelügyelet")));
    EXPECT_TRUE(hintText().contains(texts.text("lbTXT_EVENT_TYPE_ER")));
    EXPECT_TRUE(hintText().contains(QStringLiteral("Időpont: 2024/05/17. 18:42:07")));
    // Right of the pointer, moved back inside the screen where it would cross its edge (the
    // last columns lie near the screen's right edge).
    const QRect area = info.screen()->availableGeometry();
    const QPoint wanted = lastPos + QPoint(20, 0);
    EXPECT_TRUE(area.contains(info.geometry()));
    // Which branch applies depends on the screen the test runs on; the pointer's place plus 20
    // pixels is the goal, the screen's edge the limit.
    if (area.contains(QRect(wanted, info.size())))
        EXPECT_EQ(info.pos(), wanted);
    else
        EXPECT_EQ(info.geometry().right(), area.right());
    EXPECT_GE(info.width(), info.ui().MessMemo->fontMetrics().horizontalAdvance(
                                texts.text("lbTXT_EVENT_TYPE_ER")));

    // With only Ctrl held the window stays as it is, so the mouse can reach it.
    const QString shown = hintText();
    // The pointer is now over another cell, column 2, so an unchanged text proves that the move
    // was ignored.
    moveOver(shortTable, 0, 2, Qt::ControlModifier);
    EXPECT_TRUE(info.isVisible());
    EXPECT_EQ(hintText(), shown);
    moveOver(shortTable, 0, 2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(info.isVisible()) << "Ctrl with another key is no reason to keep it";

    // The record sets byte 12 alone, so byte 1, the status of channel 0 in column 4, is still 0.
    moveOver(shortTable, 0, 4); // G1 "--": shown, "no report generated"
    EXPECT_TRUE(info.isVisible());
    // Split into lines because the legend repeats this text behind its mark; a whole line equal to
    // it can only be the cell's own outcome.
    EXPECT_TRUE(hintText().split(u'\n').contains(texts.text("lbTXT_EVENT_TYPE_NO")));
    // Row 3 would be event 4, which has no record.
    moveOver(shortTable, 3, 4); // an empty row: nothing new is shown
    EXPECT_TRUE(info.isVisible()) << "an open window stays, with the lines of the empty cell";
    // Hides the window, so that the next move to the same empty cell tests opening and not staying
    // open.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(shortTable, &leave);
    EXPECT_FALSE(info.isVisible());
    moveOver(shortTable, 3, 4);
    EXPECT_FALSE(info.isVisible()) << "an empty cell does not open the window";
}

// The line under the event's name says what its Contact ID code and qualifier mean, in the
// language active when the mouse moves over the cell.
// Over a report channel the hint ends with a legend of the marks, and a failed report is drawn
// in red in the grid until the cell shows another outcome.
TEST_F(EventListTest, ChannelMarksHaveALegendAndFailuresStandOut) {
    ui->log().refresh();
    ui->log().storeEventRecord(1, recordWith(11, 0x6E).data()); // K2 failed
    ASSERT_NE(shortTable->item(0, 15), nullptr);
    EXPECT_EQ(shortTable->item(0, 15)->text(), QStringLiteral("!"));
    const QColor failed = shortTable->item(0, 15)->foreground().color();
    // Limits instead of an exact shade: any clear red passes.
    EXPECT_GT(failed.red(), 150);
    EXPECT_LT(failed.green(), 60);
    EXPECT_NE(shortTable->item(0, 4)->foreground().color(), failed) << "G1 \"--\" stays plain";

    moveOver(shortTable, 0, 15);
    ASSERT_TRUE(info.isVisible());
    const QStringList lines = hintText().split(u'\n');
    // Each legend line is the mark filled up to three characters and then the text, so "*" is
    // followed by two spaces and "--" by one.
    for (const auto& [mark, id] : {std::pair{"*", "lbTXT_EVENT_TYPE_OK"},
                                   {"!", "lbTXT_EVENT_TYPE_ER"},
                                   {"T", "lbTXT_EVENT_TYPE_TO"},
                                   {"?", "lbTXT_EVENT_TYPE_UN"},
                                   {"R", "lbTXT_EVENT_TYPE_RE"},
                                   {"S", "lbTXT_EVENT_TYPE_ST"},
                                   {"--", "lbTXT_EVENT_TYPE_NO"}})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(mark).leftJustified(3) + texts.text(id)))
            << mark;
    moveOver(shortTable, 0, 2); // the event's name: no legend
    EXPECT_FALSE(hintText().contains(QStringLiteral("*  ") + texts.text("lbTXT_EVENT_TYPE_OK")));

    // The same event number again rewrites row 0; the red of the earlier outcome has to go with
    // its mark.
    ui->log().storeEventRecord(1, recordWith(11, 0x7A).data()); // K2 delivered
    EXPECT_EQ(shortTable->item(0, 15)->text(), QStringLiteral("*"));
    EXPECT_NE(shortTable->item(0, 15)->foreground().color(), failed);
}

TEST_F(EventListTest, HintTellsWhatTheContactIdCodeMeans) {
    struct Event {
        std::uint8_t qualifierAndCode; // qualifier nibble, first code digit
        std::uint8_t codeRest;
    };
    // The first nibble is the qualifier and the other three are the code: 0x34, 0x01 is qualifier
    // 3 with code 401, and 0x11, 0x99 is qualifier 1 with code 199, which the program has no
    // meaning for.
    const Event events[] = {{0x11, 0x30}, {0x34, 0x01}, {0x11, 0x99}, {0x66, 0x02}};
    ui->log().refresh();
    for (int n = 1; n <= 4; ++n) {
        auto r = recordWith(11, 0x6E);
        // Bytes 21 and 22 of the record hold the qualifier and code; event n lands in table row n
        // - 1.
        r[21] = events[n - 1].qualifierAndCode;
        r[22] = events[n - 1].codeRest;
        ui->log().storeEventRecord(n, r.data());
    }
    struct Case {
        int language;
        int row;
        const char* meaning;
    };
    // Language -1 is the built-in Hungarian. Row 1 is asked for in two languages without being
    // stored again, so its meaning cannot have been fixed when the record came in.
    const Case cases[] = {
        {-1, 0, "Betörés – új esemény"},
        {-1, 1, "Nyitás/zárás felhasználó által – zárás (élesítés)"},
        {0, 1, "Open/close by user – closing (arm)"},
        {0, 2, "Unknown code – new event"},
        {1, 0, "Vlámanie – nová udalosť"},
        {2, 3,
         "Raport de test periodic – stare raportată anterior încă prezentă (raport de stare)"},
        {2, 2, "Cod necunoscut – eveniment nou"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meaning);
        // Set before the move, because the hint is worded when the mouse reaches the cell.
        languages.setActiveLanguage(c.language);
        moveOver(shortTable, c.row, 15);
        ASSERT_TRUE(info.isVisible());
        const QStringList lines = hintText().split(u'\n');
        // Fatal, as the checks below index the first four lines.
        ASSERT_GE(lines.size(), 4) << hintText().toStdString();
        EXPECT_EQ(lines[0], texts.text("lbTXT_EVENT_PROPS"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("CTID: ")));
        // Compared as a whole line, so both the code's meaning and the qualifier's words after the
        // dash have to be right.
        EXPECT_EQ(lines[2], texts.text("lbTXT_EVENT_MEANING") + QString::fromUtf8(c.meaning));
        EXPECT_TRUE(lines[3].isEmpty());
        EXPECT_TRUE(hintText().split(u'\n').contains(texts.text("lbTXT_EVENT_TYPE_ER")))
            << "the outcome stays the last line";
        const QFontMetrics metrics(info.ui().MessMemo->font());
        EXPECT_GE(info.width(), metrics.horizontalAdvance(lines[2])) << "the window fits it";
    }
}

TEST_F(EventListTest, HintFollowsTheScrolledLongGridAndGoesOverTheWindow) {
    TEventList* list = openList();
    list->ui().ECount->setValue(60);
    list->evReqStartClick();
    // The minute is the event's number, with 0 for event 60, so the time in a hint tells which
    // record it came from.
    for (int n = 1; n <= 60; ++n)
        ui->log().storeEventRecord(n, recordWith(0, 0x76, n % 60).data());
    QTableWidget* table = list->ui().cgEvents;
    QApplication::processEvents(); // lets the view take its new row count
    table->verticalScrollBar()->setValue(29);
    // Scrolling by 29 rows puts table row 29 on top, which is grid row 30 with the heading
    // counted, and so event 30 with minute 30.
    ASSERT_EQ(list->grid().topRow(), 30);
    moveOver(table, 29, 4);
    ASSERT_TRUE(info.isVisible());
    EXPECT_TRUE(hintText().contains(QStringLiteral("Időpont: 2024/05/17. 18:30:07")))
        << hintText().toStdString();
    EXPECT_TRUE(hintText().contains(QStringLiteral("GPRS1")));
    EXPECT_TRUE(hintText().split(u'\n').contains(texts.text("lbTXT_EVENT_TYPE_RE")));

    // Sent to the list window itself, beside the grid, which is enough to hide the hint.
    QMouseEvent overWindow(QEvent::MouseMove, QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)),
                           Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list, &overWindow);
    EXPECT_FALSE(info.isVisible());

    // Shown again, so that the check after closing does not pass on a hint that was hidden
    // already.
    moveOver(table, 29, 4);
    ASSERT_TRUE(info.isVisible());
    list->close();
    flushDeletes();
    EXPECT_FALSE(info.isVisible()) << "the window takes its hint with it";
}

TEST_F(EventListTest, HintAtTheEndOfTheLongGridNamesTheRowUnderThePointer) {
    TEventList* list = openList();
    list->ui().ECount->setValue(60);
    list->evReqStartClick();
    // The minute is the plain event number here, so row 59, event 60, is expected as 18:60:07: no
    // real time, but a sure mark of the record.
    for (int n = 1; n <= 60; ++n)
        ui->log().storeEventRecord(n, recordWith(0, 0x76, n).data());
    QTableWidget* table = list->ui().cgEvents;
    // A view that holds no whole number of rows: scrolled to the end, the top row is only
    // partly in view.
    const int rowHeight = table->rowHeight(0);
    // Leaves half a row over in the viewport, which grows with the window. With rows of 20 and a
    // viewport of 164 the remainder is 4, the window grows by 10 - 4 = 6, and 170 holds eight and
    // a half rows.
    list->resize(list->width(),
                 list->height() + rowHeight / 2 - table->viewport()->height() % rowHeight);
    QApplication::processEvents();
    table->scrollToBottom();
    QApplication::processEvents();
    // Position 0 would mean that the top row is fully in view, and the case this test is about
    // would not arise.
    ASSERT_NE(table->rowViewportPosition(table->rowAt(0)), 0) << "the top row is cut";
    // The last row, its neighbour and one higher up: an offset counted from the cut top row would
    // name the wrong event in each.
    for (int row : {59, 58, 45}) {
        SCOPED_TRACE(row + 1);
        moveOver(table, row, 4);
        ASSERT_TRUE(info.isVisible());
        EXPECT_TRUE(hintText().contains(
            QStringLiteral("Időpont: 2024/05/17. 18:%1:07").arg(row + 1, 2, 10, QLatin1Char('0'))))
            << hintText().toStdString();
    }
}

TEST_F(EventListTest, LongGridFollowsTheWindow) {
    TEventList* list = openList();
    QTableWidget* table = list->ui().cgEvents;
    // The margins are measured before any resize and have to stay the same at every size.
    const QRect design = table->geometry();
    const int rightMargin = list->width() - design.right();
    const int bottomMargin = list->height() - design.bottom();
    // The list of sizes is built before the first resize, so its last entry is the window's
    // original size and the grid also has to shrink and come back.
    for (const QSize size : {QSize(1100, 800), QSize(900, 500), list->size()}) {
        list->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(table->geometry().topLeft(), design.topLeft());
        EXPECT_EQ(list->width() - table->geometry().right(), rightMargin);
        EXPECT_EQ(list->height() - table->geometry().bottom(), bottomMargin);
        // The state column takes the width the window gives.
        const int used = table->columnViewportPosition(16) + table->columnWidth(16);
        // Column 16 is the last one; its right end has to meet the viewport's edge, with neither a
        // gap nor a part cut off.
        EXPECT_EQ(used, table->viewport()->width());
    }
}

TEST_F(EventListTest, EveryShippedLanguageTranslatesTheWholeWindow) {
    TEventList* list = openList();
    const char* const files[] = {":/lang/GPRS_Zalvo_EN.lng", ":/lang/GPRS_Zalvo_SK.lng",
                                 ":/lang/GPRS_Zalvo_RO.lng"};
    for (const char* path : files) {
        SCOPED_TRACE(path);
        QFile resource(QString::fromLatin1(path));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        // Parsed directly and not through the language source, so a key missing from one file
        // shows here.
        const LanguageFile file = LanguageFile::parse(resource.readAll());
        for (const char* key : {"Caption", "lbEListLen.Caption", "EvReq_Start.Caption",
                                "btListExport.Caption", "btClose.Caption"}) {
            const auto value = file.value(QStringLiteral("EventList"), QString::fromLatin1(key));
            ASSERT_TRUE(value.has_value()) << key;
            EXPECT_FALSE(value->trimmed().isEmpty()) << key;
        }
        const auto headers =
            file.value(QStringLiteral("EventList"), QStringLiteral("cgEvents.ColumnHeaders"));
        ASSERT_TRUE(headers.has_value());
        // One name for each column: a name too few or too many in a translation would put the
        // headings out of step with the grid.
        EXPECT_EQ(LanguageFile::splitList(*headers).size(), list->ui().cgEvents->columnCount());
    }
}

} // namespace
