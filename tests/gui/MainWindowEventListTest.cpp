// The event list window opened from the main window and filled from the emulated module's
// event log on a virtual clock, the short grid's refresh, and the window's life.

#include "CellText.h"
#include "EmulatedMainWindow.h"

#include <Configuration.h>
#include <EventGrid.h>
#include <EventLog.h>
#include <LinkCore.h>
#include <ProgramContext.h>
#include <SecondaryWindows.h>
#include <SimulatedFtdiDriver.h>
#include <TEventList.h>
#include <TMainForm.h>
#include <TTextContainer.h>
#include <VirtualScheduler.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zalvo;

namespace {

struct EventWindow : test::EmulatedMainWindow {
    EventWindow()
        : test::EmulatedMainWindow(
              test::quietModule(test::configuredPassword(), sim::ModuleFirmware::kMaxEvents)),
          captions([this](int type) {
              // The editor's event labels, as the main window's event log names the events.
              const auto* label =
                  main->findChild<QLabel*>(QStringLiteral("EventLabel%1").arg(type + 1));
              return label ? label->text() : QString();
          }) {
        main->show();
        scheduler.advance(6000);
    }

    TEventList* list() { return main->events().eventList(); }
    // What the program's row filling makes of the module's event `number` (1 = newest).
    event_log::Row expectedRow(int number) {
        return event_log::fillEventRow(
            number, module().eventLog().at(static_cast<std::size_t>(number - 1)).data(), captions,
            *windows.texts);
    }
    void expectRow(const EventGrid& grid, int number) {
        const event_log::Row expected = expectedRow(number);
        for (int c = 0; c < event_log::kColumns; ++c) {
            EXPECT_EQ(grid.cellText(number, c), expected[static_cast<std::size_t>(c)])
                << "event " << number << ", column " << c;
        }
    }
    // The window deletes itself on close; let the deferred deletion happen.
    void deleteClosedWindows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    FunctionEventCaptions captions;
};

TEST(MainWindowEventListTest, LongListHoldsTheModulesWholeLog) {
    EventWindow w;
    ASSERT_TRUE(w.module().isLoggedIn());
    ASSERT_EQ(w.module().eventLog().size(), 1000u);
    EXPECT_EQ(w.list(), nullptr) << "created on demand";

    w.ui().btLongEventList->click();
    TEventList* list = w.list();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    list->ui().ECount->setValue(1000);
    EXPECT_EQ(list->ui().ECount->value(), 1000);
    list->ui().EvReq_Start->click();
    w.scheduler.advance(120000);

    EXPECT_FALSE(w.module().eventDownloadActive());
    EventGrid& grid = list->grid();
    EXPECT_EQ(grid.rowCount(), 1000 + 1);
    EXPECT_EQ(grid.table()->rowCount(), 1000);
    for (int number : {1, 2, 8, 9, 10, 137, 500, 998, 999, 1000})
        w.expectRow(grid, number);
    // Every row is filled and carries its own number.
    int withState = 0;
    for (int number = 1; number <= 1000; ++number) {
        withState += grid.cellText(number, event_log::kStateColumn).isEmpty() ? 0 : 1;
        ASSERT_EQ(grid.cellText(number, 1), w.expectedRow(number)[1]) << "event " << number;
        ASSERT_EQ(grid.cellText(number, event_log::kStateColumn),
                  w.expectedRow(number)[event_log::kStateColumn])
            << "event " << number;
    }
    EXPECT_GT(withState, 500) << "most generated events report somewhere";
    EXPECT_EQ(grid.cells().size(), 1001);

    // The short grid refreshes events 1 to 8 without touching the long list's later rows.
    w.ui().btRefresh->click();
    w.scheduler.advance(10000);
    EventGrid& shortGrid = w.main->events().shortGrid();
    EXPECT_EQ(shortGrid.rowCount(), 1 + event_log::kShortListLength);
    for (int number = 1; number <= event_log::kShortListLength; ++number)
        w.expectRow(shortGrid, number);
    w.expectRow(grid, 1000);
    EXPECT_EQ(grid.rowCount(), 1000 + 1);
}

TEST(MainWindowEventListTest, ClosedWindowGoesWithItsContentAndOpensAgainEmpty) {
    EventWindow w;
    w.main->events().btLongEventListClick();
    ASSERT_NE(w.list(), nullptr);
    w.list()->ui().ECount->setValue(20);
    w.list()->ui().EvReq_Start->click();
    w.scheduler.advance(30000);
    w.expectRow(w.list()->grid(), 20);

    // A second click while it is open shows the same window.
    TEventList* first = w.list();
    w.ui().btLongEventList->click();
    EXPECT_EQ(w.list(), first);

    first->close();
    w.deleteClosedWindows();
    EXPECT_EQ(w.list(), nullptr);
    EXPECT_FALSE(w.main->events().log().longListExists());

    // Events arriving without the window go to the short grid only.
    w.ui().btRefresh->click();
    w.scheduler.advance(10000);
    w.expectRow(w.main->events().shortGrid(), 8);

    w.ui().btLongEventList->click();
    TEventList* second = w.list();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(w.main->events().log().longListExists());
    EXPECT_LT(second->grid().rowCount(), 20 + 1) << "the old content went with the old window";
    for (int r = 1; r < second->grid().rowCount(); ++r)
        EXPECT_TRUE(second->grid().cellText(r, event_log::kStateColumn).isEmpty()) << r;

    // Closed in the middle of a download: the rest of the log arrives without a window.
    w.driver.line().setPacing(true);
    second->ui().ECount->setValue(1000);
    second->ui().EvReq_Start->click();
    w.scheduler.advance(500);
    ASSERT_TRUE(w.module().eventDownloadActive());
    second->close();
    w.deleteClosedWindows();
    EXPECT_EQ(w.list(), nullptr);
    w.scheduler.advance(600000);
    EXPECT_FALSE(w.module().eventDownloadActive());
    w.expectRow(w.main->events().shortGrid(), 1);
}

// Event names longer than the design's column, as the Slovak ones are, show whole in both grids:
// the columns take their texts' width, and no cell needs a tip to be read.
TEST(MainWindowEventListTest, SlovakEventNamesShowWholeInBothGrids) {
    EventWindow w;
    ASSERT_TRUE(w.module().isLoggedIn());
    std::vector<sim::EventRecord> events = w.module().eventLog();
    ASSERT_GE(events.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i)
        events[i][17] = static_cast<std::uint8_t>(10 - i); // event 1 the test report
    w.module().setEventLog(events);

    w.main->spbLangClick(1);
    ASSERT_EQ(w.ui().EventLabel11->text(), QStringLiteral("11. Testovacie hlásenie"));
    w.ui().btRefresh->click();
    w.scheduler.advance(10000);
    w.ui().btLongEventList->click();
    TEventList* list = w.list();
    ASSERT_NE(list, nullptr);
    list->ui().ECount->setValue(20);
    list->ui().EvReq_Start->click();
    w.scheduler.advance(20000);
    QApplication::processEvents();

    for (EventGrid* grid : {&w.main->events().shortGrid(), &list->grid()}) {
        QTableWidget& table = *grid->table();
        SCOPED_TRACE(table.window()->objectName().toStdString());
        EXPECT_EQ(grid->cellText(1, 2), QStringLiteral("Testovacie hlásenie"));
        for (int r = 0; r < std::min(table.rowCount(), 11); ++r) {
            for (int c = 0; c < table.columnCount(); ++c) {
                SCOPED_TRACE(grid->cellText(r + 1, c).toStdString());
                EXPECT_FALSE(test::drawnCut(table, r, c))
                    << "row " << r + 1 << " column " << c << " width " << table.columnWidth(c);
            }
        }
        EXPECT_EQ(test::tipOf(table, 0, 2), QString());
    }
    w.main->spbLangClick(-1);
}

} // namespace
