// The site book, the same cases on SQLite and on a throw-away PostgreSQL server: visits and
// versions, finding modules, the event archive, writers at once, bundles.

#include "BookEngines.h"
#include "BookFixtures.h"

#include <BookBundle.h>
#include <EventArchive.h>
#include <SiteBook.h>

#include <gtest/gtest.h>

#include <thread>

using namespace zalvo;
using zalvo::test::Engine;
using zalvo::test::eventRecord;
using zalvo::test::moduleImage;

namespace {

// The image defaults to nothing, which stands for a visit that brought no module content. The
// argument is taken by value and moved into the record, so a temporary from moduleImage() is
// handed straight on.
VisitRecord visit(const QString& action, VisitOutcome outcome,
                  std::optional<QByteArray> image = std::nullopt) {
    VisitRecord v;
    v.program = QStringLiteral("zalvo3ctl test");
    v.action = action;
    v.outcome = outcome;
    v.image = std::move(image);
    return v;
}

// An empty site name and relay numbers of 0 are the defaults, so a test states only the identities
// it is about. Later visits in these tests often give the account alone and still have to reach
// the same module.
ModuleFacts facts(const QString& account, const QString& site = {}, int relayAccount = 0,
                  int relayUnit = 0) {
    ModuleFacts f;
    f.account = account;
    f.siteName = site;
    f.relayAccount = relayAccount;
    f.relayUnit = relayUnit;
    return f;
}

VisitRecord download(std::vector<DownloadedEvent> events) {
    VisitRecord v = visit(visit_action::Events, VisitOutcome::Done);
    v.events = std::move(events);
    return v;
}

// Events numbered as a download numbers them: the first given is event 1, the newest.
std::vector<DownloadedEvent> numbered(std::vector<DownloadedEvent> events) {
    // Any number already set is overwritten by the position: for seconds 40, 30, 20 the numbers
    // become 1, 2, 3. The caller must therefore list the newest event first.
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].number = static_cast<int>(i + 1);
    return events;
}

// The archive's events as their seconds, oldest first.
std::vector<int> archivedSeconds(SiteBook& book, qint64 module) {
    // Byte 31 of a record holds the seconds that the tests pass as the second argument of
    // eventRecord(). The minute is not shown, so a list such as 58, 6, 7 is still in time order
    // when the later events belong to later minutes.
    std::vector<int> seconds;
    const auto events = book.events(module);
    for (const ArchivedEvent& e : events.value())
        seconds.push_back(e.record[31]);
    return seconds;
}

class SiteBookEngineTest : public ::testing::TestWithParam<Engine> {
protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests may use book_
    // without checking it. The skip is asked about first, so that an engine that cannot be used in
    // this run is reported as skipped and not as a failed location.
    void SetUp() override {
        fresh_ = std::make_unique<test::FreshBook>(GetParam());
        if (fresh_->skipped())
            GTEST_SKIP() << fresh_->problem().toStdString();
        ASSERT_TRUE(fresh_->location()) << fresh_->problem().toStdString();
        book_ = openBook();
        ASSERT_TRUE(book_);
    }
    // Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function.
    // The failure is noted here and nullptr goes back, which SetUp() turns into the end of the
    // test.
    std::unique_ptr<SiteBook> openBook() {
        auto opened = SiteBook::open(*fresh_->location());
        EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
        return opened.ok() ? std::move(opened.value()) : nullptr;
    }
    // Returns the id of the module the visit was filed under, or 0 when recording failed. The
    // failure is already reported at that point, so a caller checks for 0 only if its later steps
    // would make no sense without the module.
    qint64 record(const ModuleFacts& module, const VisitRecord& v) {
        const auto receipt = book_->recordVisit(module, v);
        EXPECT_TRUE(receipt.ok()) << receipt.error().toStdString();
        return receipt.ok() ? receipt->moduleId : 0;
    }

    // Members are destroyed in reverse order, so book_ closes before the FreshBook that provides
    // its location goes away. Keep this order of declaration.
    std::unique_ptr<test::FreshBook> fresh_;
    std::unique_ptr<SiteBook> book_;
};

