// What the main window tells the user about what happened: the status line after every action
// and link change, the controls that cannot work without a module, the password windows'
// explanations, the question about unsaved editor changes, the memo lines and the file
// dialogs. Driven with mouse clicks and keys against the emulated module on a virtual clock.

#include "EmulatedMainWindow.h"

#include <CommandCatalogue.h>
#include <MemoWidget.h>
#include <PasswordWindows.h>
#include <SecondaryWindows.h>
#include <StatusLine.h>
#include <TEventList.h>
#include <TFormParameterDiff.h>
#include <TTextContainer.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

const QColor kRed(255, 0, 0);

// Brings the page that holds `widget` to the front by clicking its tabs, outermost first.
void showPageOf(QWidget* widget) {
    std::vector<std::pair<QTabWidget*, int>> path;
    for (QWidget* w = widget; w && w->parentWidget(); w = w->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs)
            path.emplace_back(tabs, tabs->indexOf(w));
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        QTabBar* bar = it->first->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(it->second).center());
    }
}

// The line ends with `format` filled with `action` and some number of seconds.
bool saysWithSeconds(const QString& line, const QString& format, const QString& action) {
    const QString placeholder = QStringLiteral("SECONDSHERE");
    QString pattern = QRegularExpression::escape(format.arg(action, placeholder));
    pattern.replace(placeholder, QStringLiteral("\\d+"));
    return QRegularExpression(pattern + u'$').match(line).hasMatch();
}

void click(QWidget* button) {
    showPageOf(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The main window with an identified emulated module.
struct FeedbackWindow : test::EmulatedMainWindow {
    explicit FeedbackWindow(const QByteArray& password = test::configuredPassword())
        : test::EmulatedMainWindow(test::quietModule(password, 10)) {
        main->show();
        scheduler.advance(6000);
    }
    QString status() { return ui().MainStatusPanel->text(); }
    QString text(const char* id) { return main->text(id); }
    bool identified() { return !ui().spbReadModule->isHidden(); }

    // Answers the next modal message box with `button`, noting its text.
    std::unique_ptr<Timer> answerNextBox(QMessageBox::StandardButton button, QString& seenText) {
        auto timer = scheduler.createTimer(
            10,
            [button, &seenText] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box || !box->isVisible())
                        continue;
                    seenText = box->text();
                    if (QAbstractButton* b = box->button(button))
                        QTest::mouseClick(b, Qt::LeftButton);
                }
            },
            true);
        timer->start();
        return timer;
    }

    // The memo's lines without their time stamps.
    static QStringList lines(QPlainTextEdit* memo) {
        QStringList out;
        for (QString line : memo->toPlainText().split(u'\n')) {
            if (line.size() > 11 && line[2] == u':' && line[5] == u':')
                line = line.mid(11);
            out << line.trimmed();
        }
        return out;
    }
};

