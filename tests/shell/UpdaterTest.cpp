/*
 * Runs the updater against loopback HTTP servers and a scratch program folder, from reading a
 * signed release statement to replacing and starting the program. A fixture builds the updater
 * with short time-outs, a fixed clock and a scripted window; a test publishes statements and files
 * on one or more servers, runs a check and then looks at the window's records, the servers'
 * requests and the files on disk. Table-driven tests build a new updater and window for each row,
 * while the folder stays the same. Smaller tests cover version order, statement parsing,
 * signatures, settings and the release signing script.
 */
#include "QtPrinters.h"
#include "TestSigning.h"
#include "UpdateServer.h"

#include <Configuration.h>
#include <FaultRecord.h>
#include <ProgramPaths.h>
#include <QtScheduler.h>
#include <ReleaseSignature.h>
#include <TUpdater.h>
#include <UpdateDescription.h>

#include <VirtualScheduler.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

using namespace zalvo;
using namespace zalvo::test;
using Mode = UpdateServer::Mode;

namespace {

// The updater gets this byte through its settings and the tests pass it to readServerList and
// writeServerList; both sides must use the same one, or data.dat would not read back as the list
// that was written.
constexpr unsigned char kScramble = 0xA5;

// A file that cannot be opened reads as empty, the same as an empty file, so tests for which the
// difference matters ask QFile::exists as well.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it, and needs the helper to
// return void.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    // Closed before the file is made executable and perhaps run: the bytes must be on their way to
    // disk, and Linux refuses to execute a file that is still open for writing.
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// The test's "now"; statements are issued a day before unless a test says otherwise.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The update window as a user answers it.
struct FakeWindow final : UpdateWindow {
    // None leaves the offer unanswered, so the check stays waiting. The other three answer at
    // once, from inside the offer itself.
    enum class Answer { Yes, No, CloseBox, None };
    explicit FakeWindow(TUpdater& u) : updater(u) {}
    void offerNewerVersion(const QString&, const QString& remote) override {
        // The offer is recorded before it is answered, because the answer calls back into the
        // updater while offerNewerVersion is still running.
        offers << remote;
        if (answer == Answer::Yes)
            updater.answerDownload();
        else if (answer == Answer::No)
            updater.answerDecline();
        else if (answer == Answer::CloseBox)
            updater.windowClosed();
    }
    void reportUpToDate(const QString&, const QString& remote) override { upToDate << remote; }
    void reportOutOfDate(const QString& current, StatementDoubt why) override {
        // outOfDate and doubts grow together, one entry each for a report, so their sizes can be
        // compared.
        outOfDate << current;
        doubts.push_back(why);
    }
    void reportNoAnswer(const QString& current) override { noAnswer << current; }
    void reportManagedBySystem(const QString&, const QString& remote) override {
        managed << remote;
    }
    void reportRefusal(UpdateRefusal why) override { refusals.push_back(why); }
    void closeForRestart() override { closedForRestart = true; }

