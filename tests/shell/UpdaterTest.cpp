#include "QtPrinters.h"
#include "TestSigning.h"
#include "UpdateServer.h"

#include <Configuration.h>
#include <FaultRecord.h>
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

// The test's "now"; statements are issued a day before unless a test says otherwise.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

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
    void reportOutOfDate(const QString& current) override { outOfDate << current; }
    void reportRefusal(UpdateRefusal why) override { refusals.push_back(why); }
    void closeForRestart() override { closedForRestart = true; }

    TUpdater& updater;
    Answer answer = Answer::Yes;
    QStringList offers;
    QStringList upToDate;
    QStringList outOfDate;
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
        s.now = [] { return kNow; };
        if (!servers.isEmpty())
            writeFile(s.serverListFile, writeServerList(servers, kScramble));
        return s;
    }

    TUpdater& make(const QStringList& servers,
                   const std::function<void(UpdaterSettings&)>& adjust = {}) {
        UpdaterSettings s = settings(servers);
        if (adjust)
            adjust(s);
        updater.reset();
        updater.emplace(std::move(s), scheduler);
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

    // A complete release statement for `file` (the new program unless given).
    QByteArray description(const QByteArray& version, const QByteArray& extra = {},
                           const std::optional<QByteArray>& file = std::nullopt,
                           const QDateTime& issued = kNow.addDays(-1),
                           const QByteArray& product = "GPRS_Zalvo") const {
        const QByteArray bytes = file.value_or(newProgram);
        return "[" + product + "]\r\nCurrent_version=" + version +
               "\r\nFilename=bin/GPRS_Zalvo3_Velorin\r\nLength=" +
               QByteArray::number(bytes.size()) +
               "\r\nSHA256=" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
               "\r\nIssued=" + issued.toString(Qt::ISODate).toUtf8() + "\r\n" + extra;
    }
    // Serves `text` as updates.ini with the publisher's signature beside it.
    void publish(UpdateServer& server, const QByteArray& text) const {
        server.set("updates.ini", text);
        server.set("updates.ini.sig", publisher.sign(text));
    }
    void offerSignedProgram(UpdateServer& server, const QByteArray& version = "1.2") {
        publish(server, description(version));
        server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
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
        publish(server, description(c.remote));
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
    publish(server, description("9.9", {}, std::nullopt, kNow.addDays(-1), "Other_Product"));
    make({server.base()});
    ASSERT_TRUE(check(true));
    EXPECT_TRUE(window->offers.isEmpty());
    EXPECT_TRUE(window->upToDate.isEmpty());
}

TEST_F(UpdaterTest, AnnouncedServersReplaceTheListSortedAndStopTheAsking) {
    UpdateServer first;
    UpdateServer second;
    publish(first,
            description("1.15", "[IP_ADDRESS]\r\n1=http://z.example/u/\r\n2=http://B.example/u/\r\n"
                                "http://a.example/u/\r\n"));
    publish(second, description("1.15"));
    make({first.base(), second.base()});
    ASSERT_TRUE(check(false));
    const QStringList expected{"http://a.example/u/", "http://B.example/u/", "http://z.example/u/"};
    EXPECT_EQ(updater->ServerList(), expected);
    EXPECT_EQ(readServerList(readAll(dir.filePath("data.dat")), kScramble), expected);
    EXPECT_FALSE(readAll(dir.filePath("data.dat")).contains("example"));
    EXPECT_EQ(second.requestsFor("updates.ini"), 0);
}

// Once a signed answer is in force no later server can change what it says: it is not asked.
TEST_F(UpdaterTest, AnUnchangedListEndsTheAskingAndTheFirstAnswerHolds) {
    UpdateServer first;
    UpdateServer second;
    const QString servers = "[IP_ADDRESS]\r\n1=" + first.base() + "\r\n2=" + second.base() + "\r\n";
    publish(first, description("1.15", servers.toUtf8()));
    publish(second, description("1.2", servers.toUtf8()));
    make({first.base(), second.base()});
    const QByteArray before = readAll(dir.filePath("data.dat"));
    ASSERT_TRUE(check(true));
    EXPECT_EQ(second.requestsFor("updates.ini"), 0);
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

// Only the bytes the publisher signed, in full, are put in place.
TEST_F(UpdaterTest, DownloadsOtherThanTheSignedFileAreRefused) {
    const QByteArray name = "bin/GPRS_Zalvo3_Velorin";
    const struct {
        const char* what;
        UpdateServer::Answer file;
        UpdateRefusal why;
    } cases[] = {
        {"tampered, same length",
         {200, QByteArray(newProgram).replace("ran", "RAN"), {}, {}},
         UpdateRefusal::BadSignature},
        {"longer than signed",
         {200, newProgram + "rm -rf ~\n", {}, {}},
         UpdateRefusal::DownloadFailed},
        {"longer, without a length",
         {200, newProgram + newProgram, Mode::ChunkedHalfway, {}},
         UpdateRefusal::DownloadFailed},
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
        ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
        EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{c.why});
        EXPECT_FALSE(window->closedForRestart);
        expectRunningProgramUntouched();
    }
}

TEST_F(UpdaterTest, BadAnswersEndTheCheckQuietly) {
    UpdateServer other;
    publish(other, description("9.9"));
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
        server.set("updates.ini.sig", publisher.sign(c.answer.body));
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
    writeFile(dir.filePath("service.dat.sig"), publisher.sign(description("1.2")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverAnswers);
        UpdateServer server;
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
    const QByteArray olderBuild =
        "#!/bin/sh\necho old build > '" + dir.filePath("ran.txt").toUtf8() + "'\n";
    const QByteArray takeover = "[IP_ADDRESS]\r\n1=http://attacker.example/u/\r\n";
    const QByteArray genuine = description("1.2");
    QByteArray edited = genuine;
    edited.replace("Current_version=1.2", "Current_version=9");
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
        if (!c.signature.isEmpty())
            server.set("updates.ini.sig", c.signature);
        server.set("bin/GPRS_Zalvo3_Velorin", c.file);
        make({server.base()});
        ASSERT_TRUE(check(true));
        EXPECT_TRUE(window->offers.isEmpty());
        EXPECT_EQ(window->upToDate, c.upToDate);
        EXPECT_EQ(window->outOfDate, c.outOfDate);
        EXPECT_EQ(server.requestsFor("bin/GPRS_Zalvo3_Velorin"), 0);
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
    swapping.set("bin/GPRS_Zalvo3_Velorin", QByteArray(newProgram).replace("ran", "old"));
    offerSignedProgram(honest);
    make({swapping.base(), honest.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    EXPECT_TRUE(window->refusals.empty());
}

// Signed information older than the allowed age proves nothing about today's release.
TEST_F(UpdaterTest, StaleSignedInformationIsReportedOutOfDateNotUpToDate) {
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
        EXPECT_TRUE(window->upToDate.isEmpty());
    }
    // A mirror holding the frozen statement does not hide a current one further down the list.
    UpdateServer frozen;
    UpdateServer current;
    publish(frozen, description("1.16", {}, std::nullopt, kNow.addDays(-90)));
    publish(current, description("1.2"));
    make({frozen.base(), current.base()}, [](UpdaterSettings& s) { s.maxStatementAgeDays = 60; });
    window->answer = FakeWindow::Answer::No;
    ASSERT_TRUE(check(true));
    EXPECT_EQ(window->offers, QStringList{"1.2"});
}

// Answers that never end, or end only after ages, are cut while they stream.
TEST_F(UpdaterTest, EndlessAndDrippingAnswersAreCutByTheirCapsAndDeadlines) {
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
        const QByteArray text = description("1.2");
        server.set("updates.ini", UpdateServer::Answer{200, text, c.description, {}});
        server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{200, newProgram, c.file, {}});
        make({server.base()}, [](UpdaterSettings& s) {
            // A byte every 0.1 s never trips the 0.7 s stall time-out.
            s.checkDeadlineMs = 1'500;
            s.downloadDeadlineMs = 1'500;
        });
        ASSERT_TRUE(check(true)) << "the check did not end";
        ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return server.streamsClosed(); }))
            << "the client kept reading";
        EXPECT_LT(server.streamed(), qint64{16} * 1024 * 1024);
        if (c.file != Mode::Normal) {
            ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
            EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::DownloadFailed});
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
    for (int i = 0; spam.size() < 512 * 1024; ++i)
        spam += "[s" + QByteArray::number(i) + "]\n";
    const QByteArray text = spam + description("1.2", {}, std::nullopt, kNow.addDays(-40));
    std::vector<std::unique_ptr<UpdateServer>> servers;
    QStringList bases;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<UpdateServer>());
        publish(*servers.back(), text);
        bases << servers.back()->base();
    }
    make(bases, [](UpdaterSettings& s) { s.descriptionCap = 1024 * 1024; });
    ASSERT_TRUE(check(true));
    for (const auto& server : servers)
        EXPECT_EQ(server->requestsFor("updates.ini"), 1);
    EXPECT_EQ(window->outOfDate, QStringList{"1.15"});
}