// Why a transfer ended, told from the link as it stands afterwards, and what the link's
// picture means in each mode.
TEST(StatusFeedbackTest, ReasonsAndLinkStatesFollowTheLink) {
    using Outcome = ModuleTransfer::Outcome;
    const LinkFacts usbUp{false, true, false};
    const LinkFacts usbGone{false, false, false};
    const LinkFacts relayUp{true, false, true};
    const LinkFacts relayGone{true, false, false};
    struct Case {
        TransferKind kind;
        Outcome outcome;
        LinkFacts link;
        const char* id;
        const char* reason; // the second argument's catalogue text, if any
    };
    const Case cases[] = {
        {TransferKind::Read, Outcome::Failed, usbUp, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_NO_ANSWER"},
        {TransferKind::Read, Outcome::Failed, usbGone, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_MODULE_REMOVED"},
        {TransferKind::Write, Outcome::NoConnection, relayGone, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_SESSION_LOST"},
        {TransferKind::Compare, Outcome::Failed, relayUp, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_NO_ANSWER"},
        {TransferKind::Write, Outcome::NoLink, usbGone, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_NO_LINK"},
        {TransferKind::Write, Outcome::NoData, usbUp, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_NO_DATA"},
        {TransferKind::Compare, Outcome::Mismatch, usbUp, "lbTXT_STATUS_FAILED",
         "lbTXT_REASON_MISMATCH"},
        {TransferKind::Read, Outcome::Declined, usbUp, "lbTXT_STATUS_STOPPED", nullptr},
        {TransferKind::Write, Outcome::Stopped, relayUp, "lbTXT_STATUS_STOPPED", nullptr},
        {TransferKind::Write, Outcome::Done, usbUp, "lbTXT_STATUS_WRITE_DONE", nullptr},
    };
    for (const Case& c : cases) {
        const StatusMessage m = transferStatus(c.kind, c.outcome, c.link, 2400);
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(m.id, c.id);
        if (c.reason) {
            ASSERT_EQ(m.arguments.size(), 2);
            EXPECT_STREQ(m.arguments[1].id, c.reason);
        }
    }
    EXPECT_EQ(
        transferStatus(TransferKind::Read, Outcome::Done, usbUp, 2400).arguments.value(1).literal,
        QStringLiteral("2"));

    struct LinkCase {
        int picture;
        LinkFacts link;
        const char* id;
    };
    const LinkCase links[] = {
        {ConnectionView::IconNone, usbGone, "lbTXT_STATUS_NO_MODULE"},
        {ConnectionView::IconSearching, usbUp, "lbTXT_IDENTIFICATION"},
        {ConnectionView::IconNone, relayGone, "lbTXT_STATUS_NO_SERVER"},
        {ConnectionView::IconSearching, relayGone, "lbTXT_CONNECTING_TO_SERVER"},
        {ConnectionView::IconNone, relayUp, "lbTXT_NOT_RESPONDING_ONLY"},
        {ConnectionView::IconOk, relayUp, "lbTXT_STATUS_MODULE_CONNECTED"},
    };
    for (const LinkCase& l : links)
        EXPECT_STREQ(linkStatus(l.picture, l.link, QStringLiteral("GPRS Zalvo3")).id, l.id);
}

// Read, write and compare each end with a line that says how, in the language of the moment;
// a differing compare names the count and the open list, and the next action clears its bar.
TEST(StatusFeedbackTest, StatusLineTellsHowEachActionEnded) {
    FeedbackWindow w;
    ASSERT_TRUE(w.identified());
    EXPECT_EQ(w.status(), w.text("lbTXT_STATUS_MODULE_CONNECTED").arg(w.ui().lbVersion->text()));

    const QString read = w.text("lbTXT_ACTION_READ");
    click(w.ui().spbReadModule);
    EXPECT_TRUE(saysWithSeconds(w.status(), w.text("lbTXT_STATUS_DONE"), read))
        << w.status().toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  ")).match(w.status()).hasMatch())
        << "stamped with the time it ended";

    click(w.ui().spbWriteModule);
    EXPECT_TRUE(saysWithSeconds(w.status(), w.text("lbTXT_STATUS_WRITE_DONE"),
                                w.text("lbTXT_ACTION_WRITE")))
        << "after a write the compare is suggested: " << w.status().toStdString();

    const QString compare = w.text("lbTXT_ACTION_COMPARE");
    click(w.ui().spbCompareData);
    EXPECT_TRUE(saysWithSeconds(w.status(), w.text("lbTXT_STATUS_COMPARE_SAME"), compare))
        << w.status().toStdString();

    // Two parameters changed: the bar turns red and the line says why.
    w.ui().seZonaBeKesl1->setValue(w.ui().seZonaBeKesl1->value() + 1);
    w.ui().seZonaBeKesl2->setValue(w.ui().seZonaBeKesl2->value() + 1);
    click(w.ui().spbCompareData);
    ASSERT_NE(w.main->parameterDiffWindow(), nullptr);
    EXPECT_TRUE(w.main->parameterDiffWindow()->isVisible());
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_TRUE(w.status().endsWith(
        w.text("lbTXT_STATUS_COMPARE_DIFFERENT").arg(compare, QStringLiteral("2"))))
        << w.status().toStdString();

    // The next action: the relay; its line replaces the compare's and the red bar goes.
    click(w.ui().btREL1Start);
    EXPECT_TRUE(w.status().endsWith(w.text("lbTXT_STATUS_RELAY_ON").arg(QStringLiteral("1"))))
        << w.status().toStdString();
    EXPECT_EQ(w.ui().Progress->value(), 0);
    EXPECT_NE(w.progressColour(), kRed);

    // The same message in another language.
    QTest::mouseClick(w.ui().spbENG, Qt::LeftButton);
    EXPECT_TRUE(w.status().endsWith(QStringLiteral("RELAY 1: switch-on sent to the module.")))
        << w.status().toStdString();

    click(w.ui().btREL2Stop);
    EXPECT_TRUE(w.status().endsWith(QStringLiteral("RELAY 2: switch-off sent to the module.")));
    click(w.ui().btStopAlarm);
    EXPECT_TRUE(w.status().endsWith(QStringLiteral("Stop alarm sent to the module.")));
    click(w.ui().btTestNow);
    EXPECT_TRUE(w.status().endsWith(QStringLiteral("Test report request sent to the module.")));
    w.scheduler.advance(100);
    EXPECT_EQ(w.module().testReports(), 1);
}

// In a window too narrow for it, the line ends in an ellipsis and its whole text is the tip;
// with room again it shows whole.
TEST(StatusFeedbackTest, StatusLineTooLongForItsPanelIsShortenedWithItsWholeTextAsTip) {
    FeedbackWindow w;
    ASSERT_TRUE(w.identified());
    click(w.ui().btTestNow);
    const QSize size = w.main->size();
    w.main->resize(w.main->minimumWidth(), size.height());
    QApplication::processEvents();
    QLabel* panel = w.ui().MainStatusPanel;
    // A file error naming a file whose name alone is wider than the panel at this width.
    QString name = QStringLiteral("report");
    while (panel->fontMetrics().horizontalAdvance(name) <= panel->contentsRect().width())
        name += QStringLiteral("-report");
    w.main->statusLine().showResult({"lbTXT_STATUS_FILE_ERROR", {StatusArgument::value(name)}});
    const QString whole = w.main->statusLine().text();
    ASSERT_TRUE(whole.endsWith(name));
    EXPECT_TRUE(w.status().endsWith(QChar(0x2026))) << w.status().toStdString();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(w.status()), panel->contentsRect().width());
    EXPECT_EQ(panel->toolTip(), whole);
    // Room again: the window as wide as the whole line needs.
    const int wider = panel->fontMetrics().horizontalAdvance(whole) - panel->contentsRect().width();
    w.main->resize(std::max(size.width(), w.main->width() + wider + 40), size.height());
    QApplication::processEvents();
    EXPECT_EQ(w.status(), whole);
    EXPECT_TRUE(panel->toolTip().isEmpty());
}

// A transfer that ends early says why: stopped by the user, no answer, the module unplugged.
TEST(StatusFeedbackTest, StatusLineTellsWhyATransferFailed) {
    FeedbackWindow w;
    ASSERT_TRUE(w.identified());
    const QString read = w.text("lbTXT_ACTION_READ");
    const auto failed = [&](const char* reason) {
        return w.text("lbTXT_STATUS_FAILED").arg(read, w.text(reason));
    };

    // Stop while the read waits for a block.
    w.driver.line().setSilent(true);
    auto stop = w.scheduler.createTimer(
        2000, [&] { QTest::mouseClick(w.ui().btnSTOP, Qt::LeftButton); }, true);
    stop->start();
    click(w.ui().spbReadModule);
    EXPECT_TRUE(w.status().endsWith(w.text("lbTXT_STATUS_STOPPED").arg(read)))
        << w.status().toStdString();

    // The module says nothing at all.
    click(w.ui().spbReadModule);
    EXPECT_TRUE(w.status().endsWith(failed("lbTXT_REASON_NO_ANSWER"))) << w.status().toStdString();
    w.driver.line().setSilent(false);

    // The cable is pulled in the middle of the read; the device watcher reports it.
    auto removed = w.scheduler.createTimer(
        1, [&] { w.main->connection().deviceRemoved(true); }, true);
    w.main->transfer().setBlockObserver([&](int block) {
        if (block == 5) {
            w.driver.unplug();
            removed->start();
        }
    });
    click(w.ui().spbReadModule);
    w.main->transfer().setBlockObserver({});
    EXPECT_TRUE(w.status().endsWith(failed("lbTXT_REASON_MODULE_REMOVED")))
        << w.status().toStdString();
    EXPECT_EQ(w.progressColour(), kRed);
}

// The link's state: nothing found while searching, the server not connected in IP mode; the
// module's direct commands cannot be pressed without a module.
TEST(StatusFeedbackTest, WithoutAModuleTheLineSaysSoAndTheCommandsAreDisabled) {
    FeedbackWindow w;
    ASSERT_TRUE(w.identified());
    QWidget* const commands[] = {w.ui().btREL1Start, w.ui().btREL1Stop,  w.ui().btREL2Start,
                                 w.ui().btREL2Stop,  w.ui().btStopAlarm, w.ui().btRefresh,
                                 w.ui().btTestNow};
    for (QWidget* c : commands)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();

    w.driver.unplug();
    w.main->connection().deviceRemoved(true); // what the device watcher reports
    w.scheduler.advance(3000);
    EXPECT_EQ(w.status(), w.text("lbTXT_STATUS_NO_MODULE"));
    EXPECT_EQ(w.status(), QStringLiteral("Nem található modul. Csatlakoztassa a modult, vagy "
                                         "válassza az IP módot."));
    for (QWidget* c : commands)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    // A disabled button sends nothing.
    click(w.ui().btREL1Start);
    EXPECT_FALSE(w.module().state().relay1);

    click(w.ui().rbIPmode);
    EXPECT_EQ(w.status(), w.text("lbTXT_STATUS_NO_SERVER"));
    QTest::mouseClick(w.ui().spbENG, Qt::LeftButton);
    EXPECT_EQ(w.status(), QStringLiteral("Not connected to the server."));

    click(w.ui().rbUSB);
    EXPECT_EQ(w.status(), QStringLiteral("No module found. Plug the module in or choose IP mode."));
    w.driver.replug();
    w.main->connection().deviceArrived();
    w.scheduler.advance(6000);
    ASSERT_TRUE(w.identified());
    EXPECT_TRUE(w.status().startsWith(QStringLiteral("Module connected: ")));
    for (QWidget* c : commands)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
}

// A refused password brings the prompt back empty, with a line that says it was refused.
TEST(StatusFeedbackTest, RefusedPasswordIsSaidInThePrompt) {
    FeedbackWindow w(QByteArrayLiteral("4321"));
    TPWForm& entry = *w.windows.passwordEntry;
    ASSERT_TRUE(entry.isVisible()) << "the factory password was refused";
    auto* refused = entry.findChild<QLabel*>(QStringLiteral("lbPWRefused"));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->isVisible()) << "nothing typed yet, nothing refused";

    QTest::keyClicks(entry.ui().PasswordIN, QStringLiteral("1111"));
    QTest::mouseClick(entry.ui().Button1, Qt::LeftButton);
    EXPECT_FALSE(entry.isVisible());
    w.scheduler.advance(3000);
    ASSERT_TRUE(entry.isVisible()) << "the module refused 1111";
    EXPECT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->text(), w.text("lbTXT_PW_REFUSED"));
    EXPECT_TRUE(entry.ui().PasswordIN->text().isEmpty()) << "not the refused password's stars";
    EXPECT_GE(refused->geometry().top(), entry.ui().PasswordIN->geometry().bottom())
        << "under the field";

    QTest::keyClicks(entry.ui().PasswordIN, QStringLiteral("4321"));
    QTest::keyClick(entry.ui().PasswordIN, Qt::Key_Return);
    w.scheduler.advance(3000);
    EXPECT_TRUE(w.module().isLoggedIn());
    EXPECT_FALSE(entry.isVisible());
}

// The change window says why its "OK" cannot be pressed.
TEST(StatusFeedbackTest, PasswordChangeSaysWhyOkIsDisabled) {
    FeedbackWindow w;
    w.scheduler.advance(4000); // the module accepts the password: the change button appears
    ASSERT_FALSE(w.ui().spbChangePW->isHidden());
    click(w.ui().spbChangePW);
    TNewPW& change = *w.windows.newPassword;
    ASSERT_TRUE(change.isVisible());
    auto& c = change.ui();
    auto* why = change.findChild<QLabel*>(QStringLiteral("lbNewPWRefusal"));
    ASSERT_NE(why, nullptr);

    const auto expectRefusal = [&](const char* id) {
        EXPECT_FALSE(c.btNewPW->isEnabled()) << id;
        EXPECT_TRUE(why->isVisible()) << id;
        EXPECT_EQ(why->text(), w.text(id));
        EXPECT_EQ(c.btNewPW->toolTip(), w.text(id));
    };
    expectRefusal("lbTXT_NEW_PW_OLD_EMPTY");
    QTest::keyClicks(c.edOldpw, QStringLiteral("1234"));
    expectRefusal("lbTXT_NEW_PW_EMPTY");
    QTest::keyClicks(c.PasswordChange1, QStringLiteral("5678"));
    QTest::keyClicks(c.PasswordChange, QStringLiteral("5679"));
    expectRefusal("lbTXT_NEW_PW_DIFFER");
    QTest::keyClick(c.PasswordChange, Qt::Key_Backspace);
    QTest::keyClicks(c.PasswordChange, QStringLiteral("8"));
    EXPECT_TRUE(c.btNewPW->isEnabled());
    EXPECT_FALSE(why->isVisible());
    EXPECT_TRUE(c.btNewPW->toolTip().isEmpty());
    // A ninth digit is shown and refused in words, not swallowed.
    QTest::keyClicks(c.PasswordChange1, QStringLiteral("12345"));
    QTest::keyClicks(c.PasswordChange, QStringLiteral("12345"));
    EXPECT_EQ(c.PasswordChange1->text(), QStringLiteral("567812345"));
    expectRefusal("lbTXT_NEW_PW_TOO_LONG");
}

// Closing the program with editor changes neither written nor saved asks first; Cancel keeps
// the window, Discard closes it. Opening another file asks the same.
TEST(StatusFeedbackTest, UnsavedEditorChangesAreAskedAboutOnCloseAndOpen) {
    FeedbackWindow w;
    ASSERT_TRUE(w.identified());
    click(w.ui().spbReadModule); // the editor holds the module's parameters
    w.ui().seZonaBeKesl1->setFocus();
    showPageOf(w.ui().seZonaBeKesl1);
    QTest::keyClick(w.ui().seZonaBeKesl1, Qt::Key_Up);

    QString asked;
    {
        // Opening a file: Cancel, and no file dialog comes.
        const auto answer = w.answerNextBox(QMessageBox::Cancel, asked);
        bool dialogShown = false;
        auto watch = w.scheduler.createTimer(20, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
                    dialogShown = true;
                    d->reject();
                }
            }
        });
        watch->start();
        click(w.ui().spbOpen);
        EXPECT_EQ(asked, w.text("lbTXT_UNSAVED_CHANGES"));
        EXPECT_FALSE(dialogShown);
    }
    {
        asked.clear();
        const auto answer = w.answerNextBox(QMessageBox::Cancel, asked);
        w.main->close();
        EXPECT_EQ(asked, w.text("lbTXT_UNSAVED_CHANGES"));
        EXPECT_TRUE(w.main->isVisible()) << "Cancel keeps the program open";
    }
    {
        // Written to the module: nothing to ask about.
        click(w.ui().spbWriteModule);
        asked.clear();
        const auto answer = w.answerNextBox(QMessageBox::Cancel, asked);
        QTest::keyClick(w.ui().seZonaBeKesl1, Qt::Key_Up);
        QTest::keyClick(w.ui().seZonaBeKesl1, Qt::Key_Down);
        w.main->close();
        EXPECT_TRUE(asked.isEmpty()) << "the same values as written";
        EXPECT_FALSE(w.main->isVisible());
    }
}