    // Held by reference: the window must be gone, or at least unused, once its updater is
    // destroyed.
    TUpdater& updater;
    // With Yes as the default an offer leads straight to a download; a test that is only about the
    // offer sets No first.
    Answer answer = Answer::Yes;
    QStringList offers;
    QStringList upToDate;
    QStringList outOfDate;
    std::vector<StatementDoubt> doubts;
    QStringList noAnswer;
    QStringList managed;
    std::vector<UpdateRefusal> refusals;
    bool closedForRestart = false;
};

// A program folder with a running "program" (a script), data.dat and the updater around it.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("GPRS_Zalvo3_Velorin");
        // The running program is a harmless script, so a test can compare its bytes, replace it
        // and start its successor without touching a real build.
        writeFile(program, kRunning, true);
        newProgram = buildAnswering("GPRS_Zalvo3_Velorin 1.2");
    }

    // A new program that answers --version with `answer` and otherwise leaves a mark.
    QByteArray buildAnswering(const QByteArray& answer) const {
        // Asked for --version the script prints and exits before it reaches the mark. So ran.txt
        // shows that the program was really started, and is not left by a mere version question.
        return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" + answer +
               "'; exit 0; fi\necho ran > '" + dir.filePath("ran.txt").toUtf8() + "'\n";
    }

    UpdaterSettings settings(const QStringList& servers) {
        UpdaterSettings s;
        s.serverListFile = dir.filePath("data.dat");
        s.programPath = program;
        s.scramble = kScramble;
        // Nothing listens there: the connection is refused at once.
        s.defaultServer = QStringLiteral("http://127.0.0.1:1/download/updates/");
        s.publicKeys = {publisher.publicKey()};
        // Short enough that tests with a stalling server finish in about a second, yet long for an
        // answer over loopback.
        s.requestTimeoutMs = 700;
        // A fixed clock makes the age of a statement exact: the default one, issued at kNow minus
        // one day, is one day old however long the test takes.
        s.now = [] { return kNow; };
        // With no servers given, data.dat is not written, which is the state of a first start.
        if (!servers.isEmpty())
            writeFile(s.serverListFile, writeServerList(servers, kScramble));
        return s;
    }

    // Replaces the updater and its window by new ones. Files in the folder and restartedWith are
    // not reset, so a loop over cases counts on each case leaving them as they were.
    TUpdater& make(const QStringList& servers,
                   const std::function<void(UpdaterSettings&)>& adjust = {}) {
        UpdaterSettings s = settings(servers);
        // Adjusted before the updater is built, since the settings are moved into it and its
        // constructor may already act on them, for instance by writing the server list.
        if (adjust)
            adjust(s);
        // The old updater goes first, while the window it was given still exists; only then are
        // the new updater and the window referring to it put in their places.
        updater.reset();
        updater.emplace(std::move(s), scheduler);
        window.emplace(*updater);
        updater->setWindow(&*window);
        // The third argument leaves automatic checks off, so a test decides itself when a check
        // starts.
        updater->ConfigureUpdater("GPRS_Zalvo", "1.15", false, true);
        // Only the name is recorded, in place of a real restart of the test process.
        updater->setRestartHandler([this](QObject*, const QString& name) { restartedWith = name; });
        return *updater;
    }

    // Runs one check to its end; false when it did not end in time.
    bool check(bool reportUpToDate) {
        // The second argument tells a check asked for by hand (true) from an automatic one
        // (false); it decides whether an outcome without an offer is reported.
        updater->StartUpdateCheck(true, reportUpToDate);
        // The end of the check is not the end of its consequences: tests that expect a refusal or
        // a started program wait for that separately afterwards.
        return scheduler.waitFor(20'000, [this] { return !updater->CheckBusy(); });
    }

    // A complete release statement for `file` (the new program unless given).
    QByteArray description(const QByteArray& version, const QByteArray& extra = {},
                           const std::optional<QByteArray>& file = std::nullopt,
                           const QDateTime& issued = kNow.addDays(-1),
                           const QByteArray& product = "GPRS_Zalvo") const {
        // Length and SHA256 come from the same bytes, so a statement fits a served file only when
        // both were made from the same content. Passing another `file` gives a truthful statement
        // about another build.
        const QByteArray bytes = file.value_or(newProgram);
        // `extra` comes last, so it may open a section of its own, such as [IP_ADDRESS]. With the
        // fixed clock two calls with the same arguments give the same bytes, which lets a test
        // sign one and serve the other.
        return "[" + product + "]\r\nCurrent_version=" + version +
               "\r\nPlatform=" + currentPlatform().toUtf8() +
               "\r\nFilename=bin/GPRS_Zalvo3_Velorin\r\nLength=" +
               QByteArray::number(bytes.size()) +
               "\r\nSHA256=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
               "\r\nIssued=" + issued.toString(Qt::ISODate).toUtf8() + "\r\n" + extra;
    }
    // Serves `text` as updates.ini with the publisher's signature beside it.
    void publish(UpdateServer& server, const QByteArray& text) const {
        server.set("updates.ini", text);
        // The signature covers the exact bytes served; even a changed line end would make it fail.
        server.set("updates.ini.sig", publisher.sign(text));
    }
    void offerSignedProgram(UpdateServer& server, const QByteArray& version = "1.2") {
        // 1.2 sorts after the running 1.15 when compared as text, so the default is an update.
        publish(server, description(version));
        server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
    }

    // The started program leaves no event behind: a ticking timer lets the wait look again.
    bool ranNewProgram() {
        const auto poll = scheduler.createTimer(20, [] {});
        poll->start();
        return scheduler.waitFor(5'000, [this] { return QFile::exists(dir.filePath("ran.txt")); });
    }

    // Looks at the present state without waiting. A caller must first have seen the check or the
    // refusal through, or the result would say nothing. Besides the program's bytes it covers the
    // partial download, the backup, the restart request and the mark of a started program.
    void expectRunningProgramUntouched() {
        EXPECT_EQ(readAll(program), kRunning);
        EXPECT_FALSE(QFile::exists(program + ".new"));
        EXPECT_FALSE(QFile::exists(program + ".old"));
        EXPECT_FALSE(restartedWith);
        EXPECT_FALSE(QFile::exists(dir.filePath("ran.txt")));
    }

    const QByteArray kRunning = "#!/bin/sh\nexit 0\n";
    QTemporaryDir dir;
    QString program;
    QByteArray newProgram;
    TestPublisher publisher;
    // Members are destroyed in reverse order: the window first, which refers to the updater, then
    // the updater, which was built on this scheduler. Moving them about would leave a reference to
    // something already gone.
    QtScheduler scheduler;
    std::optional<TUpdater> updater;
    std::optional<FakeWindow> window;
    // Empty until the restart handler is called, so an unset value means that no restart was asked
    // for.
    std::optional<QString> restartedWith;
};

TEST(VersionComparisonTest, ComparesAsText) {
    // Text order, not number order: "1.15" and "1.2" differ at the third character, 1 before 2, so
    // 1.2 is newer; "1.100" and "1.15" differ at the fourth, 0 before 5, so 1.100 is not. Case is
    // ignored: a sorts before B, and B equals b.
    const struct {
        const char* current;
        const char* remote;
        bool newer;
    } cases[] = {
        {"1.15", "1.2", true},    {"1.15", "1.100", false},  {"1.15", "1.15", false},
        {"1.15", "1.14", false},  {"1.15", "0", false},      {"1.15", "1.16", true},
        {"1.15a", "1.15B", true}, {"1.15B", "1.15b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isNewerVersion(c.current, c.remote), c.newer) << c.current << " -> " << c.remote;
    }
}

TEST(UpdateDescriptionTest, FirstOfTwoSameNamedSectionsHolds) {
    // The sections mix LF and CRLF line ends, and both must parse.
    const auto d = UpdateDescription::parse("[GPRS_Zalvo]\nCurrent_version=1.2\n[Other]\nx=1\r\n"
                                            "[GPRS_Zalvo]\nCurrent_version=1.9\nFilename=late\n");
    EXPECT_EQ(d.value("GPRS_Zalvo", "Current_version"), "1.2");
    // The second section is dropped as a whole, not merged: even a key the first one lacks is not
    // taken from it.
    EXPECT_FALSE(d.value("GPRS_Zalvo", "Filename"));
    EXPECT_EQ(d.value("Other", "x"), "1");
}

TEST(UpdateDescriptionTest, ServerListLinesTakeTheTextAfterTheFirstEquals) {
    QStringList servers{"http://b.example/u/", "http://a.example/u/"};
    // The first line has no equals sign and counts whole; the second gives what follows its "x=".
    // The server under the repeated [IP_ADDRESS] is ignored, as only the first section of a name
    // holds.
    const auto same = UpdateDescription::parse(
        "[IP_ADDRESS]\nhttp://A.example/u/\nx=http://b.example/u/\n[IP_ADDRESS]\ny=http://c/\n");
    // Case differs: a change.
    EXPECT_TRUE(syncServerList(same, servers));
    EXPECT_EQ(servers, (QStringList{"http://A.example/u/", "http://b.example/u/"}));
    // Only the first equals sign separates, so those inside the query string remain part of the
    // address.
    const auto again = UpdateDescription::parse(
        "[IP_ADDRESS]\n1=http://b.example/u/\n2=http://A.example/u/?q=a=b\n");
    servers = {"http://b.example/u/", "http://A.example/u/?q=a=b"};
    // The same servers in another order are no change, hence false, yet the list still comes back
    // sorted.
    EXPECT_FALSE(syncServerList(again, servers));
    EXPECT_EQ(servers, (QStringList{"http://A.example/u/?q=a=b", "http://b.example/u/"}));
}

TEST(UpdateDescriptionTest, JunkNeverEmptiesTheServerList) {
    const QStringList before{"http://a.example/u/"};
    // The first input has only lines without a usable http address, the second an empty section.
    // The third is given its length because a plain C string would end at its first NUL.
    const QByteArray inputs[] = {
        "[IP_ADDRESS]\n\x01\x02\xff\xfe=\x80\x81\nftp://x/\n=\n==\nfile:///etc/\n",
        "[IP_ADDRESS]\n",
        QByteArray("\0\0[\0]\0=\0", 9),
    };
    for (const QByteArray& input : inputs) {
        QStringList servers = before;
        syncServerList(UpdateDescription::parse(input), servers);
        EXPECT_EQ(servers, before) << input.toHex().toStdString();
    }
}

TEST(UpdateDescriptionTest, AnnouncedServersReadBackFromDataDat) {
    // Only addresses in printable ASCII are taken: a byte of another character can turn into a
    // line end under the scramble byte ("ï" is C3 AF in UTF-8, and AF ^ A5 is LF).
    const auto description = UpdateDescription::parse(
        "[IP_ADDRESS]\n1=https://x.example/\xc3\xaf/\n2=https://b\xc3\xbc"
        "cher.example/u/\n"
        "3=https://xn--bcher-kva.example/u/\n4=https://x.example/%C3%AF/\n5=http://a b/\n");
    // Of the five lines, the first two hold bytes beyond ASCII and the last a space; the encoded
    // spellings of the same names are plain ASCII and stay.
    const QStringList expected{"https://xn--bcher-kva.example/u/", "https://x.example/%C3%AF/"};
    EXPECT_EQ(announcedServers(description), expected);
    // Each of these bytes has its top bit set, so printable ASCII never turns into a line end: "/"
    // is 2F and 2F ^ A5 = 8A. The file can therefore still be split into lines before it is
    // unscrambled.
    for (const unsigned char scramble : {0x80, 0xA5, 0xFF}) {
        SCOPED_TRACE(scramble);
        EXPECT_EQ(readServerList(writeServerList(expected, scramble), scramble), expected);
    }
}

TEST(ReleaseSignatureTest, AcceptsOnlyThePublishersSignatureOfTheWholeFile) {
    const TestPublisher publisher;
    const TestPublisher stranger;
    const QByteArray file = "program bytes";
    const QByteArray signature = publisher.sign(file);
    // The true triple must pass first; otherwise the refusals below would also hold for a function
    // that refuses everything.
    EXPECT_TRUE(verifyReleaseSignature(file, signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file + "x", signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file.left(5), signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file, stranger.sign(file), publisher.publicKey()));
    // One byte short of the 64 of an Ed25519 signature. A wrong length, like the empty key below,
    // must end in a plain false.
    EXPECT_FALSE(verifyReleaseSignature(file, signature.left(63), publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file, signature, QByteArray()));
    EXPECT_FALSE(verifyReleaseSignature(file, QByteArray(64, '\0'), QByteArray(32, '\0')));
}

TEST_F(UpdaterTest, FirstStartWritesTheDefaultServerScrambled) {
    UpdaterSettings s = settings({});
    ASSERT_FALSE(QFile::exists(s.serverListFile));
    // Building the updater is enough to write the list; neither ConfigureUpdater nor a check is
    // needed.
    TUpdater first(s, scheduler);
    const QByteArray bytes = readAll(s.serverListFile);
    // The line end stays unscrambled, so the file has one CRLF for its one server while the
    // address itself cannot be read in it.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 1);
    EXPECT_FALSE(bytes.contains("127.0.0.1"));
    EXPECT_EQ(readServerList(bytes, kScramble), QStringList{s.defaultServer});
    EXPECT_EQ(first.ServerList(), QStringList{s.defaultServer});
}

TEST_F(UpdaterTest, OffersOnlyAVersionThatSortsAfterTheRunningOne) {
    // A check asked for by hand reports a version that is not newer, an automatic one stays silent
    // about it; a newer version is offered in both cases and then not reported as up to date too.
    const struct {
        QByteArray remote;
        bool reportUpToDate;
        bool offered;
        bool reported;
    } cases[] = {
        {"1.2", false, true, false},  {"1.2", true, true, false},    {"1.100", false, false, false},
        {"1.100", true, false, true}, {"1.15", false, false, false}, {"1.15", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remote.toStdString() + (c.reportUpToDate ? " asked" : " automatic"));
        UpdateServer server;
        publish(server, description(c.remote));
        make({server.base()});
        // Declined, so that a request for the program file below could only mean a download nobody
        // agreed to.
        window->answer = FakeWindow::Answer::No;
        ASSERT_TRUE(check(c.reportUpToDate));
        EXPECT_EQ(window->offers, c.offered ? QStringList{c.remote} : QStringList());
        EXPECT_EQ(window->upToDate, c.reported ? QStringList{c.remote} : QStringList());
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        ASSERT_FALSE(server.requests().empty());
        // The first request must tell caches on the way not to answer with a stored copy, which
        // could hide a new release.
        const QByteArray head = server.requests().front().head;
        EXPECT_TRUE(head.contains("Cache-Control: no-cache, must-revalidate"));
        EXPECT_TRUE(head.contains("Pragma: no-cache"));
    }
}

// Without the product's section, or for another platform, there is nothing to act on: an
// automatic check ends quietly, one asked for by hand says no server gave a usable answer.
TEST_F(UpdaterTest, AnswersWithoutOurStatementAreNoUsableAnswer) {
    QByteArray otherPlatform = description("9.9");
    // Changed before publish signs it, so the signature is right and the platform is the only
    // thing that does not fit.
    otherPlatform.replace("Platform=" + currentPlatform().toUtf8(), "Platform=windows-i386");
    const struct {
        const char* what;
        QByteArray text;
    } answers[] = {
        {"another product", description("9.9", {}, std::nullopt, kNow.addDays(-1), "Other")},
        {"another platform", otherPlatform},
        {"nothing listening", {}},
    };
    for (const auto& a : answers) {
        for (const bool asked : {false, true}) {
            SCOPED_TRACE(std::string(a.what) + (asked ? ", asked" : ", automatic"));
            UpdateServer server;
            // An empty text stands for the case without a server: nothing is published and the
            // address below is a port where the connection is refused.
            if (!a.text.isEmpty())
                publish(server, a.text);
            server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
            make({a.text.isEmpty() ? QStringLiteral("http://127.0.0.1:1/u/") : server.base()});
            ASSERT_TRUE(check(asked));
            EXPECT_TRUE(window->offers.isEmpty());
            EXPECT_TRUE(window->upToDate.isEmpty());
            EXPECT_EQ(window->noAnswer, asked ? QStringList{"1.15"} : QStringList());
            EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        }
    }
}

// A signed list takes the place of data.dat, sorted, once one of its servers has answered with a
// current statement; a list of servers that do not answer is not taken.
TEST_F(UpdaterTest, AnAnnouncedListIsTakenOnlyWhenOneOfItsServersAnswers) {
    for (const bool reachable : {true, false}) {
        SCOPED_TRACE(reachable);
        UpdateServer first;
        UpdateServer announcedOne;
        publish(announcedOne, description("1.15"));
        const QString live =
            reachable ? announcedOne.base() : QStringLiteral("http://127.0.0.1:1/m/");
        // The list is part of the signed text. The server that may answer comes second, so a
        // refused first one must not end the trial of the others.
        publish(first, description("1.15", "[IP_ADDRESS]\r\n1=http://127.0.0.1:1/z/\r\n2=" +
                                               live.toUtf8() + "\r\n"));
        make({first.base()});
        // Kept to show that an announced list with no working server leaves data.dat unchanged
        // byte for byte.
        const QByteArray before = readAll(dir.filePath("data.dat"));
        ASSERT_TRUE(check(true));
        EXPECT_EQ(window->upToDate, QStringList{"1.15"});
        if (reachable) {
            // Sorted as texts: port 1 before port 3xxxx.
            const QStringList expected{"http://127.0.0.1:1/z/", live};
            EXPECT_EQ(announcedOne.requestsFor("updates.ini"), 1);
            // Both servers are taken, including the one that refused: one that answers is enough
            // for the whole list.
            EXPECT_EQ(updater->ServerList(), expected);
            EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble), expected);
        } else {
            EXPECT_EQ(updater->ServerList(), QStringList{first.base()});
            EXPECT_EQ(readAll(dir.filePath("data.dat")), before);
        }
    }
}

