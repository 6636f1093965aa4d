// The GSM level history window of the status tab: opened by a click on the GSM bar, fed by the
// statuses the decoder reports, broken where the link went down, in the language of the moment.

#include "GuiTestSupport.h"

#include <GsmPlot.h>

#include <QMouseEvent>
#include <QProgressBar>

using namespace zalvo;
using namespace zalvo::test;

namespace {

class GsmHistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        main = &harness.create();
        main->show();
        QApplication::processEvents();
        // No module is attached: the connection status timer would report the link down at
        // every tick. The statuses below stand for a module on a working link.
        main->connection().stopLinkTimers();
        main->connectionView().setUsbIcon(ConnectionView::IconOk);
    }

    // A short status as the decoder hands it on: to the status tab and the history alike.
    void pushStatus(std::uint8_t level) {
        ModuleStatus s;
        s.marker = '#';
        s.kind = 1;
        s.aux2 = level;
        ASSERT_NE(main->link().decoder.sinks().status, nullptr);
        main->link().decoder.sinks().status->showModuleStatus(s);
        harness.scheduler.advance(2000);
    }
    void clickGsmBar() {
        QProgressBar* bar = main->ui().pbTerero;
        const QPoint centre = bar->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, bar->mapToGlobal(centre),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, bar->mapToGlobal(centre),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &release);
        QApplication::processEvents();
    }
    // The number of points of each drawn run.
    std::vector<qsizetype> drawnRuns() const {
        std::vector<qsizetype> sizes;
        for (const QPolygonF& run : main->gsmHistoryWindow()->ui().plotGsm->runsInPlot())
            sizes.push_back(run.size());
        return sizes;
    }

    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};
    TMainForm* main = nullptr;
};

TEST_F(GsmHistoryWindowTest, AClickOnTheGsmBarOpensThePlotOfTheSessionsLevels) {
    pushStatus(12);
    pushStatus(18);
    EXPECT_EQ(main->ui().pbTerero->value(), 18) << "the status tab still gets every status";
    EXPECT_EQ(main->gsmHistoryWindow(), nullptr) << "made on demand";

    clickGsmBar();
    TFormGsmHistory* window = main->gsmHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("GSM térerő előzmények"));
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{2}));

    // Higher levels are drawn higher, within the plot's area; 45 stops at the top.
    pushStatus(45);
    const auto runs = window->ui().plotGsm->runsInPlot();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 3);
    const QRectF area = window->ui().plotGsm->plotArea();
    EXPECT_LT(runs[0][1].y(), runs[0][0].y());
    EXPECT_DOUBLE_EQ(runs[0][2].y(), area.top());
    EXPECT_LT(runs[0][0].x(), runs[0][1].x());
    for (const QPointF& point : runs[0])
        EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(point));

    // The link goes down and comes back: the plot does not join the two sides.
    main->connectionView().setUsbIcon(ConnectionView::IconNone);
    main->connectionView().setUsbIcon(ConnectionView::IconSearching);
    main->connectionView().setUsbIcon(ConnectionView::IconOk);
    pushStatus(20);
    pushStatus(21);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3, 2}));
    window->grab(); // draws without trouble, gap and all

    // A second click brings the same window back.
    window->hide();
    clickGsmBar();
    EXPECT_EQ(main->gsmHistoryWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GsmHistoryWindowTest, CaptionFollowsTheLanguage) {
    clickGsmBar();
    TFormGsmHistory* window = main->gsmHistoryWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(drawnRuns().empty());
    window->grab(); // the empty plot says so instead of drawing
    const char* const expected[] = {"GSM signal level history", "História úrovne signálu GSM",
                                    "Istoricul nivelului semnalului GSM"};
    for (int language = 0; language < 3; ++language) {
        main->spbLangClick(language);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(expected[language]));
    }
    main->spbLangClick(-1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("GSM térerő előzmények"));
}

} // namespace