// Content is compared with all stored versions of the module, not just the latest. Variants 0, 0,
// 1, 1, 0 give versions 1, 1, 2, 2, 1: the last step returns to old content and must be given
// version 1 again, not a new version 3.
TEST_P(SiteBookEngineTest, AVersionIsAddedOnlyWhenTheContentChanged) {
    const ModuleFacts module = facts(QStringLiteral("4321"), QStringLiteral("Bakery"));
    struct Step {
        std::uint8_t variant;
        int version;
        bool added;
    } steps[] = {{0, 1, true}, {0, 1, false}, {1, 2, true}, {1, 2, false}, {0, 1, false}};
    qint64 id = 0;
    for (const Step& step : steps) {
        const auto receipt =
            book_->recordVisit(module, visit(visit_action::Read, VisitOutcome::Done,
                                             moduleImage(QStringLiteral("4321"), step.variant)));
        ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
        EXPECT_EQ(receipt->versionNumber, step.version);
        EXPECT_EQ(receipt->versionAdded, step.added);
        EXPECT_EQ(receipt->site, QStringLiteral("Bakery"));
        id = receipt->moduleId;
    }
    // The second argument is passed because the images are compared below; the call in the writers
    // test leaves it out and looks at numbers only.
    const auto versions = book_->versions(id, true);
    ASSERT_TRUE(versions.ok());
    ASSERT_EQ(versions->size(), 2u);
    // Versions come in ascending order, so index 1 is version 2, the one made from variant 1.
    EXPECT_EQ(versions->at(1).image, moduleImage(QStringLiteral("4321"), 1));
    EXPECT_EQ(versions->at(0).sha256, imageSha256(moduleImage(QStringLiteral("4321"))));
    const auto visits = book_->visits(id);
    ASSERT_TRUE(visits.ok());
    // Each of the five visits is kept, although only two of them added a version.
    ASSERT_EQ(visits->size(), 5u);
    EXPECT_EQ(visits->back().versionNumber, 1);
    const auto list = book_->listModules();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().site, QStringLiteral("Bakery"));
    // The action is stored as plain text, and visit_action::Read must keep giving "read" for this
    // to hold.
    EXPECT_EQ(list->front().lastAction, QStringLiteral("read"));
    EXPECT_EQ(list->front().versions, 2);
}

// One key is tried against account, relay numbers and site name. The five visits make five
// modules, since 4444 appears with two different sites and each site gets a module of its own.
TEST_P(SiteBookEngineTest, AKeyNamesModulesByAccountSerialOrSite) {
    record(facts(QStringLiteral("1111"), QStringLiteral("Kovács Pékség")),
           visit(visit_action::Read, VisitOutcome::Done));
    record(facts(QStringLiteral("2222"), QStringLiteral("Kovács Garage")),
           visit(visit_action::Read, VisitOutcome::Done));
    // This module has no site name and is found by its relay numbers, written as decimal account,
    // colon, hexadecimal unit: 123 and 0x2C3 give "123:2C3".
    record(facts(QStringLiteral("3333"), {}, 123, 0x2C3),
           visit(visit_action::Read, VisitOutcome::Done));
    // A shared template: two sites, one account.
    record(facts(QStringLiteral("4444"), QStringLiteral("North")),
           visit(visit_action::Read, VisitOutcome::Done));
    record(facts(QStringLiteral("4444"), QStringLiteral("South")),
           visit(visit_action::Read, VisitOutcome::Done));

    // The cases cover a whole site name in other letter case, a part of a name ("Garage"), a word
    // that two sites share, and hex digits in either case. "100%" carries a character that is a
    // wildcard in SQL LIKE and has to find nothing. A key without a match is an empty list, not an
    // error.
    const struct {
        const char* key;
        std::vector<QString> accounts; // in list order; empty: none
    } cases[] = {
        {"1111", {QStringLiteral("1111")}},
        {"123:2C3", {QStringLiteral("3333")}},
        {"123:2c3", {QStringLiteral("3333")}},
        {"kovács pékség", {QStringLiteral("1111")}},
        {"Garage", {QStringLiteral("2222")}},
        {"Kovács", {QStringLiteral("2222"), QStringLiteral("1111")}},
        {"4444", {QStringLiteral("4444"), QStringLiteral("4444")}},
        {"100%", {}},
        {"nowhere", {}},
    };
    for (const auto& c : cases) {
        // The keys are narrow literals with accented letters, so they must be decoded as UTF-8 to
        // equal the stored names.
        const auto found = book_->findModules(QString::fromUtf8(c.key));
        ASSERT_TRUE(found.ok()) << c.key << ": " << found.error().toStdString();
        std::vector<QString> accounts;
        for (const ModuleSummary& m : *found)
            accounts.push_back(m.account);
        // Whole lists are compared, so order and repeats count: "Kovács" must give 2222 before
        // 1111, and "4444" must give the account twice, once for each site.
        EXPECT_EQ(accounts, c.accounts) << c.key;
    }
    // Unlike findModules(), resolveModule() has to end at a single module. Two matches are an
    // error whose text names the candidate sites and shows the "#" form, with which the user can
    // pick one.
    const auto ambiguous = book_->resolveModule(QStringLiteral("4444"));
    ASSERT_FALSE(ambiguous.ok());
    EXPECT_TRUE(ambiguous.error().contains(QStringLiteral("North")))
        << ambiguous.error().toStdString();
    EXPECT_TRUE(ambiguous.error().contains(QStringLiteral("#"))) << ambiguous.error().toStdString();
    // "#" followed by the module id is the key that stays unambiguous when sites share an account.
    const qint64 south = book_->findModules(QStringLiteral("South"))->front().id;
    EXPECT_EQ(book_->resolveModule(QStringLiteral("#%1").arg(south))->site,
              QStringLiteral("South"));
    // A visit of the shared account at a named site goes to that site's module.
    record(facts(QStringLiteral("4444"), QStringLiteral("South")),
           visit(visit_action::Write, VisitOutcome::Verified));
    // South had one visit from the setup, so two proves that the write was filed here and not
    // under North.
    EXPECT_EQ(book_->visits(south)->size(), 2u);
}