// A mistyped or lapsed list does not end updates: when none of its servers gives a current
// statement, the built-in server and the servers of "service.dat" are asked too.
TEST_F(UpdaterTest, ADeadServerListFallsBackToTheBuiltInServer) {
    UpdateServer builtIn;
    UpdateServer deadList;
    offerSignedProgram(builtIn);
    // Overall the list offers one server that answers 404 and one that refuses the connection, so
    // neither kind of failure may stop the fallback.
    deadList.set("updates.ini", UpdateServer::Answer{404, "gone", {}, {}});
    make({deadList.base(), "http://127.0.0.1:1/typo/"},
         [&builtIn](UpdaterSettings& s) { s.defaultServer = builtIn.base(); });
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(false));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
    EXPECT_EQ(builtIn.requestsFor("updates.ini"), 1);
    // With a list that works the built-in server is left alone.
    UpdateServer working;
    offerSignedProgram(working);
    make({working.base()}, [&builtIn](UpdaterSettings& s) { s.defaultServer = builtIn.base(); });
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(false));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
    // The counter runs on from the first half of the test; still 1 means that the second check did
    // not ask the built-in server.
    EXPECT_EQ(builtIn.requestsFor("updates.ini"), 1);

    // The servers a signed "service.dat" names stand in the same way; the file downloads from
    // the server that answered.
    const struct BackAfterwards {
        // "service.dat" is looked for in the current folder, so the test has to change it. The
        // destructor changes it back even when an ASSERT leaves the test early, and before the
        // fixture removes the temporary folder.
        QString folder = QDir::currentPath();
        ~BackAfterwards() { QDir::setCurrent(folder); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    UpdateServer named;
    offerSignedProgram(named);
    // Sixty days old, too old to count as a current statement with the default limit of 30 days,
    // but the servers it names are still tried.
    const QByteArray service = description("1.15", {}, std::nullopt, kNow.addDays(-60)) +
                               "[IP_ADDRESS]\r\n1=" + named.base().toUtf8() + "\r\n";
    writeFile(dir.filePath("service.dat"), service);
    writeFile(dir.filePath("service.dat.sig"), publisher.sign(service));
    // The default server is again the refusing port from the settings, so only the server named in
    // "service.dat" can have supplied the program.
    make({deadList.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(named.requestsFor("bin/GPRS_Zalvo3_Velorin"), 1);
}

// Every server is asked, and the newest current statement holds, whichever server has it.
TEST_F(UpdaterTest, TheNewestCurrentStatementWins) {
    UpdateServer first;
    UpdateServer second;
    // The first server's statement is signed and current as well, only of an older version.
    // Stopping at it would report the program as up to date.
    publish(first, description("1.14"));
    publish(second, description("1.17"));
    make({first.base(), second.base()});
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(true));
    EXPECT_EQ(window->offers, QStringList{"1.17"});
    EXPECT_TRUE(window->upToDate.isEmpty());
    EXPECT_EQ(second.requestsFor("updates.ini"), 1);
}

// A secure server is asked before a plain one, and a server that drips its answer uses only its
// own share of the check's time.
TEST_F(UpdaterTest, SecureServersFirstAndEachServerItsShareOfTheTime) {
    UpdateServer plain;
    UpdateServer secure;
    publish(plain, description("1.15"));
    // The plain server is listed first, so the order seen below cannot come from the list.
    make({plain.base(), secure.secureBase()});
    ASSERT_TRUE(check(true));
    // Must be checked before the comparison, since 0 means no connection at all and would pass as
    // "earlier". Connections and requests of both servers are numbered by one shared counter,
    // which makes them comparable.
    ASSERT_GT(secure.firstConnection(), 0);
    ASSERT_FALSE(plain.requests().empty());
    EXPECT_LT(secure.firstConnection(), plain.requests().front().order);

    UpdateServer dripping;
    UpdateServer prompt;
    // The SHA256 line alone has 71 characters, over 7 s at one byte every 0.1 s, so this answer
    // cannot be complete within the 3 s given to the whole check.
    dripping.dripMs = 100;
    dripping.set("updates.ini", UpdateServer::Answer{200, description("1.15"), Mode::Drip, {}});
    publish(prompt, description("1.2"));
    make({dripping.base(), prompt.base()}, [](UpdaterSettings& s) {
        // A byte every 0.1 s never trips the 0.7 s stall time-out.
        s.checkDeadlineMs = 3'000;
    });
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(false));
    // The offer comes from the second server, so the dripping one cannot have used up the time of
    // both.
    EXPECT_EQ(window->offers, QStringList{"1.2"});
}

// A statement dated more than a day ahead of the PC's clock is refused (it would stay current
// for years, and replayable); a little ahead is a clock a little off. Asked by hand, the user
// learns that the clock may be wrong.
TEST_F(UpdaterTest, StatementsFromTheFutureAreRefused) {
    // Twelve hours ahead lies within the one day allowed and is offered as usual; two days ahead
    // is already refused. The stale case shows that the two doubts are told apart.
    const struct {
        const char* what;
        QDateTime issued;
        QStringList offers;
        std::vector<StatementDoubt> doubts;
    } cases[] = {
        {"four years ahead", kNow.addYears(4), {}, {StatementDoubt::FromTheFuture}},
        {"one year ahead", kNow.addYears(1), {}, {StatementDoubt::FromTheFuture}},
        {"two days ahead", kNow.addDays(2), {}, {StatementDoubt::FromTheFuture}},
        {"twelve hours ahead", kNow.addSecs(12 * 3600), {"1.2"}, {}},
        {"stale", kNow.addDays(-200), {}, {StatementDoubt::Stale}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        publish(server, description("1.2", {}, std::nullopt, c.issued));
        server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
        make({server.base()});
        window->answer = FakeWindow::Answer::No;
        ASSERT_TRUE(check(true));
        EXPECT_EQ(window->offers, c.offers);
        EXPECT_EQ(window->doubts, c.doubts);
        // One report for each expected doubt: none when the statement was accepted.
        EXPECT_EQ(window->outOfDate.size(), qsizetype(c.doubts.size()));
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
    }
}

// A new build that does not start here, or is not the release it was signed as, never takes
// the running program's place: it is asked for its version first.
TEST_F(UpdaterTest, ANewProgramMustAnswerItsVersionBeforeItIsPutInPlace) {
    // Each build is the very file its statement describes, with the right length, hash and
    // signature, so only the answer to --version can lead to the refusal. The right words with
    // exit code 3 do not count either.
    const struct {
        const char* what;
        QByteArray build;
    } cases[] = {
        {"a library missing",
         "#!/bin/sh\necho 'error while loading shared libraries' >&2\nexit 127\n"},
        {"another version", buildAnswering("GPRS_Zalvo3_Velorin 1.19")},
        {"another program", buildAnswering("something 1.2")},
        {"answers and fails", "#!/bin/sh\necho 'GPRS_Zalvo3_Velorin 1.2'\nexit 3\n"},
        {"never ends", "#!/bin/sh\nexec sleep 30\n"},
        {"not a program", "\x7f"
                          "ELF garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        publish(server, description("1.2", {}, c.build));
        server.set("bin/GPRS_Zalvo3_Velorin", c.build);
        QStringList started;
        make({server.base()}, [&started](UpdaterSettings& s) {
            // One second for the answer, against a script that sleeps for 30. Its exec makes the
            // sleep replace the shell, so there is one process to end and no child left over.
            s.versionProbeMs = 1'000;
            // Takes the place of the real start and would report success; an empty list afterwards
            // shows that it was not even tried.
            s.start = [&started](const QString& path) {
                started << path;
                return true;
            };
        });
        ASSERT_TRUE(check(false));
        ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
        EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::DoesNotStart});
        EXPECT_TRUE(started.isEmpty());
        EXPECT_FALSE(window->closedForRestart);
        expectRunningProgramUntouched();
    }
}

// A program the system's package manager looks after is not downloaded: the user is sent to
// the package manager, once for automatic checks, and whenever they ask.
TEST_F(UpdaterTest, AProgramOfThePackageManagerIsNotDownloaded) {
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()}, [](UpdaterSettings& s) { s.managedBySystem = [] { return true; }; });
    // Both checks run on the same updater, as the memory of having told the user belongs to it; a
    // new one would tell them again.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(check(false));
    EXPECT_EQ(window->managed, QStringList{"1.2"});
    // Asked by hand, the user is told again although an automatic check has already done so.
    ASSERT_TRUE(check(true));
    EXPECT_EQ(window->managed, (QStringList{"1.2", "1.2"}));
    EXPECT_TRUE(window->offers.isEmpty());
    EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
    expectRunningProgramUntouched();
}

