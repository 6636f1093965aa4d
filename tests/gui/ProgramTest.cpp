/*
 * Runs the built program as a separate process and judges it from outside, by its exit status and
 * the files it leaves in its folder. The fixture launches it, polls for the temporary files as the
 * sign that it is up, and kills it in teardown if a test left it running. One suite ends it with
 * SIGTERM or SIGINT and then reads the settings file; the other varies the argument after
 * --simulate. Both need ZALVO_BIN_DIR to point at the folder holding the built binary.
 */
#include "QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kProgram = QStringLiteral("GPRS_Zalvo3_Velorin");
const QStringList kTemporaryFiles = {"GPRS_Zalvo_v1.15_EN_TMP.lng", "GPRS_Zalvo_v1.15_SK_TMP.lng",
                                     "GPRS_Zalvo_v1.15_RO_TMP.lng", "Zalvo3Skin.qss"};

// Keeps the order of `names`, so equal sizes mean that all are there and an empty list that none
// is.
QStringList existingIn(const QDir& dir, const QStringList& names) {
    QStringList found;
    for (const QString& name : names) {
        if (dir.exists(name))
            found << name;
    }
    return found;
}

// The real program, copied into a folder of its own so that its settings and temporary files
// land there, with the emulated module attached.
template <typename Param> class ProgramFixture : public ::testing::TestWithParam<Param> {
protected:
    // Declared before the process, so it is destroyed after it: the folder outlives the process
    // object working in it.
    QTemporaryDir dir;
    QProcess process;

    // A failed ASSERT leaves only this function. Called from SetUp, it also keeps the test body
    // from running.
    void start(const QStringList& arguments) {
        const QString built = qEnvironmentVariable("ZALVO_BIN_DIR") + u'/' + kProgram;
        ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
        const QString copy = dir.filePath(kProgram);
        ASSERT_TRUE(QFile::copy(built, copy));
        QFile::setPermissions(copy, QFile::permissions(built) | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the window open without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", dir.filePath("config")); // no user overrides
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(copy, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    void TearDown() override {
        // Reached after a failed ASSERT too, when the program may still be running.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Polls until the main window has shown (its temporary files exist), with a deadline.
    bool waitForMainWindow() {
        const QDir folder(dir.path());
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (existingIn(folder, kTemporaryFiles).size() == kTemporaryFiles.size())
                return true;
            // Doubles as the pause between polls: up to 50 ms a round, cut short if the process
            // ends.
            if (process.waitForFinished(50))
                return false; // ended on its own
        }
        return false;
    }
};

class ProgramTest : public ProgramFixture<int> {
protected:
    void SetUp() override { start({"--simulate"}); }
};

TEST_P(ProgramTest, EndsCleanlyOnTerminationSignal) {
    const int signal = GetParam();
    ASSERT_TRUE(waitForMainWindow()) << process.readAllStandardError().toStdString();

    // On Unix terminate() sends SIGTERM; QProcess has no call for SIGINT, so that one goes
    // straight to the process id.
    if (signal == SIGTERM)
        process.terminate();
    else
        ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(5000)) << "still running after the signal";
    // A signal left to its default action would give CrashExit here, so NormalExit shows the
    // program handled it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QFile settings(dir.filePath(kProgram + ".INI"));
    // Opened without the Text flag, so the \r\n line ends compared below stay as written.
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "settings written at exit";
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("[LANGUAGE]\r\nLNG_CODE=HUN\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("ALLOWED=True\r\n")) << text.toStdString();
    // All four existed when waitForMainWindow() succeeded, so an empty list means they were
    // removed since.
    EXPECT_EQ(existingIn(QDir(dir.path()), kTemporaryFiles), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::string(param.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// The relay port argument: any number starts the program normally, also one the option
// parser could take for an option ("-1") and one too long for any integer.
class ProgramPortArgumentTest : public ProgramFixture<const char*> {};

TEST_P(ProgramPortArgumentTest, StartsNormally) {
    start({"--simulate", GetParam()});
    ASSERT_TRUE(waitForMainWindow())
        << "exit " << process.exitCode() << ": " << process.readAllStandardError().toStdString();
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ports, ProgramPortArgumentTest,
                         ::testing::Values("-1", "12345678901234567890", "5000"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // Test names allow only letters, digits and underscores, which "-1"
                             // breaks; the index gives case0, case1 and case2.
                             return std::string("case") + std::to_string(param.index);
                         });

} // namespace
