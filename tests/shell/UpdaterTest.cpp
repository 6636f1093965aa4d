#include "QtPrinters.h"
#include "TestSigning.h"
#include "UpdateServer.h"

#include <FaultRecord.h>
#include <QtScheduler.h>
#include <ReleaseSignature.h>
#include <TUpdater.h>
#include <UpdateDescription.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace zalvo;
using namespace zalvo::test;
using Mode = UpdateServer::Mode;

namespace {

constexpr unsigned char kScramble = 0xA5;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

QByteArray description(const QByteArray& version, const QByteArray& extra = {}) {
    return "[GPRS_Zalvo]\r\nCurrent_version=" + version +
           "\r\nFilename=bin/GPRS_Zalvo3_Velorin\r\n" + extra;
}

// The update window as a user answers it.
struct FakeWindow final : UpdateWindow {
    enum class Answer { Yes, No, CloseBox, None };
    explicit FakeWindow(TUpdater& u) : updater(u) {}
    void offerNewerVersion(const QString&, const QString& remote) override {
        offers << remote;
        if (answer == Answer::Yes)
            updater.answerDownload();
        else if (answer == Answer::No)
            updater.answerDecline();
        else if (answer == Answer::CloseBox)
            updater.windowClosed();
    }
    void reportUpToDate(const QString&, const QString& remote) override { upToDate << remote; }
    void reportRefusal(UpdateRefusal why) override { refusals.push_back(why); }
    void closeForRestart() override { closedForRestart = true; }

    TUpdater& updater;
    Answer answer = Answer::Yes;
    QStringList offers;
    QStringList upToDate;
    std::vector<UpdateRefusal> refusals;
    bool closedForRestart = false;
};

// A program folder with a running "program" (a script), data.dat and the updater around it.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath("GPRS_Zalvo3_Velorin");
        writeFile(program, kRunning, true);
        newProgram = "#!/bin/sh\necho ran > '" + dir.filePath("ran.txt").toUtf8() + "'\n";
    }

    UpdaterSettings settings(const QStringList& servers) {
        UpdaterSettings s;
        s.serverListFile = dir.filePath("data.dat");
        s.programPath = program;
        s.scramble = kScramble;
        s.defaultServer = QStringLiteral("http://default.invalid/download/updates/");
        s.publicKey = publisher.publicKey();
        s.requestTimeoutMs = 700;
        if (!servers.isEmpty())
            writeFile(s.serverListFile, writeServerList(servers, kScramble));
        return s;
    }

    TUpdater& make(const QStringList& servers) {
        updater.emplace(settings(servers), scheduler);
        window.emplace(*updater);
        updater->setWindow(&*window);
        updater->ConfigureUpdater("GPRS_Zalvo", "1.15", false, true);
        updater->setRestartHandler([this](QObject*, const QString& name) { restartedWith = name; });
        return *updater;
    }

    // Runs one check to its end; false when it did not end in time.
    bool check(bool reportUpToDate) {
        updater->StartUpdateCheck(true, reportUpToDate);
        return scheduler.waitFor(20'000, [this] { return !updater->CheckBusy(); });
    }

    void offerSignedProgram(UpdateServer& server, const QByteArray& version = "1.2") {
        server.set("updates.ini", description(version));
        server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
        server.set("bin/GPRS_Zalvo3_Velorin.sig", publisher.sign(newProgram));
    }

    // The started program leaves no event behind: a ticking timer lets the wait look again.
    bool ranNewProgram() {
        const auto poll = scheduler.createTimer(20, [] {});
        poll->start();
        return scheduler.waitFor(5'000, [this] { return QFile::exists(dir.filePath("ran.txt")); });
    }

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
    QtScheduler scheduler;
    std::optional<TUpdater> updater;
    std::optional<FakeWindow> window;
    std::optional<QString> restartedWith;
};

TEST(VersionComparisonTest, ComparesAsText) {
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
    const auto d = UpdateDescription::parse("[GPRS_Zalvo]\nCurrent_version=1.2\n[Other]\nx=1\r\n"
                                            "[GPRS_Zalvo]\nCurrent_version=1.9\nFilename=late\n");
    EXPECT_EQ(d.value("GPRS_Zalvo", "Current_version"), "1.2");
    EXPECT_FALSE(d.value("GPRS_Zalvo", "Filename"));
    EXPECT_EQ(d.value("Other", "x"), "1");
}

TEST(UpdateDescriptionTest, ServerListLinesTakeTheTextAfterTheFirstEquals) {
    QStringList servers{"http://b.example/u/", "http://a.example/u/"};
    const auto same = UpdateDescription::parse(
        "[IP_ADDRESS]\nhttp://A.example/u/\nx=http://b.example/u/\n[IP_ADDRESS]\ny=http://c/\n");
    // Case differs: a change.
    EXPECT_TRUE(syncServerList(same, servers));
    EXPECT_EQ(servers, (QStringList{"http://A.example/u/", "http://b.example/u/"}));
    const auto again = UpdateDescription::parse(
        "[IP_ADDRESS]\n1=http://b.example/u/\n2=http://A.example/u/?q=a=b\n");
    servers = {"http://b.example/u/", "http://A.example/u/?q=a=b"};
    EXPECT_FALSE(syncServerList(again, servers));
    EXPECT_EQ(servers, (QStringList{"http://A.example/u/?q=a=b", "http://b.example/u/"}));
}

TEST(UpdateDescriptionTest, JunkNeverEmptiesTheServerList) {
    const QStringList before{"http://a.example/u/"};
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
    const QStringList expected{"https://xn--bcher-kva.example/u/", "https://x.example/%C3%AF/"};
    EXPECT_EQ(announcedServers(description), expected);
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
    EXPECT_TRUE(verifyReleaseSignature(file, signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file + "x", signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file.left(5), signature, publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file, stranger.sign(file), publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file, signature.left(63), publisher.publicKey()));
    EXPECT_FALSE(verifyReleaseSignature(file, signature, QByteArray()));
    EXPECT_FALSE(verifyReleaseSignature(file, QByteArray(64, '\0'), QByteArray(32, '\0')));
}

TEST_F(UpdaterTest, FirstStartWritesTheDefaultServerScrambled) {
    UpdaterSettings s = settings({});
    ASSERT_FALSE(QFile::exists(s.serverListFile));
    TUpdater first(s, scheduler);
    const QByteArray bytes = readAll(s.serverListFile);
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), 1);
    EXPECT_FALSE(bytes.contains("default"));
    EXPECT_EQ(readServerList(bytes, kScramble), QStringList{s.defaultServer});
    EXPECT_EQ(first.ServerList(), QStringList{s.defaultServer});
}