TEST(ProgramPathsTest, ProgramsOfTheSystemsPackageAreManagedBySystem) {
    QTemporaryDir dir;
    const QString program = dir.filePath("GPRS_Zalvo3_Velorin");
    const QString lists = dir.filePath("info");
    ASSERT_TRUE(QDir().mkpath(lists));
    writeFile(program, "x");
    // Another package that lists the same path does not count: the name of the list file matters,
    // not only its content.
    writeFile(lists + "/other.list", program.toUtf8() + "\n");
    EXPECT_FALSE(ProgramPaths::managedBySystem(program, lists));
    // The package's list may carry the architecture after a colon, as dpkg names them, and the
    // program is one line among others.
    writeFile(lists + "/gprs-zalvo3:amd64.list", "/usr\n/usr/bin\n" + program.toUtf8() + "\n");
    EXPECT_TRUE(ProgramPaths::managedBySystem(program, lists));
    // When the program's folder does not exist the answer is also true, so no download is put
    // there.
    EXPECT_TRUE(ProgramPaths::managedBySystem(dir.filePath("missing-folder/program"), lists));
}

// During a change of keys the old and the new key are listed: a statement signed by either
// holds, one by any other key does not.
TEST_F(UpdaterTest, AnyListedPublisherKeyIsAccepted) {
    const TestPublisher successor;
    const TestPublisher stranger;
    // Each row signs the same text with another key, and the updater lists the first two, so the
    // signer alone decides the outcome.
    const struct {
        const char* what;
        const TestPublisher* signer;
        bool accepted;
    } cases[] = {
        {"old key", &publisher, true},
        {"new key", &successor, true},
        {"another key", &stranger, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        const QByteArray text = description("1.2");
        server.set("updates.ini", text);
        server.set("updates.ini.sig", c.signer->sign(text));
        make({server.base()}, [&](UpdaterSettings& s) {
            s.publicKeys = {publisher.publicKey(), successor.publicKey()};
        });
        window->answer = FakeWindow::Answer::No;
        ASSERT_TRUE(check(true));
        EXPECT_EQ(window->offers, c.accepted ? QStringList{"1.2"} : QStringList());
    }
}

TEST_F(UpdaterTest, TheCloseBoxAndNoDoNotDownload) {
    // On a fresh updater, where no earlier Yes exists, the close box counts as a refusal just as
    // No does.
    for (const auto answer : {FakeWindow::Answer::CloseBox, FakeWindow::Answer::No}) {
        UpdateServer server;
        offerSignedProgram(server);
        make({server.base()});
        window->answer = answer;
        ASSERT_TRUE(check(false));
        EXPECT_EQ(window->offers.size(), 1);
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        expectRunningProgramUntouched();
    }
}

TEST_F(UpdaterTest, ASecondCheckWhileOneRunsIsIgnored) {
    UpdateServer server;
    // The server takes the request and never answers, which keeps the check busy until the 700 ms
    // time-out and leaves time for a second call.
    server.set("updates.ini", UpdateServer::Answer{200, {}, Mode::Stall, {}});
    make({server.base()});
    int finished = 0;
    QObject::connect(&*updater, &TUpdater::checkFinished, [&finished] { ++finished; });
    // Automatic checks are off, yet a check by hand starts the periodic cycle.
    EXPECT_FALSE(updater->checkTimerActive());
    updater->StartUpdateCheck(true, false);
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return server.requests().size() == 1; }));
    // The second call is dropped altogether: it sends no request of its own and checkFinished
    // comes once.
    updater->StartUpdateCheck(true, true);
    EXPECT_TRUE(updater->CheckBusy());
    EXPECT_TRUE(updater->checkTimerActive());
    ASSERT_TRUE(scheduler.waitFor(20'000, [&] { return finished == 1; }));
    // Counted only after the check has finished, so a queued second check would have shown by now.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(window->upToDate.isEmpty());
}

TEST_F(UpdaterTest, ASignedDownloadReplacesAndStartsTheNewProgram) {
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()});
    // A backup from an earlier update must not block this one; it is overwritten by the program
    // that is running now.
    writeFile(program + ".old", "older still");
    ASSERT_TRUE(check(false));
    // The mark in ran.txt shows that the new program was started, not merely put in place.
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    EXPECT_EQ(readAll(program + ".old"), kRunning);
    EXPECT_FALSE(QFile::exists(program + ".new"));
    // The handler gets the bare file name, without the folder.
    EXPECT_EQ(restartedWith, "GPRS_Zalvo3_Velorin");
    EXPECT_TRUE(window->closedForRestart);
    EXPECT_TRUE(window->refusals.empty());
    EXPECT_EQ(updater->DownloadName(), "bin/GPRS_Zalvo3_Velorin");
    EXPECT_EQ(updater->downloadPercent(), 100);
}