// Each step records one more download into the same module, so the steps build on each other and
// cannot be reordered. An event's identity leaves out its channel states: second 20 arriving with
// 0x7A in place of 0x7F updates the archived event and adds none.
TEST_P(SiteBookEngineTest, TheArchiveKeepsEachEventOnceAndTheEarlierChannelStates) {
    // Event 1 is the newest; seconds tell the events apart.
    const qint64 module = record(
        facts(QStringLiteral("1234")),
        download(numbered({eventRecord(0, 40), eventRecord(0, 30), eventRecord(0, 20, 0x7F)})));
    ASSERT_NE(module, 0);
    // The three counts together cover the whole download. In the second step 55 and 50 are added,
    // 20 is updated, 40 and 30 are unchanged: 2 + 1 + 2 makes the five events given. The gap flag
    // concerns that download alone.
    struct Step {
        const char* what;
        std::vector<DownloadedEvent> events;
        int added, updated, unchanged;
        bool gap;
        std::vector<int> archive; // seconds, oldest first
    } steps[] = {
        {"the same download again",
         numbered({eventRecord(0, 40), eventRecord(0, 30), eventRecord(0, 20, 0x7F)}),
         0,
         0,
         3,
         false,
         {20, 30, 40}},
        {"two new events and the oldest delivered since",
         numbered({eventRecord(0, 55), eventRecord(0, 50), eventRecord(0, 40), eventRecord(0, 30),
                   eventRecord(0, 20, 0x7A)}),
         2,
         1,
         2,
         false,
         {20, 30, 40, 50, 55}},
        {"two identical records in one second stay two events",
         numbered({eventRecord(0, 58), eventRecord(0, 58), eventRecord(0, 55)}),
         2,
         0,
         1,
         false,
         {20, 30, 40, 50, 55, 58, 58}},
        {"the same pair again adds nothing",
         numbered({eventRecord(0, 58), eventRecord(0, 58), eventRecord(0, 55)}),
         0,
         0,
         3,
         false,
         {20, 30, 40, 50, 55, 58, 58}},
        {"a download that shares no event leaves a gap",
         numbered({eventRecord(0, 9, 0x7E, 5), eventRecord(0, 8, 0x7E, 5)}),
         2,
         0,
         0,
         true,
         {20, 30, 40, 50, 55, 58, 58, 8, 9}},
        {"a longer download fills the gap in time order",
         numbered({eventRecord(0, 8, 0x7E, 5), eventRecord(0, 7, 0x7E, 3),
                   eventRecord(0, 6, 0x7E, 2), eventRecord(0, 58), eventRecord(0, 58)}),
         2,
         0,
         3,
         false,
         {20, 30, 40, 50, 55, 58, 58, 6, 7, 8, 9}},
    };
    // Identical records are matched by how many there are, so the pair at 58 adds two events once
    // and none the next time. A gap is reported when a download shares no event with the archive.
    // The last step meets the archive at both ends, at 58 and at 8, so 7 and 6 are placed between
    // them.
    for (const Step& step : steps) {
        const auto receipt =
            book_->recordVisit(facts(QStringLiteral("1234")), download(step.events));
        ASSERT_TRUE(receipt.ok()) << step.what << ": " << receipt.error().toStdString();
        ASSERT_TRUE(receipt->events) << step.what;
        EXPECT_EQ(receipt->events->added, step.added) << step.what;
        EXPECT_EQ(receipt->events->updated, step.updated) << step.what;
        EXPECT_EQ(receipt->events->unchanged, step.unchanged) << step.what;
        EXPECT_EQ(receipt->events->gap.has_value(), step.gap) << step.what;
        // The whole archive is compared, not just what was downloaded. Events the module no longer
        // sends, such as 20 to 50 from the third step on, must stay.
        EXPECT_EQ(archivedSeconds(*book_, module), step.archive) << step.what;
    }
    // The front is the oldest event, second 20, the one whose states changed in the second step.
    const auto events = book_->events(module).value();
    // The event delivered later: its latest states, and the ones it had before.
    EXPECT_EQ(events.front().record[1], 0x7A);
    // Only a real change counts: the first step sent the same 0x7F again and left no earlier state
    // behind.
    EXPECT_EQ(events.front().stateChanges, 1);
    const auto earlier = book_->eventStates(events.front().id);
    ASSERT_TRUE(earlier.ok());
    ASSERT_EQ(earlier->size(), 1u);
    EXPECT_EQ(earlier->front().channels[0], 0x7F);
    // The gap noted in the fifth step is still listed after the sixth step brought events from
    // that stretch. Its text names the last event before it and the first one after it at the time
    // it was found.
    const auto gaps = book_->eventGaps(module);
    ASSERT_TRUE(gaps.ok());
    ASSERT_EQ(gaps->size(), 1u);
    EXPECT_EQ(gaps->front().text,
              QStringLiteral("events may be missing between 2024/05/17. 18:00:58 and "
                             "2024/05/17. 18:05:08"));
    // The download that stops at the archive asks for the newest identities.
    const auto keys = book_->newestEventKeys(module, 2);
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ(keys->front(), event_archive::identityKey(eventRecord(0, 9, 0x7E, 5).record.data()));
}

