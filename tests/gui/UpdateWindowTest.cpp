#include "GuiTestSupport.h"
#include "TestSigning.h"
#include "UpdateServer.h"

#include <LinkLabel.h>
#include <TUpdater.h>
#include <UpdateDescription.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <optional>

using namespace zalvo;
using namespace zalvo::test;

namespace {

constexpr unsigned char kScramble = 0xA5;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// The main window with an updater whose servers are on loopback and whose program is a script.
struct Rig {
    Rig() {
        program = dir.filePath("GPRS_Zalvo3_Velorin");
        writeFile(program, kRunning);
        newProgram = answering("GPRS_Zalvo3_Velorin 1.2");
        writeFile(dir.filePath("data.dat"), writeServerList({server.base()}, kScramble));
        UpdaterSettings settings;
        settings.serverListFile = dir.filePath("data.dat");
        settings.programPath = program;
        settings.scramble = kScramble;
        settings.publicKeys = {publisher.publicKey()};
        settings.managedBySystem = [this] { return managed; };
        settings.requestTimeoutMs = 700;
        // The new program is "started" by a stand-in the test can look at.
        settings.start = [this](const QString& path) {
            started << path;
            return startSucceeds;
        };
        updater.emplace(settings, harness.scheduler);
        harness.context.updater = &*updater;
    }

    // A new program that answers --version with `answer` and otherwise leaves a mark.
    QByteArray answering(const QByteArray& answer) const {
        return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + answer +
               "'; exit 0; fi\necho ran > '" + dir.filePath("ran.txt").toUtf8() + "'\n";
    }

    // The publisher's signed statement of `version` for the new program, issued `age` days ago.
    void offer(const QByteArray& version, int age = 1) {
        const QByteArray text =
            "[GPRS_Zalvo]\r\nCurrent_version=" + version +
            "\r\nPlatform=" + currentPlatform().toUtf8() +
            "\r\nFilename=bin/GPRS_Zalvo3_Velorin\r\nLength=" +
            QByteArray::number(newProgram.size()) + "\r\nSHA256=" +
            QCryptographicHash::hash(newProgram, QCryptographicHash::Sha256).toHex() +
            "\r\nIssued=" +
            QDateTime::currentDateTimeUtc().addDays(-age).toString(Qt::ISODate).toUtf8() + "\r\n";
        server.set("updates.ini", text);
        server.set("updates.ini.sig", publisher.sign(text));
        server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
    }

    void allowChecks(bool allowed) {
        IniFile ini;
        ini.setValue("VERSION_CHECK", "ALLOWED", allowed ? "True" : "False");
        ASSERT_TRUE(ini.save(harness.context.settingsPath).isEmpty());
    }

    TMainForm& showMain(int language = -1) {
        TMainForm& main = harness.create();
        main.show();
        if (language >= 0)
            main.spbLangClick(language);
        return main;
    }