// A server that stops sending in the middle of the program's download: the download is given
// up after the request time-out, the running program stays, and a later check that finds the
// server well again updates.
TEST_F(UpdaterTest, AServerStallingMidDownloadIsGivenUpAndALaterCheckUpdates) {
    UpdateServer server;
    offerSignedProgram(server);
    // Replaces only the program file; the signed statement from offerSignedProgram stays, so the
    // check gets as far as the download.
    server.set("bin/GPRS_Zalvo3_Velorin",
               UpdateServer::Answer{200, newProgram, Mode::StallHalfway, {}});
    make({server.base()});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(check(false)) << "the check hung on the stalled download";
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    // Measured for the record below and not tested against a limit, since machines differ; the
    // waits above already bound it.
    const qint64 took = clock.elapsed();
    EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::DownloadFailed});
    expectRunningProgramUntouched();

    // Emptied so that the list speaks only for the second check.
    window->refusals.clear();
    offerSignedProgram(server);
    // The same updater and window are used again: a failed download must not leave anything behind
    // that blocks the next check.
    ASSERT_TRUE(check(false));
    EXPECT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    test::recordFault(
        "GPRS_Zalvo3_Velorin (updater)",
        "update server stalling in the middle of the program's download",
        "the download is given up after the request time-out with the download "
        "failure message, the running program untouched; a later check updates",
        QStringLiteral("given up after %1 s (request time-out 0.7 s in the test, "
                       "15 s configured); program untouched; the next check "
                       "updated: %2")
            .arg(double(took) / 1000.0, 0, 'f', 1)
            .arg(readAll(program) == newProgram ? QStringLiteral("yes") : QStringLiteral("no")));
}

// Only the bytes the publisher signed, in full, are put in place.
TEST_F(UpdaterTest, DownloadsOtherThanTheSignedFileAreRefused) {
    const QByteArray name = "bin/GPRS_Zalvo3_Velorin";
    // The statement is the same genuine one throughout and only the file varies. Two outcomes are
    // kept apart: content that is not the signed file is a bad signature, an answer that breaks
    // off or has an error status is a failed download.
    const struct {
        const char* what;
        UpdateServer::Answer file;
        // "Longer, without a length" sends half of three copies, one and a half times the signed
        // size, and then stalls: the excess must decide before the time-out does. "Shorter than
        // signed" is a complete HTTP answer and so counts as wrong content, not as a broken
        // transfer.
        UpdateRefusal why;
    } cases[] = {
        {"tampered, same length",
         {200, QByteArray(newProgram).replace("ran", "RAN"), {}, {}},
         UpdateRefusal::BadSignature},
        // Another length is another file, as much as other bytes are.
        {"longer than signed",
         {200, newProgram + "rm -rf ~\n", {}, {}},
         UpdateRefusal::BadSignature},
        {"longer, without a length",
         {200, newProgram + newProgram + newProgram, Mode::ChunkedHalfway, {}},
         UpdateRefusal::BadSignature},
        {"shorter than signed", {200, newProgram.left(12), {}, {}}, UpdateRefusal::BadSignature},
        {"stops half way", {200, newProgram, Mode::Halfway, {}}, UpdateRefusal::DownloadFailed},
        {"stalls half way",
         {200, newProgram, Mode::StallHalfway, {}},
         UpdateRefusal::DownloadFailed},
        {"file missing", {404, "gone", {}, {}}, UpdateRefusal::DownloadFailed},
        {"server error", {500, newProgram, {}, {}}, UpdateRefusal::DownloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        publish(server, description("1.2"));
        server.set(name, c.file);
        make({server.base()});
        ASSERT_TRUE(check(false));
        // The refusal may come after the check has ended, so it is waited for on its own.
        ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
        EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{c.why});
        EXPECT_FALSE(window->closedForRestart);
        expectRunningProgramUntouched();
    }
}

TEST_F(UpdaterTest, BadAnswersEndTheCheckQuietly) {
    UpdateServer other;
    // A genuine statement on the host the redirect points to: if the redirect were followed,
    // version 9.9 would be offered.
    publish(other, description("9.9"));
    const QByteArray redirect = QStringLiteral("%1updates.ini").arg(other.base()).toUtf8();
    QByteArray huge = description("1.2");
    // The statement itself is valid and the loop below signs the whole body, so it is the 256 KiB
    // of padding that makes this answer unusable.
    huge += QByteArray(256 * 1024, 'x');
    QByteArray binary;
    // 73 is odd, so 256 steps in a row give each byte value once; 4096 bytes run through them
    // sixteen times, control characters and NUL included.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 73) & 0xff);
    const struct {
        const char* what;
        UpdateServer::Answer answer;
    } cases[] = {
        {"huge", {200, huge, {}, {}}},
        {"binary", {200, binary, {}, {}}},
        {"no sections", {200, "Current_version=9.9\r\nFilename=x\r\n", {}, {}}},
        {"junk servers", {200, "[IP_ADDRESS]\r\n\x01\xff=\x80\r\n==\r\n[\r\n", {}, {}}},
        {"not found", {404, description("9.9"), {}, {}}},
        {"server error", {500, description("9.9"), {}, {}}},
        {"redirect to another host", {302, {}, {}, redirect}},
        {"stalls", {200, {}, Mode::Stall, {}}},
        {"stops half way", {200, description("9.9"), Mode::Halfway, {}}},
        {"stalls half way", {200, description("9.9"), Mode::StallHalfway, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        server.set("updates.ini", c.answer);
        // The body is signed in each case, even where it is junk, so a missing signature is not
        // what turns the answer down.
        server.set("updates.ini.sig", publisher.sign(c.answer.body));
        make({server.base()});
        ASSERT_TRUE(check(true));
        EXPECT_TRUE(window->offers.isEmpty());
        EXPECT_TRUE(window->upToDate.isEmpty());
        // Asked by hand: the user learns that no server gave a usable answer.
        EXPECT_EQ(window->noAnswer, QStringList{"1.15"});
        // The list in memory and the one on disk are both checked: a bad answer may change
        // neither.
        EXPECT_EQ(updater->ServerList(), QStringList{server.base()});
        EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble),
                  QStringList{server.base()});
        expectRunningProgramUntouched();
    }
    // Not one request arrived at the other host, so the redirect was not followed.
    EXPECT_EQ(other.requests().size(), 0u);
}

TEST_F(UpdaterTest, AStallingServerTimesOutAndTheNextOneIsAsked) {
    UpdateServer stalling;
    UpdateServer next;
    // No other server is needed to end the wait: the 700 ms request time-out gives up on this one
    // and the check moves on.
    stalling.set("updates.ini", UpdateServer::Answer{200, {}, Mode::Stall, {}});
    offerSignedProgram(next);
    make({stalling.base(), next.base()});
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(false));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
}

TEST_F(UpdaterTest, AnUpdaterGoingAwayEndsAWaitingCheck) {
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()});
    window->answer = FakeWindow::Answer::None;
    updater->StartUpdateCheck(true, false);
    // At this point the check is in the middle of its work, waiting for an answer that will not
    // come.
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return window->offers.size() == 1; }));
    // The window goes first because it refers to the updater. Destroying the updater must then end
    // the waiting check without a call to the missing window, a download or a hang.
    window.reset();
    updater.reset();
    expectRunningProgramUntouched();
}

// A "service.dat" in the current folder is what the check knows until a server answers.
TEST_F(UpdaterTest, ServiceDatStandsInUntilAServerAnswers) {
    // "service.dat" holds version 1.2 in both cases. Without a server it is offered; once a server
    // answers with 1.15 that answer replaces it, although 1.2 would sort as newer.
    const struct {
        bool serverAnswers;
        QStringList offers;
        QStringList upToDate;
    } cases[] = {
        {false, {"1.2"}, {}},
        {true, {}, {"1.15"}},
    };
    const struct BackAfterwards {
        QString folder = QDir::currentPath();
        ~BackAfterwards() { QDir::setCurrent(folder); }
    } back;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    writeFile(dir.filePath("service.dat"), description("1.2"));
    // The statement is built a second time for signing; the fixed clock makes both texts
    // identical, so the signature fits the file.
    writeFile(dir.filePath("service.dat.sig"), publisher.sign(description("1.2")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverAnswers);
        UpdateServer server;
        // Otherwise the server answers 404, which counts as no answer.
        if (c.serverAnswers)
            publish(server, description("1.15"));
        make({server.base()});
        window->answer = FakeWindow::Answer::No;
        const bool ended = check(true);
        EXPECT_TRUE(ended);
        EXPECT_EQ(window->offers, c.offers);
        EXPECT_EQ(window->upToDate, c.upToDate);
    }
}