TEST_F(UpdaterTest, OffersOnlyAVersionThatSortsAfterTheRunningOne) {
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
        server.set("updates.ini", description(c.remote));
        make({server.base()});
        window->answer = FakeWindow::Answer::No;
        ASSERT_TRUE(check(c.reportUpToDate));
        EXPECT_EQ(window->offers, c.offered ? QStringList{c.remote} : QStringList());
        EXPECT_EQ(window->upToDate, c.reported ? QStringList{c.remote} : QStringList());
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
        ASSERT_FALSE(server.requests().empty());
        const QByteArray head = server.requests().front().head;
        EXPECT_TRUE(head.contains("Cache-Control: no-cache, must-revalidate"));
        EXPECT_TRUE(head.contains("Pragma: no-cache"));
    }
}

TEST_F(UpdaterTest, WithoutTheProductSectionNothingIsShownEvenWhenAsked) {
    UpdateServer server;
    server.set("updates.ini", "[Other_Product]\r\nCurrent_version=9.9\r\nFilename=x\r\n");
    make({server.base()});
    ASSERT_TRUE(check(true));
    EXPECT_TRUE(window->offers.isEmpty());
    EXPECT_TRUE(window->upToDate.isEmpty());
}

TEST_F(UpdaterTest, AnnouncedServersReplaceTheListSortedAndStopTheAsking) {
    UpdateServer first;
    UpdateServer second;
    first.set("updates.ini",
              description("1.15",
                          "[IP_ADDRESS]\r\n1=http://z.example/u/\r\n2=http://B.example/u/\r\n"
                          "http://a.example/u/\r\n"));
    second.set("updates.ini", description("1.15"));
    make({first.base(), second.base()});
    ASSERT_TRUE(check(false));
    const QStringList expected{"http://a.example/u/", "http://B.example/u/", "http://z.example/u/"};
    EXPECT_EQ(updater->ServerList(), expected);
    EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble), expected);
    EXPECT_FALSE(readAll(dir.filePath("data.dat")).contains("example"));
    EXPECT_EQ(second.requestsFor("updates.ini"), 0);
}

TEST_F(UpdaterTest, AnUnchangedListAsksTheNextServerAndTheFirstAnswerHolds) {
    UpdateServer first;
    UpdateServer second;
    const QString servers = "[IP_ADDRESS]\r\n1=" + first.base() + "\r\n2=" + second.base() + "\r\n";
    first.set("updates.ini", description("1.15", servers.toUtf8()));
    second.set("updates.ini", description("1.2", servers.toUtf8()));
    make({first.base(), second.base()});
    const QByteArray before = readAll(dir.filePath("data.dat"));
    ASSERT_TRUE(check(true));
    EXPECT_EQ(second.requestsFor("updates.ini"), 1);
    EXPECT_TRUE(window->offers.isEmpty());
    EXPECT_EQ(window->upToDate, QStringList{"1.15"});
    EXPECT_EQ(readAll(dir.filePath("data.dat")), before);
}