    bool checkEnded() {
        return QTest::qWaitFor([this] { return !updater->CheckBusy(); }, 20'000);
    }

    TFormUpdate& window() { return *harness.windows.update; }
    Ui::TFormUpdate& form() { return window().ui(); }

    const QByteArray kRunning = "#!/bin/sh\nexit 0\n";
    QTemporaryDir dir;
    UpdateServer server;
    TestPublisher publisher;
    QString program;
    QByteArray newProgram;
    QStringList started;
    bool startSucceeds = true;
    bool managed = false;
    ProgramHarness harness{dir.path()};
    std::optional<TUpdater> updater; // goes before the windows it drives
};

using UpdateWindowTest = ::testing::Test;

// The report's message, however many lines it takes, stays below the version lines and above
// the check box and the OK button, inside the window.
void expectMessageClearOfItsNeighbours(Rig& r) {
    const QLabel* message = r.form().lbNoDownloadRequired;
    const QRect line = message->geometry();
    EXPECT_GE(line.height(), message->heightForWidth(line.width()));
    EXPECT_TRUE(r.window().rect().contains(line));
    for (const QWidget* neighbour : std::initializer_list<const QWidget*>{
             r.form().lbNewVersionText, r.form().lbNewVersion, r.form().lbCurrentVersion,
             r.form().cbAllowDownloadQuery, r.form().btnOK})
        EXPECT_FALSE(line.intersects(neighbour->geometry()))
            << neighbour->objectName().toStdString();
    EXPECT_TRUE(r.window().rect().contains(r.form().btnOK->geometry()));
    // The check box keeps its design's left edge (further right in English).
    EXPECT_LE(r.form().cbAllowDownloadQuery->geometry().bottom(), r.window().height());
}

TEST_F(UpdateWindowTest, TheTwoLayoutsInEachLanguageFamily) {
    const struct {
        int language;
        bool newer;
        int height;
        int checkBoxLeft;
    } cases[] = {
        {-1, true, 205, 30},  {0, true, 205, 80},  {1, true, 205, 30},
        {-1, false, 180, 30}, {0, false, 180, 80}, {2, false, 180, 30},
    };
    for (const auto& c : cases) {
        Rig r;
        SCOPED_TRACE(QStringLiteral("language %1, %2").arg(c.language).arg(c.newer).toStdString());
        r.allowChecks(false);
        r.offer(c.newer ? "1.2" : "1.100");
        TMainForm& main = r.showMain(c.language);
        main.move(100, 50);
        QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
        // A report whose message needs more than its one line (the Romanian one) grows by
        // the lines it needs, and what follows the message moves down with it.
        const QLabel* message = r.form().lbNoDownloadRequired;
        const bool oneLine = c.newer || message->fontMetrics().horizontalAdvance(message->text()) <=
                                            message->width();
        EXPECT_EQ(r.window().width(), 479);
        // A message of more lines takes them within the window, which never gets smaller.
        if (oneLine)
            EXPECT_EQ(r.window().height(), c.height);
        else
            EXPECT_GE(r.window().height(), c.height);
        // The design's indent at the standard face; the box comes below the offer's progress
        // bar, or below the report.
        EXPECT_EQ(r.form().cbAllowDownloadQuery->x(), c.checkBoxLeft);
        const QWidget* above = c.newer ? static_cast<QWidget*>(r.form().pbUpdate)
                                       : static_cast<QWidget*>(r.form().lbNoDownloadRequired);
        EXPECT_GT(r.form().cbAllowDownloadQuery->y(), above->geometry().bottom());
        if (!c.newer)
            expectMessageClearOfItsNeighbours(r);
        EXPECT_EQ(r.form().lbCurrentVersion->text(), "1.15");
        EXPECT_EQ(r.form().lbNewVersion->text(), c.newer ? "1.2" : "1.100");
        for (QWidget* w : std::initializer_list<QWidget*>{
                 r.form().lbWantToDownload, r.form().lbWaitForRestart, r.form().btnStartDownload,
                 r.form().btnDontDownload, r.form().pbUpdate})
            EXPECT_EQ(w->isVisible(), c.newer) << w->objectName().toStdString();
        EXPECT_EQ(r.form().btnOK->isVisible(), !c.newer);
        EXPECT_EQ(r.form().lbNoDownloadRequired->isVisible(), !c.newer);
        if (!c.newer) {
            EXPECT_EQ(r.form().lbNoDownloadRequired->text(), main.text("lbTXT_NO_UPDATE_REQUIRED"));
        }
        const auto centreOf = [](const QRect& g) {
            return QPointF(g.left() + g.width() / 2.0, g.top() + g.height() / 2.0);
        };
        const QPointF offset =
            centreOf(main.frameGeometry()) - centreOf(r.window().frameGeometry());
        EXPECT_LE(std::abs(offset.x()) + std::abs(offset.y()), 2.0);
        if (c.newer)
            r.form().btnDontDownload->click();
        else
            r.form().btnOK->click();
        EXPECT_FALSE(r.window().isVisible());
        EXPECT_TRUE(r.window().closeInProgress());
        ASSERT_TRUE(r.checkEnded());
        EXPECT_EQ(r.server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
    }
}

TEST_F(UpdateWindowTest, StartUpCheckOnlyWhenAllowed) {
    for (const bool allowed : {false, true}) {
        Rig r;
        SCOPED_TRACE(allowed);
        r.allowChecks(allowed);
        r.offer("1.2");
        const auto asked = r.server.requestsFor("updates.ini");
        r.showMain();
        EXPECT_EQ(r.form().cbAllowDownloadQuery->isChecked(), allowed);
        if (allowed) {
            ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
            r.window().close(); // the close box
        }
        ASSERT_TRUE(r.checkEnded());
        EXPECT_EQ(r.server.requestsFor("updates.ini") - asked, allowed ? 1 : 0);
        EXPECT_EQ(r.server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        EXPECT_EQ(r.updater->checkTimerActive(), allowed);
    }
}

// The whole way as the user goes it: the offer, "Yes", the download, the swap and the start.
TEST_F(UpdateWindowTest, YesDownloadsRestartsAndClosesTheMainWindow) {
    Rig r;
    r.allowChecks(true);
    r.offer("1.2");
    TMainForm& main = r.showMain();
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
    EXPECT_EQ(r.form().lbNewVersion->text(), "1.2");
    QTest::mouseClick(r.form().btnStartDownload, Qt::LeftButton);
    EXPECT_FALSE(r.form().btnDontDownload->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&main] { return main.isHidden(); }, 10'000));
    EXPECT_FALSE(r.window().isVisible());
    EXPECT_EQ(r.started, QStringList{r.program});
    EXPECT_EQ(readAll(r.program), r.newProgram);
    EXPECT_EQ(readAll(r.program + ".old"), r.kRunning);
    EXPECT_FALSE(QFile::exists(r.program + ".new"));
}

// After a refusal the window says why, with room around the reason, no longer promises a
// restart, cannot be answered "Yes" again and offers a way out.
TEST_F(UpdateWindowTest, ARefusedDownloadSaysWhyInTheWindow) {
    enum class Fault { Tampered, Missing, StartFails, DoesNotStart };
    const struct {
        int language;
        Fault fault;
        const char* holder;
    } cases[] = {
        {-1, Fault::Tampered, "lbTXT_UPDATE_BAD_SIGNATURE"},
        {0, Fault::Tampered, "lbTXT_UPDATE_BAD_SIGNATURE"},
        {1, Fault::Missing, "lbTXT_DOWNLOAD_FAILED"},
        {2, Fault::StartFails, "lbTXT_UPDATE_NOT_REPLACED"},
        // No label of its own: the catalogue's text.
        {0, Fault::DoesNotStart, "lbTXT_UPDATE_DOES_NOT_START"},
        {1, Fault::DoesNotStart, "lbTXT_UPDATE_DOES_NOT_START"},
    };
    for (const auto& c : cases) {
        Rig r;
        SCOPED_TRACE(c.holder);
        r.allowChecks(true);
        r.offer("1.2");
        if (c.fault == Fault::Tampered)
            r.server.set("bin/GPRS_Zalvo3_Velorin", QByteArray(r.newProgram).replace("ran", "RAN"));
        if (c.fault == Fault::Missing)
            r.server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{404, "gone", {}, {}});
        r.startSucceeds = c.fault != Fault::StartFails;
        if (c.fault == Fault::DoesNotStart) {
            r.newProgram = "#!/bin/sh\nexit 127\n";
            r.offer("1.2");
        }
        TMainForm& main = r.showMain(c.language);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
        QTest::mouseClick(r.form().btnStartDownload, Qt::LeftButton);
        ASSERT_TRUE(r.checkEnded());
        ASSERT_TRUE(
            QTest::qWaitFor([&r] { return !r.form().lbDownloadRefused->text().isEmpty(); }, 5'000));
        const auto* holder = r.window().findChild<QLabel*>(c.holder);
        const QLabel* reason = r.form().lbDownloadRefused;
        EXPECT_EQ(reason->text(), holder ? holder->text() : main.text(c.holder));
        EXPECT_FALSE(reason->text().isEmpty());
        EXPECT_TRUE(reason->isVisible());
        EXPECT_FALSE(r.form().lbWaitForRestart->isVisible());
        EXPECT_FALSE(r.form().btnStartDownload->isEnabled());
        QPushButton* close = r.form().btnOK;
        EXPECT_TRUE(close->isVisible());
        EXPECT_EQ(close->text(), main.text("lbTXT_UPDATE_CLOSE"));
        // The whole reason inside the window, apart from its neighbours.
        const QRect line = reason->geometry();
        EXPECT_GE(line.height(), reason->heightForWidth(line.width()));
        EXPECT_TRUE(r.window().rect().contains(line));
        for (const QWidget* neighbour : std::initializer_list<const QWidget*>{
                 r.form().pbUpdate, r.form().cbAllowDownloadQuery, close}) {
            EXPECT_FALSE(line.adjusted(0, -2, 0, 2).intersects(neighbour->geometry()))
                << neighbour->objectName().toStdString();
        }
        EXPECT_TRUE(r.window().rect().contains(close->geometry()));
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(readAll(r.program), r.kRunning);
        EXPECT_FALSE(QFile::exists(r.program + ".new"));
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(r.window().isVisible());
    }
}

// Server text is shown as text: markup in a version is neither rendered nor fetched.
TEST_F(UpdateWindowTest, AVersionWithMarkupIsShownAsPlainText) {
    Rig r;
    r.allowChecks(false);
    const QByteArray version = "1.2<img src='/etc/hostname'><b>x</b>";
    r.offer(version);
    TMainForm& main = r.showMain();
    QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
    const QLabel* shown = r.form().lbNewVersion;
    EXPECT_EQ(shown->text(), QString::fromUtf8(version));
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    QTest::mouseClick(r.form().btnDontDownload, Qt::LeftButton);
    ASSERT_TRUE(r.checkEnded());
}

// A check asked for by hand that finds only old signed information says so, not "up to date".
TEST_F(UpdateWindowTest, StaleInformationIsReportedAsOutOfDate) {
    for (const int language : {-1, 0, 1, 2}) {
        Rig r;
        SCOPED_TRACE(language);
        r.allowChecks(false);
        r.offer("1.2", 45);
        TMainForm& main = r.showMain(language);
        QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
        // And the likely cause: the PC's clock.
        EXPECT_EQ(r.form().lbNoDownloadRequired->text(), main.text("lbTXT_UPDATE_OUT_OF_DATE") +
                                                             u'\n' +
                                                             main.text("lbTXT_UPDATE_CHECK_CLOCK"));
        expectMessageClearOfItsNeighbours(r);
        EXPECT_NE(main.text("lbTXT_UPDATE_OUT_OF_DATE"), main.text("lbTXT_NO_UPDATE_REQUIRED"));
        EXPECT_FALSE(r.form().btnStartDownload->isVisible());
        EXPECT_FALSE(main.text("lbTXT_UPDATE_OUT_OF_DATE").isEmpty());
        QTest::mouseClick(r.form().btnOK, Qt::LeftButton);
        ASSERT_TRUE(r.checkEnded());
        EXPECT_EQ(r.server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
    }
}

// The system message and the update window both keep the focus; open together, the one shown
// last keeps it and the other waits, instead of the two taking it from each other for ever.
TEST_F(UpdateWindowTest, TwoFocusKeepersDoNotFight) {
    Rig r;
    r.allowChecks(false);
    r.offer("1.2");
    TMainForm& main = r.showMain();
    TMessageForm& message = *r.harness.windows.message;
    message.showMessage(QStringLiteral("Biztonsági jelszó elfogadva."));
    ASSERT_TRUE(QTest::qWaitFor([&message] { return message.isActiveWindow(); }, 2'000));
    QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
    r.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isActiveWindow(); }, 2'000));

    // A click on the message window; then the event loop is run a fixed number of rounds and
    // the activation changes counted: a fight changes hands on every round.
    struct Counter final : QObject {
        int changes = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            changes += event->type() == QEvent::ActivationChange ? 1 : 0;
            return false;
        }
    } counter;
    message.installEventFilter(&counter);
    r.window().installEventFilter(&counter);
    message.activateWindow();
    for (int round = 0; round < 200; ++round)
        QCoreApplication::processEvents();
    EXPECT_LE(counter.changes, 6);
    EXPECT_TRUE(r.window().isActiveWindow());
    const int settled = counter.changes;
    for (int round = 0; round < 200; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(counter.changes, settled) << "still changing hands at idle";

    // Once the later window closes, the message that waited takes the focus again.
    QTest::mouseClick(r.form().btnDontDownload, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&message] { return message.isActiveWindow(); }, 2'000));
    message.close();
    ASSERT_TRUE(r.checkEnded());
}

TEST_F(UpdateWindowTest, TheLinkLabelLooksAndActsLikeALink) {
    Rig r;
    r.allowChecks(false);
    r.offer("1.15");
    TMainForm& main = r.showMain();
    QLabel* link = main.ui().lbVersionUpdate;
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    const auto colour = [link] {
        link->ensurePolished();
        return link->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(colour(), LinkLabel::kNormal);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(link, &enter);
    EXPECT_EQ(colour(), QColor(128, 0, 0));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(link, &leave);
    EXPECT_EQ(colour(), QColor(0, 0, 128));
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
    EXPECT_TRUE(r.form().btnOK->isVisible());
    EXPECT_TRUE(r.updater->checkTimerActive());
    r.form().btnOK->click();
    ASSERT_TRUE(r.checkEnded());
}

TEST_F(UpdateWindowTest, TheOfferKeepsTheFocusUntilItIsClosed) {
    Rig r;
    r.allowChecks(true);
    r.offer("1.2");
    TMainForm& main = r.showMain();
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
    r.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isActiveWindow(); }, 2'000));
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&r] { return !r.window().isActiveWindow(); }, 2'000));
    EXPECT_TRUE(QTest::qWaitFor([&r] { return r.window().isActiveWindow(); }, 2'000));
    r.window().close();
    main.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&main] { return main.isActiveWindow(); }, 2'000));
    ASSERT_TRUE(r.checkEnded());
    EXPECT_EQ(r.server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
}

// The reasons are kept in hidden labels, which the text-fit check of the windows passes over.
TEST_F(UpdateWindowTest, EveryRefusalReasonFitsItsLineInEachLanguage) {
    Rig r;
    r.allowChecks(false);
    TMainForm& main = r.showMain();
    const QLabel* line = r.form().lbDownloadRefused;
    for (const int language : {-1, 0, 1, 2}) {
        main.spbLangClick(language);
        for (const char* holder : {"lbTXT_DOWNLOAD_FAILED", "lbTXT_UPDATE_UNSIGNED",
                                   "lbTXT_UPDATE_BAD_SIGNATURE", "lbTXT_UPDATE_NOT_REPLACED"}) {
            const auto* label = r.window().findChild<QLabel*>(holder);
            ASSERT_TRUE(label) << holder;
            EXPECT_FALSE(label->text().isEmpty());
            EXPECT_LE(line->fontMetrics().horizontalAdvance(label->text()), line->width())
                << language << " " << label->text().toStdString();
        }
    }
}

// A check by hand that gets nothing usable says so; a statement dated ahead of the PC's clock
// says the clock may be wrong; a program of the package manager is sent there, no download.
TEST_F(UpdateWindowTest, WhatAHandCheckFindsIsSaidInTheWindow) {
    enum class Finding { NoAnswer, FromTheFuture, Managed };
    const struct {
        int language;
        Finding finding;
        const char* first;
        const char* second; // the next line, if any
        const char* shownVersion;
    } cases[] = {
        {0, Finding::NoAnswer, "lbTXT_UPDATE_NO_ANSWER", nullptr, "-"},
        {-1, Finding::NoAnswer, "lbTXT_UPDATE_NO_ANSWER", nullptr, "-"},
        {0, Finding::FromTheFuture, "lbTXT_UPDATE_FROM_FUTURE", "lbTXT_UPDATE_CHECK_CLOCK", "-"},
        {2, Finding::FromTheFuture, "lbTXT_UPDATE_FROM_FUTURE", "lbTXT_UPDATE_CHECK_CLOCK", "-"},
        {0, Finding::Managed, "lbTXT_UPDATE_BY_PACKAGE_MANAGER", nullptr, "1.2"},
        {1, Finding::Managed, "lbTXT_UPDATE_BY_PACKAGE_MANAGER", nullptr, "1.2"},
    };
    for (const auto& c : cases) {
        Rig r;
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.language).arg(c.first).toStdString());
        r.allowChecks(false);
        if (c.finding == Finding::NoAnswer)
            r.server.set("updates.ini", UpdateServer::Answer{404, "gone", {}, {}});
        else
            r.offer("1.2", c.finding == Finding::FromTheFuture ? -400 : 1);
        r.managed = c.finding == Finding::Managed;
        TMainForm& main = r.showMain(c.language);
        QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
        QString expected = main.text(c.first);
        if (c.second)
            expected += u'\n' + main.text(c.second);
        EXPECT_FALSE(main.text(c.first).isEmpty());
        EXPECT_EQ(r.form().lbNoDownloadRequired->text(), expected);
        EXPECT_EQ(r.form().lbNewVersion->text(), QString::fromLatin1(c.shownVersion));
        EXPECT_FALSE(r.form().btnStartDownload->isVisible());
        expectMessageClearOfItsNeighbours(r);
        QTest::mouseClick(r.form().btnOK, Qt::LeftButton);
        EXPECT_FALSE(r.window().isVisible());
        ASSERT_TRUE(r.checkEnded());
        EXPECT_EQ(r.server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
    }
}

// A long version text is shown whole: the window grows to the right for it.
TEST_F(UpdateWindowTest, ALongVersionTextIsNotCutAtTheWindowsEdge) {
    for (const bool newer : {true, false}) {
        Rig r;
        SCOPED_TRACE(newer);
        r.allowChecks(false);
        const QByteArray version =
            newer ? "1.2-release-candidate-2026-12-18-nightly" : "1.100-release-candidate-2026";
        r.offer(version);
        TMainForm& main = r.showMain(0);
        QTest::mouseClick(main.ui().lbVersionUpdate, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&r] { return r.window().isVisible(); }, 10'000));
        const QLabel* shown = r.form().lbNewVersion;
        EXPECT_EQ(shown->text(), QString::fromLatin1(version));
        EXPECT_GE(shown->width(), shown->fontMetrics().horizontalAdvance(shown->text()));
        EXPECT_TRUE(r.window().rect().contains(shown->geometry()));
        EXPECT_GT(r.window().width(), 479);
        if (!newer)
            expectMessageClearOfItsNeighbours(r);
        r.window().close();
        ASSERT_TRUE(r.checkEnded());
    }
}

} // namespace