// What a hostile server or anyone on a plain http:// path can offer instead of the publisher's
// current statement: none of it is offered, downloaded or taken as the server list.
TEST_F(UpdaterTest, AHostileServerCanNeitherRollBackNorSwapNorTakeOverTheList) {
    const TestPublisher stranger;
    // This build ignores --version and leaves its mark however it is started, so ran.txt would
    // show even an attempt to ask for its version.
    const QByteArray olderBuild =
        "#!/bin/sh\necho old build > '" + dir.filePath("ran.txt").toUtf8() + "'\n";
    const QByteArray takeover = "[IP_ADDRESS]\r\n1=http://attacker.example/u/\r\n";
    const QByteArray genuine = description("1.2");
    // Edited after the genuine text was made, while the row below keeps the genuine signature;
    // text and signature no longer belong together.
    QByteArray edited = genuine;
    edited.replace("Current_version=1.2", "Current_version=9");
    // In the first two rows the signature is right and the statement is ours, so the refusal has
    // to come from its age or its version. The other rows fail on product or signature and count
    // as no answer.
    const struct {
        const char* what;
        QByteArray text;
        QByteArray signature;
        QByteArray file;
        QStringList upToDate;  // asked by hand
        QStringList outOfDate; // asked by hand
    } cases[] = {
        // An older build the publisher really signed, its statement replayed as it was.
        {"rollback to a genuinely signed older release",
         description("1.14", takeover, olderBuild, kNow.addDays(-200)),
         publisher.sign(description("1.14", takeover, olderBuild, kNow.addDays(-200))),
         olderBuild,
         {},
         {"1.15"}},
        {"a current statement of an older release",
         description("1.14", {}, olderBuild),
         publisher.sign(description("1.14", {}, olderBuild)),
         olderBuild,
         {"1.14"},
         {}},
        {"version edited after signing",
         edited + takeover,
         publisher.sign(genuine),
         newProgram,
         {},
         {}},
        {"another product's signed statement",
         description("9.9", takeover, olderBuild, kNow.addDays(-1), "Other_Product"),
         publisher.sign(
             description("9.9", takeover, olderBuild, kNow.addDays(-1), "Other_Product")),
         olderBuild,
         {},
         {}},
        {"unsigned list over http", description("1.15", takeover), {}, newProgram, {}, {}},
        {"list signed by another key",
         description("1.15", takeover),
         stranger.sign(description("1.15", takeover)),
         newProgram,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        server.set("updates.ini", c.text);
        // Without a signature the file is not set at all, so the request for it gets 404.
        if (!c.signature.isEmpty())
            server.set("updates.ini.sig", c.signature);
        server.set("bin/GPRS_Zalvo3_Velorin", c.file);
        make({server.base()});
        ASSERT_TRUE(check(true));
        EXPECT_TRUE(window->offers.isEmpty());
        EXPECT_EQ(window->upToDate, c.upToDate);
        EXPECT_EQ(window->outOfDate, c.outOfDate);
        // Nothing the publisher signed for us: no usable answer.
        EXPECT_EQ(window->noAnswer, c.upToDate.isEmpty() && c.outOfDate.isEmpty()
                                        ? QStringList{"1.15"}
                                        : QStringList());
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        // data.dat still holds only the server it began with, so no list from these answers was
        // stored, not even the one in the genuinely signed old statement.
        EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble),
                  QStringList{server.base()});
        expectRunningProgramUntouched();
    }
}

// The program of another release, even one the publisher signed, does not pass for the file
// the current statement names; the next server is tried.
TEST_F(UpdaterTest, ASwappedFileIsRefusedAndTheNextServerServesTheSignedOne) {
    UpdateServer swapping;
    UpdateServer honest;
    offerSignedProgram(swapping);
    // The replaced word has the same length, so the size fits and only the hash can tell the file
    // from the signed one.
    swapping.set("bin/GPRS_Zalvo3_Velorin", QByteArray(newProgram).replace("ran", "old"));
    offerSignedProgram(honest);
    make({swapping.base(), honest.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    // A server that fails on the way is no refusal as long as a later one delivers; the user is
    // told only when none did.
    EXPECT_TRUE(window->refusals.empty());
}

// Signed information older than the allowed age proves nothing about today's release.
TEST_F(UpdaterTest, StaleSignedInformationIsReportedOutOfDateNotUpToDate) {
    // The default limit is 30 days, tested one day to either side. An automatic check says nothing
    // about a stale statement.
    const struct {
        const char* what;
        int ageDays;
        bool asked;
        QStringList offers;
        QStringList outOfDate;
    } cases[] = {
        {"stale, asked by hand", 31, true, {}, {"1.15"}},
        {"stale, automatic", 31, false, {}, {}},
        {"just within the age", 29, true, {"1.2"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        publish(server, description("1.2", {}, std::nullopt, kNow.addDays(-c.ageDays)));
        make({server.base()});
        window->answer = FakeWindow::Answer::No;
        ASSERT_TRUE(check(c.asked));
        EXPECT_EQ(window->offers, c.offers);
        EXPECT_EQ(window->outOfDate, c.outOfDate);
        // As many Stale entries as there are reports, so none at all for the rows without one.
        EXPECT_EQ(window->doubts, std::vector<StatementDoubt>(std::size_t(c.outOfDate.size()),
                                                              StatementDoubt::Stale));
        EXPECT_TRUE(window->upToDate.isEmpty());
    }
    // A mirror holding the frozen statement does not hide a current one further down the list.
    UpdateServer frozen;
    UpdateServer current;
    publish(frozen, description("1.16", {}, std::nullopt, kNow.addDays(-90)));
    publish(current, description("1.2"));
    // The limit comes from the settings: raised to 60 days, it still shuts out the statement of 90
    // days, and the one-day-old one of the second server is offered.
    make({frozen.base(), current.base()}, [](UpdaterSettings& s) { s.maxStatementAgeDays = 60; });
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(true));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
}

// Answers that never end, or end only after ages, are cut while they stream.
TEST_F(UpdaterTest, EndlessAndDrippingAnswersAreCutByTheirCapsAndDeadlines) {
    // Each row slows down either the statement or the program file and leaves the other normal, so
    // the cap or deadline of that stage has to act by itself.
    const struct {
        const char* what;
        Mode description;
        Mode file;
    } cases[] = {
        {"endless description without a length", Mode::Endless, Mode::Normal},
        {"dripping description", Mode::Drip, Mode::Normal},
        {"endless program file", Mode::Normal, Mode::Endless},
        {"dripping program file", Mode::Normal, Mode::Drip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        server.dripMs = 100;
        offerSignedProgram(server);
        // The signature set by offerSignedProgram still fits, because this text comes out the same
        // with the fixed clock.
        const QByteArray text = description("1.2");
        server.set("updates.ini", UpdateServer::Answer{200, text, c.description, {}});
        server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{200, newProgram, c.file, {}});
        make({server.base()}, [](UpdaterSettings& s) {
            // A byte every 0.1 s never trips the 0.7 s stall time-out.
            s.checkDeadlineMs = 1'500;
            // At a byte every 0.1 s some 15 bytes arrive within 1.5 s, far less than the program
            // file, so the dripping download cannot finish.
            s.downloadDeadlineMs = 1'500;
        });
        ASSERT_TRUE(check(true)) << "the check did not end";
        // The client must close the connection itself; ending the check while the answer still
        // flows would leave the stream open here.
        ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return server.streamsClosed(); }))
            << "the client kept reading";
        // An upper bound for what the server could push before it was cut off, well above any file
        // of this test and far below an answer read without a limit.
        EXPECT_LT(server.streamed(), qint64{16} * 1024 * 1024);
        if (c.file != Mode::Normal) {
            // Only a download ends in a refusal. A statement that never arrives in full gives no
            // offer, which the other branch checks.
            ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
            // Past the signed length it is another file; cut short by time it is a failure.
            const UpdateRefusal why = c.file == Mode::Endless ? UpdateRefusal::BadSignature
                                                              : UpdateRefusal::DownloadFailed;
            EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{why});
        } else {
            EXPECT_TRUE(window->offers.isEmpty());
        }
        expectRunningProgramUntouched();
    }
}