TEST_F(UpdaterTest, TheCloseBoxAndNoDoNotDownload) {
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
    server.set("updates.ini", UpdateServer::Answer{200, {}, Mode::Stall, {}});
    make({server.base()});
    int finished = 0;
    QObject::connect(&*updater, &TUpdater::checkFinished, [&finished] { ++finished; });
    // Automatic checks are off, yet a check by hand starts the periodic cycle.
    EXPECT_FALSE(updater->checkTimerActive());
    updater->StartUpdateCheck(true, false);
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return server.requests().size() == 1; }));
    updater->StartUpdateCheck(true, true);
    EXPECT_TRUE(updater->CheckBusy());
    EXPECT_TRUE(updater->checkTimerActive());
    ASSERT_TRUE(scheduler.waitFor(20'000, [&] { return finished == 1; }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(window->upToDate.isEmpty());
}

TEST_F(UpdaterTest, ASignedDownloadReplacesAndStartsTheNewProgram) {
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()});
    writeFile(program + ".old", "older still");
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    EXPECT_EQ(readAll(program + ".old"), kRunning);
    EXPECT_FALSE(QFile::exists(program + ".new"));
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
    server.set("bin/GPRS_Zalvo3_Velorin",
               UpdateServer::Answer{200, newProgram, Mode::StallHalfway, {}});
    make({server.base()});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(check(false)) << "the check hung on the stalled download";
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::DownloadFailed});
    expectRunningProgramUntouched();

    window->refusals.clear();
    offerSignedProgram(server);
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

TEST_F(UpdaterTest, DownloadsWithoutAValidSignatureAreRefused) {
    const TestPublisher stranger;
    const QByteArray name = "bin/GPRS_Zalvo3_Velorin";
    const struct {
        const char* what;
        UpdateServer::Answer file;
        std::optional<UpdateServer::Answer> signature;
        UpdateRefusal why;
    } cases[] = {
        {"tampered",
         {200, newProgram + "rm -rf ~\n", {}, {}},
         UpdateServer::Answer{200, publisher.sign(newProgram), {}, {}},
         UpdateRefusal::BadSignature},
        {"unsigned", {200, newProgram, {}, {}}, std::nullopt, UpdateRefusal::Unsigned},
        {"signed by another key",
         {200, newProgram, {}, {}},
         UpdateServer::Answer{200, stranger.sign(newProgram), {}, {}},
         UpdateRefusal::BadSignature},
        {"signature cut short",
         {200, newProgram, {}, {}},
         UpdateServer::Answer{200, publisher.sign(newProgram).left(40), {}, {}},
         UpdateRefusal::Unsigned},
        {"stops half way",
         {200, newProgram, Mode::Halfway, {}},
         UpdateServer::Answer{200, publisher.sign(newProgram), {}, {}},
         UpdateRefusal::DownloadFailed},
        {"stalls half way",
         {200, newProgram, Mode::StallHalfway, {}},
         UpdateServer::Answer{200, publisher.sign(newProgram), {}, {}},
         UpdateRefusal::DownloadFailed},
        {"file missing", {404, "gone", {}, {}}, std::nullopt, UpdateRefusal::DownloadFailed},
        {"server error",
         {500, "oops", {}, {}},
         UpdateServer::Answer{200, publisher.sign("oops"), {}, {}},
         UpdateRefusal::DownloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateServer server;
        server.set("updates.ini", description("1.2"));
        server.set(name, c.file);
        if (c.signature)
            server.set(name + ".sig", *c.signature);
        make({server.base()});
        ASSERT_TRUE(check(false));
        ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
        EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{c.why});
        EXPECT_FALSE(window->closedForRestart);
        expectRunningProgramUntouched();
    }
}

TEST_F(UpdaterTest, BadAnswersEndTheCheckQuietly) {
    UpdateServer other;
    other.set("updates.ini", description("9.9"));
    const QByteArray redirect = QStringLiteral("%1updates.ini").arg(other.base()).toUtf8();
    QByteArray huge = description("1.2");
    huge += QByteArray(256 * 1024, 'x');
    QByteArray binary;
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
        make({server.base()});
        ASSERT_TRUE(check(true));
        EXPECT_TRUE(window->offers.isEmpty());
        EXPECT_TRUE(window->upToDate.isEmpty());
        EXPECT_EQ(updater->ServerList(), QStringList{server.base()});
        EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble),
                  QStringList{server.base()});
        expectRunningProgramUntouched();
    }
    EXPECT_EQ(other.requests().size(), 0u);
}

TEST_F(UpdaterTest, AStallingServerTimesOutAndTheNextOneIsAsked) {
    UpdateServer stalling;
    UpdateServer next;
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
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return window->offers.size() == 1; }));
    window.reset();
    updater.reset();
    expectRunningProgramUntouched();
}

// A "service.dat" in the current folder is what the check knows until a server answers.
TEST_F(UpdaterTest, ServiceDatStandsInUntilAServerAnswers) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverAnswers);
        UpdateServer server;
        if (c.serverAnswers)
            server.set("updates.ini", description("1.15"));
        make({server.base()});
        window->answer = FakeWindow::Answer::No;
        const bool ended = check(true);
        EXPECT_TRUE(ended);
        EXPECT_EQ(window->offers, c.offers);
        EXPECT_EQ(window->upToDate, c.upToDate);
    }
}

} // namespace