TEST_P(SiteBookEngineTest, WritersAtOnceLoseNothing) {
    // Two programs record visits of one module (and versions of alternating content) at once.
    constexpr int kWriters = 4;
    // All writers go through the same 15 contents and downloads, so they keep colliding on the
    // same versions and events. What must come out is 4 x 15 = 60 visits, 3 versions and 16
    // events.
    constexpr int kVisits = 15;
    const BookLocation location = *fresh_->location();
    // One slot for each writer, allocated before the threads start, so they write to separate
    // elements and need no lock. The errors are read only after the joins.
    std::vector<QString> errors(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before these locals
        // end.
        writers.emplace_back([&, w] {
            // Each thread opens a book of its own at the same location; book_ is left alone until
            // they have finished.
            auto book = SiteBook::open(location);
            if (!book) {
                errors[std::size_t(w)] = book.error();
                return;
            }
            for (int i = 0; i < kVisits; ++i) {
                VisitRecord v = visit(visit_action::Fleet, VisitOutcome::Verified,
                                      moduleImage(QStringLiteral("7777"), std::uint8_t(i % 3)));
                // Second 0 is in every download and i + 1 runs from 1 to 15, so any two downloads
                // share at least one event.
                v.events = numbered({eventRecord(0, i + 1), eventRecord(0, 0)});
                const auto r = book.value()->recordVisit(
                    facts(QStringLiteral("7777"), QStringLiteral("Depot")), v);
                if (!r) {
                    errors[std::size_t(w)] = r.error();
                    return;
                }
            }
        });
    }
    for (auto& t : writers)
        t.join();
    for (const QString& e : errors)
        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
    const auto list = book_->listModules();
    ASSERT_TRUE(list.ok());
    // The first visits race to create the module; a second entry here would mean that two writers
    // each made one.
    ASSERT_EQ(list->size(), 1u);
    const qint64 id = list->front().id;
    EXPECT_EQ(book_->visits(id)->size(), std::size_t(kWriters * kVisits));
    const auto versions = book_->versions(id).value();
    // Which content becomes version 1 depends on the race, but the numbers must be 1, 2, 3 with no
    // hole and no repeat.
    ASSERT_EQ(versions.size(), 3u);
    for (std::size_t i = 0; i < versions.size(); ++i)
        EXPECT_EQ(versions[i].number, int(i + 1));
    // Seconds 1 to 15 plus the shared second 0 make 16, however many writers brought each of them.
    EXPECT_EQ(book_->events(id)->size(), std::size_t(kVisits + 1));
}