// Signed but stale answers are read in full; many section names over many servers still cost
// a bounded time (the check's own wait fails otherwise).
TEST_F(UpdaterTest, ManySectionNamesOverManyServersAreReadInLinearTime) {
    QByteArray spam;
    // Each line is a new section name of at most about 9 bytes, so 512 KiB holds nearly 60,000
    // different names. Comparing each with all earlier ones would take far too long.
    for (int i = 0; spam.size() < 512 * 1024; ++i)
        spam += "[s" + QByteArray::number(i) + "]\n";
    // The section that matters comes after all the others, so they must be read first. At 40 days
    // it is stale, which makes the check go on to the next server rather than settle early.
    const QByteArray text = spam + description("1.2", {}, std::nullopt, kNow.addDays(-40));
    std::vector<std::unique_ptr<UpdateServer>> servers;
    QStringList bases;
    for (int i = 0; i < 6; ++i) {
        // Held by pointer because a QObject can be neither copied nor moved when the vector grows.
        servers.push_back(std::make_unique<UpdateServer>());
        publish(*servers.back(), text);
        bases << servers.back()->base();
    }
    // The texts are larger than 512 KiB, so the cap is raised to 1 MiB; otherwise size and not
    // parsing might decide the result.
    make(bases, [](UpdaterSettings& s) { s.descriptionCap = 1024 * 1024; });
    ASSERT_TRUE(check(true));
    for (const auto& server : servers)
        EXPECT_EQ(server->requestsFor("updates.ini"), 1);
    // Six servers give the same stale statement, yet the user gets one report.
    EXPECT_EQ(window->outOfDate, QStringList{"1.15"});
}

// The program's end stops a download at once and leaves no partial file behind.
TEST_F(UpdaterTest, TheEndOfTheProgramStopsADownloadWithoutAPartialFile) {
    UpdateServer server;
    offerSignedProgram(server);
    server.set("bin/GPRS_Zalvo3_Velorin",
               UpdateServer::Answer{200, newProgram, Mode::StallHalfway, {}});
    // Ten minutes, so that the request time-out cannot be what ends the download here.
    make({server.base()}, [](UpdaterSettings& s) { s.requestTimeoutMs = 600'000; });
    updater->StartUpdateCheck(true, false);
    // A change of the percentage wakes nobody; the ticking timer makes the wait look at its
    // condition again.
    const auto poll = scheduler.createTimer(20, [] {});
    poll->start();
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return updater->downloadPercent() == 50; }));
    // Without this the check after the destruction would also pass if there had been no partial
    // file at all.
    ASSERT_TRUE(QFile::exists(program + ".new"));
    // Window before updater, as the window refers to it; the updater's destructor then has to stop
    // the transfer and remove the file.
    window.reset();
    updater.reset();
    EXPECT_FALSE(QFile::exists(program + ".new"));
    expectRunningProgramUntouched();
}

// A link planted under the download's name is replaced, never written through.
TEST_F(UpdaterTest, ALinkPlantedAsTheDownloadFileIsNotFollowed) {
    const QString target = dir.filePath("victim");
    writeFile(target, "keep me");
    // The link has the name under which the download is written, so opening it without care would
    // overwrite the file it points to.
    ASSERT_TRUE(QFile::link(target, program + ".new"));
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_EQ(readAll(program), newProgram);
    // The link must not have been moved into the program's place either; what stands there is a
    // file of its own.
    EXPECT_FALSE(QFileInfo(program).isSymLink());
}

// A new program that cannot be started is taken back out and the running one put back.
TEST_F(UpdaterTest, AFailedStartPutsTheOldProgramBack) {
    UpdateServer server;
    offerSignedProgram(server);
    QStringList started;
    make({server.base()}, [&started](UpdaterSettings& s) {
        // Notes the path and reports failure, as if the system could not start the new program.
        s.start = [&started](const QString& path) {
            started << path;
            return false;
        };
    });
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::ReplaceFailed});
    // One attempt, at the program's final path: the new file was already in place when it was
    // started, so what follows is a real way back and not a download that was never installed.
    EXPECT_EQ(started, QStringList{program});
    EXPECT_FALSE(window->closedForRestart);
    expectRunningProgramUntouched();
    // The way back has to keep the permissions as well as the bytes, or the old program could no
    // longer be started.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
}

