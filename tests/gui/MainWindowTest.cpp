/*
 * Runs the main window through its life in a temporary folder: creation, first show, language
 * switching, memo output, close and destruction. Each test prepares files or arguments first, then
 * creates the window through the harness and shows it, because settings and language files take
 * effect on that path. Closing removes the temporary files and stops the queue, while the settings
 * file is written only when the window is destroyed, so tests that read it back reset the
 * harness's window first. Queued memo text appears only when the test advances the harness's
 * scheduler. The last test checks the saved log's layout without any window.
 */
#include "GuiTestSupport.h"
#include "SaveDialogDriver.h"

#include <AdapterAddress.h>
#include <CommunicationLog.h>
#include <IniFile.h>
#include <ServerPasswordCodec.h>
#include <TWelcomeForm.h>
#include <Windows1250.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a test that must
// tell them apart has to check existence separately.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opened without text translation, so the CRLF line ends in the tests' strings reach the disk
// unchanged. A short write counts as failure.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Keeps the order of its input. Comparing the result with the full list therefore proves that
// every file is there, and comparing it with an empty list proves that none is.
QStringList existing(const QStringList& paths) {
    QStringList found;
    for (const QString& path : paths) {
        if (QFile::exists(path))
            found << path;
    }
    return found;
}

// Uses the default configuration and this machine's adapter address, so a password encoded here
// can be read by the program under test on the same machine.
ServerPasswordCodec programCodec() {
    return ServerPasswordCodec::fromConfiguration(Configuration::defaults(), readAdapterAddress());
}

// The harness exists from the start, but its main window does not until a test calls create. The
// folder is declared first because the harness needs its path and must be gone before the folder
// is removed.
class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};

    QString settingsPath() const { return harness.context.settingsPath; }
    // Goes through the main window, so it may be called only after create and before the harness's
    // window is reset.
    QStringList temporaryFiles() const { return harness.main->temporaryFiles().all(); }
};

TEST_F(MainWindowTest, FirstStartInAnEmptyFolder) {
    TMainForm& main = harness.create();
    EXPECT_TRUE(main.firstShowPending());
    EXPECT_TRUE(main.messageQueue().isRunning()) << "started at creation";
    // Taken as a copy before the first show, so the same paths can be checked before writing,
    // after writing and after close.
    const QStringList temporary = temporaryFiles();
    // Fatal, because the entries are indexed further down.
    ASSERT_EQ(temporary.size(), 4);
    EXPECT_EQ(existing(temporary), QStringList()) << "nothing written before the first show";

    main.show();
    EXPECT_FALSE(main.firstShowPending());
    EXPECT_EQ(existing(temporary), temporary);
    EXPECT_TRUE(temporary.contains(dir.filePath("GPRS_Zalvo_v1.15_EN_TMP.lng")));
    EXPECT_TRUE(temporary.contains(dir.filePath("GPRS_Zalvo_v1.15_SK_TMP.lng")));
    EXPECT_TRUE(temporary.contains(dir.filePath("GPRS_Zalvo_v1.15_RO_TMP.lng")));
    EXPECT_TRUE(temporary.contains(dir.filePath("Zalvo3Skin.qss")));
    // The first three paths follow the order of the language resources; the fourth is the skin and
    // is not compared by content.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readAll(temporary[i]), resourceBytes(kLanguageResources[i])) << i;
    EXPECT_EQ(main.languages().entry(0), "ENG=" + dir.filePath("GPRS_Zalvo_v1.15_EN_TMP.lng"));
    EXPECT_EQ(main.languages().entry(1), "SK=" + dir.filePath("GPRS_Zalvo_v1.15_SK_TMP.lng"));
    EXPECT_EQ(main.languages().entry(2), "RO=" + dir.filePath("GPRS_Zalvo_v1.15_RO_TMP.lng"));
    // With -1 no language file is active, and the settings written at the end then name HUN.
    EXPECT_EQ(main.languages().activeLanguage(), -1);
    EXPECT_TRUE(main.skin().isActive());
    EXPECT_EQ(main.ui().edServerIP->text(), "");
    EXPECT_EQ(main.ui().edPWD->text(), "");
    EXPECT_FALSE(main.ui().cbSavePWD->isChecked());
    EXPECT_TRUE(harness.windows.update->ui().cbAllowDownloadQuery->isChecked());

    main.close();
    EXPECT_EQ(existing(temporary), QStringList()) << "deleted at close";
    EXPECT_FALSE(main.messageQueue().isRunning());
    EXPECT_FALSE(main.skin().isActive());

    harness.main.reset(); // the settings are written when the window is destroyed
    // Comparing the whole file also fixes the order of sections and the line ends. PWD is written
    // even when empty, whereas there is no IP or ID line.
    EXPECT_EQ(readAll(settingsPath()), QByteArray("[GPRS]\r\n"
                                                  "PWD=\r\n"
                                                  "PWD_STORE=False\r\n"
                                                  "\r\n"
                                                  "[LANGUAGE]\r\n"
                                                  "LNG_CODE=HUN\r\n"
                                                  "\r\n"
                                                  "[VERSION_CHECK]\r\n"
                                                  "ALLOWED=True\r\n"));
}