// The program's end stops a download at once and leaves no partial file behind.
TEST_F(UpdaterTest, TheEndOfTheProgramStopsADownloadWithoutAPartialFile) {
    UpdateServer server;
    offerSignedProgram(server);
    server.set("bin/GPRS_Zalvo3_Velorin",
               UpdateServer::Answer{200, newProgram, Mode::StallHalfway, {}});
    make({server.base()}, [](UpdaterSettings& s) { s.requestTimeoutMs = 600'000; });
    updater->StartUpdateCheck(true, false);
    const auto poll = scheduler.createTimer(20, [] {});
    poll->start();
    ASSERT_TRUE(scheduler.waitFor(5'000, [&] { return updater->downloadPercent() == 50; }));
    ASSERT_TRUE(QFile::exists(program + ".new"));
    window.reset();
    updater.reset();
    EXPECT_FALSE(QFile::exists(program + ".new"));
    expectRunningProgramUntouched();
}

// A link planted under the download's name is replaced, never written through.
TEST_F(UpdaterTest, ALinkPlantedAsTheDownloadFileIsNotFollowed) {
    const QString target = dir.filePath("victim");
    writeFile(target, "keep me");
    ASSERT_TRUE(QFile::link(target, program + ".new"));
    UpdateServer server;
    offerSignedProgram(server);
    make({server.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_EQ(readAll(program), newProgram);
    EXPECT_FALSE(QFileInfo(program).isSymLink());
}

// A new program that cannot be started is taken back out and the running one put back.
TEST_F(UpdaterTest, AFailedStartPutsTheOldProgramBack) {
    UpdateServer server;
    offerSignedProgram(server);
    QStringList started;
    make({server.base()}, [&started](UpdaterSettings& s) {
        s.start = [&started](const QString& path) {
            started << path;
            return false;
        };
    });
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    EXPECT_EQ(window->refusals, std::vector<UpdateRefusal>{UpdateRefusal::ReplaceFailed});
    EXPECT_EQ(started, QStringList{program});
    EXPECT_FALSE(window->closedForRestart);
    expectRunningProgramUntouched();
    EXPECT_TRUE(QFileInfo(program).isExecutable());
}

// "Yes" is remembered for the whole run: a later offer closed with the close box downloads.
TEST_F(UpdaterTest, AYesIsCarriedOverToALaterCheckClosedWithTheCloseBox) {
    UpdateServer server;
    publish(server, description("1.2"));
    server.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{404, "not yet", {}, {}});
    make({server.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(scheduler.waitFor(3'000, [&] { return !window->refusals.empty(); }));
    EXPECT_TRUE(updater->DownloadChosen());
    server.set("bin/GPRS_Zalvo3_Velorin", newProgram);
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
    second.set("bin/GPRS_Zalvo3_Velorin", UpdateServer::Answer{200, newProgram, Mode::Halfway, {}});
    // The list is kept in the order of data.dat: no server announces another.
    make({first.base(), second.base(), third.base()});
    ASSERT_TRUE(check(false));
    ASSERT_TRUE(ranNewProgram());
    EXPECT_EQ(readAll(program), newProgram);
    const auto orderOf = [](const UpdateServer& s) {
        for (const auto& r : s.requests())
            if (r.path.endsWith("/bin/GPRS_Zalvo3_Velorin"))
                return r.order;
        return 0;
    };
    EXPECT_LT(orderOf(first), orderOf(second));
    EXPECT_LT(orderOf(second), orderOf(third));
    EXPECT_GT(orderOf(first), 0);
}

// The progress follows the bytes against the announced length, or the bytes alone without one.
TEST_F(UpdaterTest, TheProgressFollowsTheDownload) {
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
        ASSERT_TRUE(scheduler.waitFor(20'000, [&] { return !updater->CheckBusy(); }));
        EXPECT_EQ(updater->downloadPercent(), 0);
    }
}

// Checks follow each other every 200 minutes once the cycle runs.
TEST(UpdaterCycleTest, ACheckStartsEveryTwoHundredMinutes) {
    QTemporaryDir dir;
    VirtualScheduler virtualTime;
    UpdaterSettings s;
    s.serverListFile = dir.filePath("data.dat");
    s.programPath = dir.filePath("program");
    TUpdater updater(s, virtualTime);
    updater.ConfigureUpdater("GPRS_Zalvo", "1.15", true, true);
    EXPECT_FALSE(updater.CheckBusy());
    virtualTime.advance(12'000'000 - 1);
    EXPECT_FALSE(updater.CheckBusy());
    virtualTime.advance(1);
    EXPECT_TRUE(updater.CheckBusy());
}

// The publishing script's output, served as it is, is a complete update; a key that is no
// publisher key is refused before anything is written.
TEST_F(UpdaterTest, WhatTheSigningScriptWritesIsACompleteUpdate) {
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
    ASSERT_EQ(run({"--public-key", key}, &publicHex), 0);
    const QString release = dir.filePath("release-build");
    writeFile(release, newProgram, true);
    UpdateServer server;
    const QString out = dir.filePath("www");
    ASSERT_EQ(run({"--key", key, "--product", "GPRS_Zalvo", "--version", "1.2", "--file", release,
                   "--name", "bin/GPRS_Zalvo3_Velorin", "--server", server.base(), "--valid-days",
                   "10", "--out", out}),
              0);
    QDirIterator files(out, QDir::Files, QDirIterator::Subdirectories);
    QStringList served;
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(out).relativeFilePath(path);
        served << relative;
        server.set(relative.toUtf8(), readAll(path));
    }
    served.sort();
    EXPECT_EQ(served, (QStringList{"bin/GPRS_Zalvo3_Velorin", "updates.ini", "updates.ini.sig"}));
    make({server.base()}, [&publicHex](UpdaterSettings& s) {
        s.publicKey = QByteArray::fromHex(publicHex.trimmed());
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
    for (const QString& bad : {other, release}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_NE(run({"--key", bad, "--product", "GPRS_Zalvo", "--version", "1.3", "--file",
                       release, "--out", refused}),
                  0);
        EXPECT_FALSE(QFile::exists(refused));
    }
}

// The bounds come from the configuration; anything but a positive number keeps the default.
TEST(UpdaterSettingsTest, BoundsFromTheConfiguration) {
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
        configuration.mergeIni(QByteArray("[Updater]\n") + c.text);
        const UpdaterSettings s = UpdaterSettings::fromConfiguration(configuration, "d", "p");
        EXPECT_EQ(s.checkDeadlineMs, c.checkMs);
        EXPECT_EQ(s.downloadDeadlineMs, c.downloadMs);
        EXPECT_EQ(s.maxStatementAgeDays, c.ageDays);
    }
}

} // namespace