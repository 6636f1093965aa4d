// The GSM level history window of the status tab: opened by a click on the GSM bar, fed by the
// statuses the decoder reports, broken where the link went down, in the language of the moment.

#include "GuiTestSupport.h"

#include <GsmPlot.h>

#include <QComboBox>
#include <QDateTime>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>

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
        // The computer's clock, moving with the virtual one unless the test says otherwise.
        main->gsmHistory().setWallClock([this] { return wallStart + harness.scheduler.now(); });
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

    GsmPlot& plot() const { return *main->gsmHistoryWindow()->ui().plotGsm; }

    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};
    TMainForm* main = nullptr;
    qint64 wallStart = QDateTime(QDate(2026, 3, 2), QTime(9, 0)).toMSecsSinceEpoch();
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

    // Higher levels are drawn higher, within the plot's area; 31 at the top.
    pushStatus(31);
    const auto runs = window->ui().plotGsm->runsInPlot();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 3);
    const QRectF area = window->ui().plotGsm->plotArea();
    EXPECT_LT(runs[0][1].y(), runs[0][0].y());
    EXPECT_DOUBLE_EQ(runs[0][2].y(), area.top());
    EXPECT_LT(runs[0][0].x(), runs[0][1].x());
    for (const QPointF& point : runs[0])
        EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(point));

    // CSQ 99, "not known": a mark on the bottom line that breaks the line, never full signal.
    pushStatus(99);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3}));
    ASSERT_EQ(plot().unknownInPlot().size(), 1u);
    EXPECT_DOUBLE_EQ(plot().unknownInPlot()[0].y(), area.bottom());
    EXPECT_GT(plot().unknownInPlot()[0].x(), plot().runsInPlot()[0][2].x());
    pushStatus(25);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3, 1}));

    // The link goes down and comes back: the plot does not join the two sides.
    main->connectionView().setUsbIcon(ConnectionView::IconNone);
    main->connectionView().setUsbIcon(ConnectionView::IconSearching);
    main->connectionView().setUsbIcon(ConnectionView::IconOk);
    pushStatus(20);
    pushStatus(21);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3, 1, 2}));
    window->grab(); // draws without trouble, gap and all

    // A second click brings the same window back.
    window->hide();
    clickGsmBar();
    EXPECT_EQ(main->gsmHistoryWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// Placing an antenna takes minutes: the user picks the span with the window's own choice box.
TEST_F(GsmHistoryWindowTest, TheSpanShownIsEverythingTheLastHourOrTheLastTenMinutes) {
    const auto threeStatuses = [this] {
        for (int i = 0; i < 3; ++i)
            pushStatus(static_cast<std::uint8_t>(10 + i));
    };
    threeStatuses(); // 09:00
    harness.scheduler.advance(55 * 60 * 1000);
    threeStatuses(); // 09:55
    harness.scheduler.advance(12 * 60 * 1000);
    threeStatuses(); // 10:07:12 to 10:07:18
    clickGsmBar();
    QComboBox* range = main->gsmHistoryWindow()->rangeBox();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->currentText(), QStringLiteral("Teljes előzmény"));
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3, 3, 3})) << "silences break the line";
    EXPECT_EQ(plot().timeLabels().first(), QStringLiteral("09:00:00"));

    range->setFocus();
    QTest::keyClick(range, Qt::Key_Down);
    EXPECT_EQ(range->currentText(), QStringLiteral("Utolsó óra"));
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3, 3}));
    EXPECT_EQ(plot().timeLabels().first(), QStringLiteral("09:07:18"));
    EXPECT_EQ(plot().timeLabels().last(), QStringLiteral("10:07:18"));

    QTest::keyClick(range, Qt::Key_Down);
    EXPECT_EQ(range->currentText(), QStringLiteral("Utolsó 10 perc"));
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{3}));
    const QRectF area = plot().plotArea();
    for (const QPolygonF& run : plot().runsInPlot()) {
        for (const QPointF& point : run)
            EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(point));
    }
    main->gsmHistoryWindow()->grab();
    main->spbLangClick(0);
    EXPECT_EQ(range->currentText(), QStringLiteral("Last 10 minutes"));
    main->spbLangClick(-1);
}

// The computer slept for an hour: the program's clock stood still, the wall clock did not. The
// levels before the sleep are labelled with the time they were measured at.
TEST_F(GsmHistoryWindowTest, TimeLabelsAreTheWallClockAtTheSampleAfterASuspend) {
    pushStatus(10);
    pushStatus(11);
    wallStart += 3600 * 1000;
    pushStatus(20);
    clickGsmBar();
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{2, 1}));
    const QStringList labels = plot().timeLabels();
    EXPECT_EQ(labels.first(), QStringLiteral("09:00:00"));
    EXPECT_EQ(labels.last(), QStringLiteral("10:00:06"));
    const auto runs = plot().runsInPlot();
    const QRectF area = plot().plotArea();
    EXPECT_NEAR(runs[0][0].x(), area.left(), 0.5);
    EXPECT_NEAR(runs[1][0].x(), area.left() + area.width() * 3604.0 / 3606.0, 0.5);
}

// Another module (another type or version, or over the relay another serial number) does not
// continue the plot of the one before.
TEST_F(GsmHistoryWindowTest, AnotherModuleStartsThePlotAfresh) {
    main->connectionView().setVersionText(QStringLiteral("GPRS Zalvo3 v1.15"));
    pushStatus(10);
    pushStatus(11);
    clickGsmBar();
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{2}));
    main->connectionView().setUsbIcon(ConnectionView::IconNone);
    main->connectionView().setVersionText(QString());
    main->connectionView().setUsbIcon(ConnectionView::IconOk);
    main->connectionView().setVersionText(QStringLiteral("GPRS Zalvo3 v1.15"));
    pushStatus(12);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{2, 1})) << "the same module goes on";
    main->connectionView().setUsbIcon(ConnectionView::IconNone);
    main->connectionView().setUsbIcon(ConnectionView::IconOk);
    main->connectionView().setVersionText(QStringLiteral("GPRS Zalvo3 v1.20"));
    EXPECT_TRUE(drawnRuns().empty());
    pushStatus(13);
    EXPECT_EQ(drawnRuns(), (std::vector<qsizetype>{1}));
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