TEST(StatusFeedbackTest, DiscardClosesWithChanges) {
    FeedbackWindow w;
    showPageOf(w.ui().seZonaBeKesl1);
    QTest::keyClick(w.ui().seZonaBeKesl1, Qt::Key_Up);
    QString asked;
    const auto answer = w.answerNextBox(QMessageBox::Discard, asked);
    w.main->close();
    EXPECT_EQ(asked, w.text("lbTXT_UNSAVED_CHANGES"));
    EXPECT_FALSE(w.main->isVisible());
}

// Two texts of the module are two lines, also in the state memo; a longer text in several
// blocks stays one line. The relay link's lines come from the catalogue.
TEST(StatusFeedbackTest, ModuleTextsStandOnLinesOfTheirOwn) {
    FeedbackWindow w;
    click(w.ui().btDetails); // the details memos take text while the window is shown
    w.module().sendText(cmd::LongState, QByteArrayLiteral("GSM OK"));
    w.scheduler.advance(300);
    click(w.ui().btStopAlarm); // the module answers "ALARM STOP"
    w.scheduler.advance(300);
    w.module().sendText(cmd::LongComment, QByteArrayLiteral("A text that spans three blocks"));
    w.scheduler.advance(1000);
    const QStringList state = FeedbackWindow::lines(w.ui().MemoState);
    EXPECT_TRUE(state.contains(QStringLiteral("GSM OK"))) << state.join(u'|').toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("ALARM STOP"))) << state.join(u'|').toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("A text that spans three blocks")))
        << state.join(u'|').toStdString();
    const QStringList comments = FeedbackWindow::lines(w.windows.details->ui().Memo3);
    EXPECT_TRUE(comments.contains(QStringLiteral("ALARM STOP")))
        << comments.join(u'|').toStdString();
}