// "Yes" is remembered for the whole run: a later offer closed with the close box downloads.
TEST_F(UpdaterTest, AYesIsCarriedOverToALaterCheckClosedWithTheCloseBox) {
    UpdateServer server;
    publish(server, description("1.2"));
    // The offer is accepted but the file is missing, so the choice is made while the download
    // fails.
    server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{404, "not yet", {}, {}});
    make({server.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    EXPECT_TRUE(updater->DownloadChosen());
    server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
    // The same updater is kept, as the choice is stored in it. On a new one the close box would
    // not download.
    window->answer = FakeWindow::Answer::CloseBox;
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
}

// Servers are tried in list order; what a failed attempt wrote does not stay in the file.
TEST_F(UpdaterTest, TheDownloadTriesTheServersInOrderFromAnEmptyFile) {
    UpdateServer first;
    UpdateServer second;
    UpdateServer third;
    for (UpdateServer* s : {&first, &second, &third})
        offerSignedProgram(*s);
    first.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{500, "broken", {}, {}});
    // This server leaves half of the file behind. Were the next attempt appended to it, the result
    // would be one and a half times the signed size and be refused.
    second.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{200, newProgram, Mode::Halfway, {}});
    // The list is kept in the order of data.dat: no server announces another.
    make({first.base(), second.base(), third.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    // Gives the number of a server's first request for the program on the counter shared by all
    // servers, or 0 if there was none.
    const auto orderOf = [](const UpdateServer& s) {
        for (const auto& r : s.requests())
            if (r.path.endsWith("/bin/GPRS_Zalvo3_Velorin"))
                return r.order;
        return 0;
    };
    EXPECT_LT(orderOf(first), orderOf(second));
    EXPECT_LT(orderOf(second), orderOf(third));
    // Guards the two comparisons above: with 0 for the first server they could hold although it
    // was never asked for the file.
    EXPECT_GT(orderOf(first), 0);
}

// The progress follows the bytes against the announced length, or the bytes alone without one.
TEST_F(UpdaterTest, TheProgressFollowsTheDownload) {
    // Both modes send half of the file and then stall, which holds the percentage still long
    // enough to be seen. With the length announced that is 50; without one there is nothing to
    // compare with and it reads 100.
    const struct {
        Mode mode;
        int percent;
    } cases[] = {{Mode::StallHalfway, 50}, {Mode::ChunkedHalfway, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        UpdateServer server;
        offerSignedProgram(server);
        server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{200, newProgram, c.mode, {}});
        make({server.base()});
        EXPECT_EQ(updater->downloadPercent(), 0);
        updater->StartUpdateCheck(true, false);
        const auto poll = scheduler.createTimer(20, [] {});
        poll->start();
        ASSERT_TRUE(
            scheduler.waitFor(5'000, [&] { return updater->downloadPercent() == c.percent; }));
        // The stall ends in the request time-out, after which the percentage is back at 0 for the
        // next attempt.
        ASSERT_TRUE(scheduler.waitFor(20'000, [&] { return !updater->CheckBusy(); }));
        EXPECT_EQ(updater->downloadPercent(), 0);
    }
}

// Checks follow each other every 200 minutes once the cycle runs.
TEST(UpdaterCycleTest, ACheckStartsEveryTwoHundredMinutes) {
    QTemporaryDir dir;
    // Time moves only when the test advances it, so 200 minutes pass at once and the boundary can
    // be met to the millisecond.
    VirtualScheduler virtualTime;
    UpdaterSettings s;
    s.serverListFile = dir.filePath("data.dat");
    s.programPath = dir.filePath("program");
    TUpdater updater(s, virtualTime);
    // With automatic checks on, the cycle starts here, but the first check does not: CheckBusy is
    // still false.
    updater.ConfigureUpdater("GPRS_Zalvo", "1.15", true, true);
    EXPECT_FALSE(updater.CheckBusy());
    // 200 x 60 x 1000 = 12,000,000 ms; one millisecond before that nothing may have started.
    virtualTime.advance(12'000'000 - 1);
    EXPECT_FALSE(updater.CheckBusy());
    virtualTime.advance(1);
    EXPECT_TRUE(updater.CheckBusy());
}

// The publishing script's output, served as it is, is a complete update; a key that is no
// publisher key is refused before anything is written.
TEST_F(UpdaterTest, WhatTheSigningScriptWritesIsACompleteUpdate) {
    // Gives the script's exit code, or -1 when it takes over 30 s or ends in a crash, so neither
    // can pass for a success. It is run through sh and needs no execute permission of its own.
    const auto run = [](const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.start(QStringLiteral("sh"),
                      QStringList{QStringLiteral(ZALVO_SIGN_RELEASE)} + arguments);
        if (!process.waitForFinished(30'000))
            return -1;
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const auto generate = [](const QString& path, const QStringList& algorithm) {
        return QProcess::execute(QStringLiteral("openssl"),
                                 QStringList{"genpkey"} + algorithm + QStringList{"-out", path});
    };
    const QString key = dir.filePath("publisher.pem");
    ASSERT_EQ(generate(key, {"-algorithm", "ed25519"}), 0);
    QByteArray publicHex;
    // The script prints the public key as hexadecimal text, the form that is decoded into the
    // updater's settings further down.
    ASSERT_EQ(run({"--public-key", key}, &publicHex), 0);
    const QString release = dir.filePath("release-build");
    writeFile(release, newProgram, true);
    UpdateServer server;
    const QString out = dir.filePath("www");
    ASSERT_EQ(run({"--key", key, "--product", "GPRS_Zalvo", "--version", "1.2", "--file", release,
                   "--name", "bin/GPRS_Zalvo3_Velorin", "--server", server.base(), "--valid-days",
                   "10", "--out", out}),
              0);
    // Whatever the script wrote is served under its path relative to the output folder, with no
    // file added or adapted by the test.
    QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
    QStringList served;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(out).relativeFilePath(path);
        served << relative;
        server.set(relative.toUtf8(), readAll(path));
    }
    served.sort();
    // The list is exact, so the test also fails if the script leaves the key or a working file in
    // the folder to be published.
    EXPECT_EQ(served, (QStringList{"bin/GPRS_Zalvo3_Velorin", "updates.ini", "updates.ini.sig"}));
    make({server.base()}, [&publicHex](UpdaterSettings& s) {
        // Trimmed because the script's output ends with a line end.
        s.publicKeys = {QByteArray::fromHex(publicHex.trimmed())};
        // The script dates the statement by the real clock; measured against kNow it might be too
        // old or too far ahead.
        s.now = [] { return QDateTime::currentDateTimeUtc(); };
    });
    ASSERT_TRUE(check(false));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);

    // Keys that cannot make a publisher's signature.
    const QString other = dir.filePath("ec.pem");
    ASSERT_EQ(generate(other, {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}), 0);
    const QString refused = dir.filePath("refused");
    // One is a valid key of another kind, the other, the program script, is no key at all.
    for (const QString& bad : {other, release}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_NE(run({"--key", bad, "--product", "GPRS_Zalvo", "--version", "1.3", "--file",
                       release, "--out", refused}),
                  0);
        // The folder must not even exist, so the refusal comes before the first write.
        EXPECT_FALSE(QFile::exists(refused));
    }
}

// The script publishes only what the configurator can use: the version the build itself says,
// a statement the programs do not take for out of date before it expires, one product a
// folder; a key kept under a pass phrase is opened with --passin.
TEST_F(UpdaterTest, TheSigningScriptRefusesWhatTheConfiguratorCouldNotUse) {
    QByteArray errors;
    const auto run = [&errors](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("sh"),
                      QStringList{QStringLiteral(ZALVO_SIGN_RELEASE)} + arguments);
        if (!process.waitForFinished(30'000))
            return -1;
        // Kept from the latest run for the tests of the message; a run that times out leaves the
        // text of the one before.
        errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QString key = dir.filePath("locked.pem");
    ASSERT_EQ(QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-aes-256-cbc",
                                            "-pass", "pass:secret", "-out", key}),
              0);
    const QString release = dir.filePath("release-build");
    writeFile(release, newProgram, true);
    const QString out = dir.filePath("www");
    const QStringList common{"--key", key, "--file", release, "--out", out};
    // The order of the rows matters, as they share one output folder: the last one is refused only
    // because the row before it has published another product there.
    const struct {
        const char* what;
        QStringList arguments;
        bool published;
        const char* said; // on the error output
    } cases[] = {
        {"wrong pass phrase",
         QStringList{"--passin", "pass:wrong", "--product", "GPRS_Zalvo", "--version", "1.2"},
         false, "pass phrase"},
        {"another version than the build's",
         {"--passin", "pass:secret", "--product", "GPRS_Zalvo", "--version", "1.3"},
         false,
         "GPRS_Zalvo3_Velorin 1.2"},
        {"valid longer than the programs wait",
         {"--passin", "pass:secret", "--product", "GPRS_Zalvo", "--version", "1.2", "--valid-days",
          "31"},
         false,
         "30 days"},
        {"published",
         {"--passin", "pass:secret", "--product", "GPRS_Zalvo", "--version", "1.2", "--valid-days",
          "30"},
         true,
         "published"},
        {"a second product into the same folder",
         {"--passin", "pass:secret", "--product", "Other", "--version", "1.2"},
         false,
         "already holds the statement of GPRS_Zalvo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty until the first successful run, afterwards the published statement; a refused run
        // must leave either as it was.
        const QByteArray before = readAll(out + "/updates.ini");
        EXPECT_EQ(run(c.arguments + common) == 0, c.published) << errors.toStdString();
        // Each run has to say why on its error output; the exit code alone could hide a refusal
        // for another reason than the one the row is about.
        EXPECT_TRUE(errors.contains(c.said)) << errors.toStdString();
        if (!c.published) {
            EXPECT_EQ(readAll(out + "/updates.ini"), before);
        }
    }
    const QByteArray statement = readAll(out + "/updates.ini");
    EXPECT_TRUE(statement.startsWith("[GPRS_Zalvo]\r\n"));
    EXPECT_TRUE(statement.contains("\r\nPlatform=" + currentPlatform().toUtf8() + "\r\n"))
        << statement.toStdString(); // Another product is published with a warning, in a folder of
                                    // its own.
    EXPECT_EQ(run({"--passin", "pass:secret", "--product", "Other", "--version", "1.2", "--key",
                   key, "--file", release, "--out", dir.filePath("other")}),
              0);
    // Another product is allowed in its own folder, so the exit code is 0 and only the warning
    // tells the user what the programs look for.
    EXPECT_TRUE(errors.contains("looks for GPRS_Zalvo only")) << errors.toStdString();
}

// The bounds come from the configuration; anything but a positive number keeps the default.
TEST(UpdaterSettingsTest, BoundsFromTheConfiguration) {
    // The seconds become milliseconds: 5 gives 5'000. Zero, negative numbers and text keep the
    // default, and so do values too large for an int, such as 3000000000, which is above
    // 2147483647.
    const struct {
        const char* text;
        int checkMs;
        int downloadMs;
        int ageDays;
    } cases[] = {
        {"", 120'000, 1'800'000, 30},
        {"CheckDeadlineSeconds=5\nDownloadDeadlineSeconds=60\nMaxAgeDays=7\n", 5'000, 60'000, 7},
        {"CheckDeadlineSeconds=0\nDownloadDeadlineSeconds=-4\nMaxAgeDays=x\n", 120'000, 1'800'000,
         30},
        {"CheckDeadlineSeconds=99999999999\nMaxAgeDays=3000000000\n", 120'000, 1'800'000, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Configuration configuration;
        // The section line is put in front, so each row lists only its keys; the empty row tests a
        // section without any.
        configuration.mergeIni(QByteArray("[Updater]\n") + c.text);
        const UpdaterSettings s = UpdaterSettings::fromConfiguration(configuration, "d", "p");
        EXPECT_EQ(s.checkDeadlineMs, c.checkMs);
        EXPECT_EQ(s.downloadDeadlineMs, c.downloadMs);
        EXPECT_EQ(s.maxStatementAgeDays, c.ageDays);
    }
}

// PublicKey lists the publisher's keys, separated by commas; what is not a key is left out.
TEST(UpdaterSettingsTest, PublisherKeysFromTheConfiguration) {
    const QString a(64, u'a');
    const QString b = QStringLiteral("0123456789ABCDEF").repeated(4);
    // A key is 64 hexadecimal digits, 32 bytes, in either case, and blanks around the commas are
    // allowed. In the third row "xyz" is no number, 62 digits are one byte short and the last
    // comma leaves an empty entry; the good key beside them still counts.
    const struct {
        QString value;
        QList<QByteArray> keys;
    } cases[] = {
        {a, {QByteArray::fromHex(a.toLatin1())}},
        {a + ", " + b, {QByteArray::fromHex(a.toLatin1()), QByteArray::fromHex(b.toLatin1())}},
        {a + ",xyz," + b.left(62) + ",", {QByteArray::fromHex(a.toLatin1())}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        Configuration configuration;
        configuration.setValue("Updater/PublicKey", c.value);
        EXPECT_EQ(UpdaterSettings::fromConfiguration(configuration, "d", "p").publicKeys, c.keys);
    }
}

} // namespace