// The module is given something of each kind a bundle carries: an image, events with an earlier
// state, GSM samples, a note and site fields. The three visits differ in what they know, and the
// relay numbers from the first must outlast the later ones that give only the account.
TEST_P(SiteBookEngineTest, ABundleMovesModulesAndImportingTwiceAddsNothing) {
    const qint64 id =
        record(facts(QStringLiteral("5555"), QStringLiteral("Mill"), 200, 0x10),
               visit(visit_action::Read, VisitOutcome::Done, moduleImage(QStringLiteral("5555"))));
    VisitRecord later = download(numbered({eventRecord(0, 2), eventRecord(0, 1, 0x7F)}));
    later.gsm = {{1000, 21, GsmSample::Kind::Level}, {2000, 99, GsmSample::Kind::Unknown}};
    record(facts(QStringLiteral("5555")), later);
    // Second 1 arrives again with 0x7A instead of 0x7F, which leaves an earlier state for the
    // bundle to carry but no third event.
    record(facts(QStringLiteral("5555")),
           download(numbered({eventRecord(0, 2), eventRecord(0, 1, 0x7A)})));
    ASSERT_TRUE(book_->addNote(id, QStringLiteral("key box behind the door")).ok());
    ASSERT_TRUE(
        book_->setSiteFields(id, {QStringLiteral("Mill Ltd"), QStringLiteral("1 River St"), {}})
            .ok());

    const auto modules = bundleModules(*book_, {id});
    ASSERT_TRUE(modules.ok()) << modules.error().toStdString();
    // Kept to the end of the test, where the copy's bundle is measured against these bytes.
    const QByteArray bytes = writeBundle(*modules);
    const auto parsed = parseBundle(bytes);
    ASSERT_TRUE(parsed.ok()) << parsed.error().toStdString();

    // A second book on the same engine, open beside the first. It is declared before the target
    // that uses it, so it also outlives it.
    test::FreshBook other(GetParam());
    ASSERT_TRUE(other.location());
    auto target = SiteBook::open(*other.location());
    ASSERT_TRUE(target.ok()) << target.error().toStdString();
    const auto first = importBundle(*target.value(), *parsed);
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    EXPECT_EQ(first->modules, 1);
    // One read and two downloads make three visits; only the read had an image, hence one version.
    EXPECT_EQ(first->visits, 3);
    EXPECT_EQ(first->versions, 1);
    EXPECT_EQ(first->events, 2);
    EXPECT_EQ(first->notes, 1);
    const auto second = importBundle(*target.value(), *parsed);
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    // One sum checks all five counts: nothing of any kind may be added the second time.
    EXPECT_EQ(second->modules + second->visits + second->versions + second->events + second->notes,
              0);

    // What arrived is what left: the bundle of the copy is the bundle of the original.
    const auto copied = target.value()->resolveModule(QStringLiteral("200:010"));
    ASSERT_TRUE(copied.ok()) << copied.error().toStdString();
    const auto again = bundleModules(*target.value(), {copied->id});
    ASSERT_TRUE(again.ok());
    // Equal bytes require writeBundle() to give the same output for the same content. A plain
    // comparison in EXPECT_TRUE keeps the binary data out of the failure message.
    EXPECT_TRUE(writeBundle(*again) == bytes) << "the copy's bundle differs from the original's";
}

// Every TEST_P above runs once for each engine, and the name function puts the engine at the end
// of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, SiteBookEngineTest,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& engine) {
                             // Anything but SQLite is named PostgreSQL. Another engine in the list
                             // needs a name of its own here, since GoogleTest refuses duplicate
                             // names.
                             return engine.param == Engine::SQLite ? std::string("SQLite")
                                                                   : std::string("PostgreSQL");
                         });

} // namespace