TEST_F(MainWindowTest, StoredSettingsAreShownAndWrittenBack) {
    const ServerPasswordCodec codec = programCodec();
    // Encoded with lower-case letters on purpose: the checks below expect "89AB-CDEF", which shows
    // that the program turns the password to upper case after decoding it.
    const QString stored = codec.encode("0123-4567-89ab-cdef-0123");
    ASSERT_EQ(stored.size(), 64);
    // The sections stand in another order than in a newly written file, and NOTE is an extra key.
    // Both must survive the rewrite, so the program has to update the file rather than produce it
    // anew.
    ASSERT_TRUE(writeAll(settingsPath(), "[VERSION_CHECK]\r\nALLOWED=False\r\n\r\n"
                                         "[GPRS]\r\nIP=10.20.30.40\r\nID=A1B2\r\nPWD=" +
                                             stored.toLatin1() +
                                             "\r\nPWD_STORE=True\r\nNOTE=kept\r\n\r\n"
                                             "[LANGUAGE]\r\nLNG_CODE=ENG\r\n"));
    TMainForm& main = harness.create();
    main.show();
    // LNG_CODE=ENG selects entry 0 of the language list.
    EXPECT_EQ(main.languages().activeLanguage(), 0);
    EXPECT_EQ(main.text("lbTXT_NO_CONNECTION"), "No connection!");
    EXPECT_EQ(main.ui().edServerIP->text(), "10.20.30.40");
    EXPECT_EQ(main.ui().edSerialNr->text(), "A1B2");
    EXPECT_EQ(main.ui().edPWD->text(), "0123-4567-89AB-CDEF-0123");
    EXPECT_EQ(main.confirmedServerPassword(), "0123-4567-89AB-CDEF-0123");
    EXPECT_TRUE(main.ui().cbSavePWD->isChecked());
    EXPECT_FALSE(harness.windows.update->ui().cbAllowDownloadQuery->isChecked());

    // Entry 2 is the Romanian file, so the code written back changes from ENG to RO.
    main.spbLangClick(2);
    main.ui().edServerIP->clear(); // an emptied field keeps the file's value
    main.close();
    harness.main.reset();

    const IniFile ini = IniFile::load(settingsPath());
    EXPECT_EQ(ini.value("GPRS", "IP"), "10.20.30.40");
    EXPECT_EQ(ini.value("GPRS", "ID"), "A1B2");
    // Decoded before comparing, which shows that the upper-case form was stored in place of the
    // lower-case one written above.
    EXPECT_EQ(codec.decode(ini.value("GPRS", "PWD", "")), "0123-4567-89AB-CDEF-0123");
    EXPECT_EQ(ini.value("GPRS", "PWD_STORE"), "True");
    EXPECT_EQ(ini.value("GPRS", "NOTE"), "kept");
    EXPECT_EQ(ini.value("LANGUAGE", "LNG_CODE"), "RO");
    EXPECT_EQ(ini.value("VERSION_CHECK", "ALLOWED"), "False");
    EXPECT_TRUE(readAll(settingsPath()).startsWith("[VERSION_CHECK]\r\n")) << "order kept";
}