// The file dialogs start in the documents folder, then where a file was last chosen; the name
// field is empty; the event list export says what it exports.
TEST(StatusFeedbackTest, FileDialogsStartInTheLastFolderWithAnEmptyName) {
    // A home of its own, with a documents folder.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    QDir(home.path()).mkdir(QStringLiteral("Documents"));
    struct Restore {
        QByteArray home, config;
        ~Restore() {
            qputenv("HOME", home);
            if (!config.isEmpty())
                qputenv("XDG_CONFIG_HOME", config);
        }
    } restore{oldHome, oldConfig};

    FeedbackWindow w;
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("site.GZD"));
    struct Seen {
        QString directory;
        QString name;
        QString title;
    } seen;
    QString chooseFile; // when set, the dialog takes it; else it is cancelled
    auto watch = w.scheduler.createTimer(20, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(top);
            if (!d || !d->isVisible())
                continue;
            seen.directory = d->directory().absolutePath();
            seen.title = d->windowTitle();
            if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                seen.name = edit->text();
            if (chooseFile.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(chooseFile);
                QMetaObject::invokeMethod(d, "accept");
                chooseFile.clear();
            }
        }
    });
    watch->start();

    click(w.ui().spbOpen);
    EXPECT_NE(seen.directory, QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_NE(seen.directory, QDir::current().absolutePath());
    EXPECT_EQ(seen.directory, QDir(home.filePath(QStringLiteral("Documents"))).absolutePath());
    EXPECT_TRUE(seen.name.isEmpty());

    chooseFile = file;
    click(w.ui().spbSave);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(
        w.status().endsWith(w.text("lbTXT_STATUS_FILE_SAVED").arg(QDir::toNativeSeparators(file))))
        << w.status().toStdString();
    click(w.ui().spbOpen);
    EXPECT_EQ(seen.directory, QDir(elsewhere.path()).absolutePath());
    EXPECT_TRUE(seen.name.isEmpty());

    click(w.ui().btLongEventList);
    TEventList* list = w.main->events().eventList();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->ui().btListExport, Qt::LeftButton);
    w.scheduler.advance(100);
    EXPECT_EQ(seen.title, w.text("lbTXT_EXPORT_EVENT_LIST"));
    EXPECT_EQ(seen.directory, QDir(elsewhere.path()).absolutePath());
    EXPECT_TRUE(seen.name.isEmpty());
}

// The Romanian window shows ș and ț with the comma below, as the event meanings and Qt's
// dialogs do, though the language file holds the cedilla forms.
TEST(StatusFeedbackTest, RomanianUsesOneFormOfSAndT) {
    FeedbackWindow w;
    QTest::mouseClick(w.ui().spbRO, Qt::LeftButton);
    QStringList cedilla;
    for (QWidget* window :
         {static_cast<QWidget*>(w.main.get()), static_cast<QWidget*>(w.windows.texts.get())}) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().contains(QRegularExpression(QStringLiteral("[şţŞŢ]"))))
                cedilla << label->objectName();
        }
    }
    EXPECT_TRUE(cedilla.isEmpty()) << cedilla.join(u' ').toStdString();
    EXPECT_EQ(w.text("lbTXT_DIFF_EDITOR_VALUE"), QStringLiteral("Valoare editor / fișier"));
}

} // namespace