TEST_F(MainWindowTest, PasswordFromAnotherPcIsNotShown) {
    // The address has to differ from this machine's, or the password would be readable after all.
    // If the machine happens to have the address ending in 01, the one ending in 02 is used.
    const ServerPasswordCodec elsewhere = ServerPasswordCodec::fromConfiguration(
        Configuration::defaults(),
        readAdapterAddress() == "02-00-00-00-00-01" ? "02-00-00-00-00-02" : "02-00-00-00-00-01");
    ASSERT_TRUE(writeAll(
        settingsPath(), "[GPRS]\r\nPWD=" + elsewhere.encode("0123-4567-89ab-cdef-0123").toLatin1() +
                            "\r\nPWD_STORE=True\r\n"));
    TMainForm& main = harness.create();
    main.show();
    // PWD_STORE is True in the file, so the fields stay empty because of the foreign password and
    // not because storing was switched off.
    EXPECT_EQ(main.ui().edPWD->text(), "");
    EXPECT_EQ(main.confirmedServerPassword(), "");
}

TEST_F(MainWindowTest, UserEnglishFileReplacesTheBuiltInOne) {
    const QString mine = dir.filePath("my.lng");
    const QByteArray myBytes = "[MainForm]\r\n"
                               "tsKapcsolat.Caption=\"My Connection\"\r\n"
                               "cmbCLIP1.Items=\"x,y,z\"\r\n"
                               "\r\n"
                               "[TextContainer]\r\n"
                               "lbTXT_NO_CONNECTION.Caption=\"Offline\"\r\n";
    ASSERT_TRUE(writeAll(mine, myBytes));
    TMainForm& main = harness.create();
    // A selection of the parameter editor that a switch must keep.
    auto* clip = new QComboBox(main.ui().tsParameterSettings);
    // The object name must match the key in the language file above, since the caption and item
    // entries find their widgets by name.
    clip->setObjectName("cmbCLIP1");
    clip->addItems({"a", "b", "c"});
    main.show();
    // Selects the last item, because index 0 could also result from a list that was merely cleared
    // and filled again.
    clip->setCurrentIndex(2);

    // The user's file takes the English place in the list, so language 0 now loads it instead of
    // the temporary file.
    EXPECT_EQ(main.languages().entry(0), "ENG=" + mine);
    main.spbLangClick(0);
    EXPECT_EQ(*FormLocalizer::read(main.ui().tsKapcsolat, "Caption"), "My Connection");
    EXPECT_EQ(main.text("lbTXT_NO_CONNECTION"), "Offline");
    EXPECT_EQ(*FormLocalizer::read(clip, "Items"), QStringList({"x", "y", "z"}));
    // Replacing the items a, b, c by x, y, z must leave the index at 2; clearing a combo box would
    // normally lose the selection.
    EXPECT_EQ(clip->currentIndex(), 2);

    // Going back to -1 restores the texts the window had before any file was applied, including
    // the items of the combo box added by the test.
    main.spbLangClick(-1);
    EXPECT_EQ(*FormLocalizer::read(main.ui().tsKapcsolat, "Caption"), "Kapcsolat");
    EXPECT_EQ(*FormLocalizer::read(clip, "Items"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(clip->currentIndex(), 2);

    main.close();
    // The user's file still exists at this point, so an empty result also shows that it was never
    // listed as temporary.
    EXPECT_EQ(existing(temporaryFiles()), QStringList());
    EXPECT_EQ(readAll(mine), myBytes) << "neither written nor deleted";
}

// Throws from the close handling of the window it watches.
class ThrowOnClose final : public QObject {
public:
    using QObject::QObject;
    int thrown = 0;

protected:
    // Counts before throwing, so the test can tell that the close was attempted. Other events pass
    // through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            ++thrown;
            throw std::runtime_error("close failed");
        }
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(MainWindowTest, CloseRunsEveryStepEvenWhenOneFails) {
    TWelcomeForm splash(harness.scheduler, {});
    bool splashClosed = false;
    QObject::connect(&splash, &TWelcomeForm::closed, [&] { splashClosed = true; });
    TMainForm& main = harness.create(&splash);
    main.show();
    // Shows that there are four files to delete; otherwise the empty list at the end would prove
    // nothing.
    ASSERT_EQ(existing(temporaryFiles()).size(), 4);

    ThrowOnClose failing;
    // The message window is closed as one step of the main window's close, so the filter makes
    // exactly that step throw.
    harness.windows.message->installEventFilter(&failing);
    // The exception must be caught inside the close handling, around the single step: one that
    // escaped would skip the steps after it.
    EXPECT_NO_THROW(main.close());

    EXPECT_EQ(failing.thrown, 1) << "the system message window's close was tried";
    EXPECT_FALSE(main.messageQueue().isRunning());
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(main.skin().isActive());
    EXPECT_TRUE(splashClosed) << "the step after the failing one ran";
    EXPECT_EQ(existing(temporaryFiles()), QStringList()) << "and the last one too";
}

TEST_F(MainWindowTest, CloseHidesAnOpenSystemMessage) {
    TMainForm& main = harness.create();
    main.show();
    main.showSystemMessage(main.text("lbTXT_NO_CONNECTION"));
    ASSERT_TRUE(harness.windows.message->isVisible());
    // No language file was chosen, so the text comes in the program's built-in Hungarian.
    EXPECT_EQ(harness.windows.message->messageText(), "Nincs kapcsolat!");
    main.close();
    EXPECT_FALSE(harness.windows.message->isVisible());
    // The message window learns that the program is closing, beyond merely being hidden.
    EXPECT_TRUE(harness.windows.message->closeInProgress());
}

TEST_F(MainWindowTest, MemosOfTheMainWindowAreFilledByTheQueue) {
    TMainForm& main = harness.create();
    main.show();
    main.postMemoText(&main.memoGprs(), "Connecting\n", true);
    main.postMemoText(&main.detailsMemo(0), "dropped while the details window is hidden\n", false);
    // Posting only queues the text. The memo stays empty until the queue's drain interval has
    // passed on the scheduler.
    EXPECT_EQ(main.memoGprs().lineCount(), 0);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    EXPECT_EQ(main.memoGprs().lineCount(), 1);
    EXPECT_EQ(main.memoGprs().lastLine(), " Connecting");
    // The text for the hidden window is discarded and not held back, so it does not turn up when
    // the window is shown later.
    EXPECT_EQ(main.detailsMemo(0).lineCount(), 0);

    harness.windows.details->show();
    main.postMemoText(&main.detailsMemo(0), "kept\n", false);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    // The queue puts a space before the line, so "kept" is shown as " kept".
    EXPECT_EQ(main.detailsMemo(0).lastLine(), " kept");
    harness.windows.details->setPaused(true);
    main.postMemoText(&main.detailsMemo(0), "paused\n", false);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    // Still the one line from before the pause; text posted while paused is lost just as it is for
    // a hidden window.
    EXPECT_EQ(main.detailsMemo(0).lineCount(), 1);
}

} // namespace

// The first command-line argument names the relay server's port.
TEST_F(MainWindowTest, TheFirstArgumentIsTheRelayPort) {
    struct Case {
        const char* argument;
        const char* port;
        bool message;
    };
    // There are three outcomes. A valid port keeps its text as typed, so "05000" is not shortened
    // to "5000". A whole number outside the range, such as 70000 above 65535, or one too long for
    // an integer, falls back to 3333 silently. Text that is not a whole number, such as "12a",
    // falls back too but also shows a message.
    const Case cases[] = {{"5000", "5000", false},
                          {"05000", "05000", false},
                          {"0", "3333", false},
                          {"70000", "3333", false},
                          {"-1", "3333", false},
                          {"12345678901234567890", "3333", false},
                          {"-99999999999999999999", "3333", false},
                          {"abc", "3333", true},
                          {"12a", "3333", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // Each case gets its own folder and program, so settings written by one run cannot reach
        // the next.
        QTemporaryDir folder;
        ProgramHarness program(folder.path());
        // Set before create, so the argument is in place whenever the window reads it.
        program.context.arguments = QStringList{QString::fromLatin1(c.argument)};
        TMainForm& main = program.create();
        main.show();
        EXPECT_EQ(main.relayPort(), QString::fromLatin1(c.port));
        EXPECT_EQ(program.windows.message->isVisible(), c.message);
        if (c.message) {
            EXPECT_TRUE(program.windows.message->messageText().contains(
                QStringLiteral("alapértelmezett port érvényben : 3333")));
        }
        main.close();
    }
}

// The communication details window: shown by its button, paused and cleared by its own, and
// its log saved in the log file's layout.
TEST_F(MainWindowTest, DetailsWindowPausesClearsAndHides) {
    TMainForm& main = harness.create();
    main.show();
    TFormDetails& details = *harness.windows.details;
    main.ui().btDetails->click();
    ASSERT_TRUE(details.isVisible());
    // The design's width, unless the window's texts need more at this face.
    const int frame = details.frameGeometry().width() - details.width();
    // The size hint leaves out the window frame, whereas the shown width includes it, so the frame
    // is added to the hint before the two are compared.
    EXPECT_EQ(details.frameGeometry().width(),
              std::max(TFormDetails::kShownWidth, details.minimumSizeHint().width() + frame));

    QPushButton* start = details.ui().btStart;
    start->click();
    EXPECT_TRUE(details.paused());
    // The button names what the next click will do: a bold green "Start" while paused, a plain red
    // "Stop" while running.
    EXPECT_EQ(start->text(), QStringLiteral("Start"));
    EXPECT_TRUE(start->font().bold());
    EXPECT_EQ(start->palette().color(QPalette::ButtonText), QColor(0, 128, 0));
    main.postMemoText(&main.detailsMemo(0), "lost while paused\n", false);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    EXPECT_EQ(main.detailsMemo(0).lineCount(), 0);

    start->click();
    EXPECT_FALSE(details.paused());
    EXPECT_EQ(start->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(start->font().bold());
    EXPECT_EQ(start->palette().color(QPalette::ButtonText), QColor(255, 0, 0));
    main.postMemoText(&main.detailsMemo(0), "kept\n", false);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    // One line and not two: resuming does not bring back the text posted during the pause.
    EXPECT_EQ(main.detailsMemo(0).lineCount(), 1);

    details.ui().btClear->click();
    EXPECT_EQ(main.detailsMemo(0).lineCount(), 0);
    details.ui().btClose->click();
    EXPECT_FALSE(details.isVisible());
    EXPECT_FALSE(details.paused()) << "kept across showings";
}

// The details window belongs to the main window, keeps a width the user gave it across a
// minimise and restore, runs the relay's keep-alive burst (its `hidden` signal) only for a real
// hide, and saves the log under exactly the name typed, with the module's bytes as they came.
TEST_F(MainWindowTest, DetailsWindowBelongsToTheMainWindowAndSavesWhatCame) {
    TMainForm& main = harness.create();
    main.show();
    TFormDetails& details = *harness.windows.details;
    QTest::mouseClick(main.ui().btDetails, Qt::LeftButton);
    ASSERT_TRUE(details.isVisible());
    EXPECT_EQ(details.windowType(), Qt::Tool) << "no taskbar entry of its own";
    // Native windows exist only after the first show, and the owner check below needs this one.
    ASSERT_NE(details.windowHandle(), nullptr);
    EXPECT_EQ(details.windowHandle()->transientParent(), main.windowHandle());
    // The design's width, unless the window's texts need more at this face.
    const int frame = details.frameGeometry().width() - details.width();
    EXPECT_EQ(details.frameGeometry().width(),
              std::max(TFormDetails::kShownWidth, details.minimumSizeHint().width() + frame));

    int realHides = 0;
    QObject::connect(&details, &TFormDetails::hidden, [&] { ++realHides; });
    // 750 only has to differ from the design's width, so that a restore which set the width again
    // would be noticed.
    details.resize(750, details.height()); // the user widens it
    details.showMinimized();
    details.showNormal();
    EXPECT_EQ(details.width(), 750) << "a restore is no new showing";
    EXPECT_EQ(realHides, 0) << "minimising is no hide";
    QTest::mouseClick(details.ui().btClose, Qt::LeftButton);
    // The count goes from 0 to 1 here, so the signal comes from the real hide and did not come
    // from minimising.
    EXPECT_EQ(realHides, 1);
    QTest::mouseClick(main.ui().btDetails, Qt::LeftButton);
    // A new showing after a hide returns to the design's width, dropping the 750 that the restore
    // had kept.
    EXPECT_EQ(details.frameGeometry().width(),
              std::max(TFormDetails::kShownWidth, details.minimumSizeHint().width() + frame));

    // "AT" no-break-space "OK" as the module sends it, in Windows-1250.
    main.postMemoText(&main.detailsMemo(2), Windows1250::decode(QByteArray("AT\xA0OK")) + "\n",
                      false);
    harness.scheduler.advance(MessageQueue::kDrainMs);
    ASSERT_EQ(main.detailsMemo(2).lineCount(), 1);

    // The user types a name without an extension into the save dialog and clicks Save.
    const QString typed = dir.filePath(QStringLiteral("site-visit"));
    // A fatal assertion inside the helper only leaves the helper; this wrapper ends the test as
    // well, so a missing file is not reported as the wrong failure.
    ASSERT_NO_FATAL_FAILURE(
        test::saveThroughDialog(harness.scheduler, *details.ui().btSave, typed));
    EXPECT_FALSE(QFile::exists(typed + QStringLiteral(".TXT"))) << "no suffix of its own";
    const QByteArray log = readAll(typed);
    // Byte A0 was decoded to a no-break space for the memo and must be saved as A0 again, not as a
    // plain space or as two UTF-8 bytes. The line end becomes CRLF.
    EXPECT_TRUE(log.contains(QByteArray("AT\xA0OK\r\n"))) << log.toStdString();
}

TEST(CommunicationLogTest, EmptyMemosAndFilledOnes) {
    // With no version and no memos at all, the four section headings are still written, each
    // followed by a blank line.
    const QByteArray empty = communicationLog(QString(), {});
    EXPECT_EQ(empty, QByteArray("GPRS Zalvo Log File\r\n"
                                "Velorin Version : v1.15\r\n"
                                "Modul Version :  \r\n"
                                "//-------------------------------//\r\n"
                                "//---- AT-Commands\r\n"
                                "//-------------------------------//\r\n"
                                "\r\n"
                                "//-------------------------------//\r\n"
                                "//---- Comments\r\n"
                                "//-------------------------------//\r\n"
                                "\r\n"
                                "//-------------------------------//\r\n"
                                "//---- State\r\n"
                                "//-------------------------------//\r\n"
                                "\r\n"
                                "//-------------------------------//\r\n"
                                "//---- DTMF\r\n"
                                "//-------------------------------//\r\n"
                                "\r\n"));
    // Memos belong to sections by position. The empty third one keeps its place, so "1" and "2"
    // land under DTMF and not under State.
    const QByteArray filled =
        communicationLog(QStringLiteral("GPRS  Zalvo3  v2.04  DataVersion:110"),
                         {{QStringLiteral("AT+CSQ")},
                          {QStringLiteral("Őrzés be")},
                          {},
                          {QStringLiteral("1"), QStringLiteral("2")}});
    EXPECT_TRUE(filled.contains("Modul Version :  GPRS  Zalvo3  v2.04  DataVersion:110\r\n"));
    EXPECT_TRUE(filled.contains(
        "//---- AT-Commands\r\n//-------------------------------//\r\nAT+CSQ\r\n\r\n"));
    // Ő is D5 and é is E9 in Windows-1250. The hex escapes end where they should because the
    // letters after them, r and s, are not hex digits.
    EXPECT_TRUE(filled.contains("\xD5rz\xE9s be\r\n")) << "Windows-1250";
    // Each memo line gets its own CRLF, and one blank line closes the section, even the last one
    // in the file.
    EXPECT_TRUE(
        filled.endsWith("//---- DTMF\r\n//-------------------------------//\r\n1\r\n2\r\n\r\n"));
}
