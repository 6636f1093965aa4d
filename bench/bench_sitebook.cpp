// The site book at scale: a book of many modules, each with its versions and its event archive,
// filled in bulk; then what the installer waits for is timed through the library: opening the
// book, finding a module by account, relay serial and part of a site name, merging a download of
// 1,000 events, paging through the list 200 rows at a time, and (with --writers) several
// programs recording visits at once. bench/sitebook_pg.sh runs it against a throw-away
// PostgreSQL server.
//   build/bin/bench_sitebook [--modules 10000] [--versions 20] [--events 1000]
//                            [--book PATH|postgresql://...] [--writers 4] [--keep]

#include <EventArchive.h>
#include <SiteBook.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using namespace zalvo;

namespace {

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper
// middle value, and an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One event of module `m`, `k` events before its newest (k = 0), one minute apart.
DownloadedEvent eventOf(int k, int number) {
    DownloadedEvent e;
    e.number = number;
    // A larger k is older, and a negative k is newer than the filled archive. For k = 0 the 100000
    // minutes put 24, 3, 14, 10 and 40 into bytes 26 to 30. Months count as 30 days and the day
    // wraps after 28, so stamps stay distinct within any 28-day span. The record depends on k
    // alone, so a later download with the same k repeats the archived record exactly.
    const int minutes = 100000 - k;
    for (int c = 1; c <= 12; ++c)
        e.record[std::size_t(c)] = 0x7A;
    e.record[17] = std::uint8_t(k % 11);
    e.record[18] = 0x12;
    e.record[19] = 0x34;
    e.record[26] = std::uint8_t(24 + minutes / 525600);
    e.record[27] = std::uint8_t(1 + (minutes / 43200) % 12);
    e.record[28] = std::uint8_t(1 + (minutes / 1440) % 28);
    e.record[29] = std::uint8_t((minutes / 60) % 24);
    e.record[30] = std::uint8_t(minutes % 60);
    return e;
}

// Writes the module number in two bytes, low byte first, and the version in one: module 10000
// gives 0x10 and 0x27. Images, and with them their hashes, therefore differ for modules below
// 65536 and versions below 256.
QByteArray imageOf(int module, int version) {
    QByteArray image(2688, '\0');
    image[0] = 'Z';
    image[100] = char(module & 0xFF);
    image[101] = char((module >> 8) & 0xFF);
    image[102] = char(version);
    return image;
}

// Fills the book in bulk through its connection, one transaction, each table's rows as the
// library writes them: sites "Street N ...", accounts N in hexadecimal, relay serials, versions
// with a visit each, and the archive.
QString fillBook(SiteBook& book, int modules, int versions, int events) {
    QSqlDatabase db = book.database();
    const bool server = book.location().isServer();
    QSqlQuery q(db);
    // On SQLite, IMMEDIATE takes the write lock at the start instead of at the first insert. The
    // function returns the database's error text, and an empty string means success.
    if (!q.exec(server ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return q.lastError().text();
    QSqlQuery site(db), module(db), version(db), visit(db);
    // The ids are given here rather than by the database, so the rows that refer to a site or a
    // module can be written without reading an id back: module m has id m + 1 in both tables.
    site.prepare(QStringLiteral("INSERT INTO sites (id, name) VALUES (?, ?)"));
    module.prepare(QStringLiteral("INSERT INTO modules (id, site_id, account, relay_serial, type, "
                                  "firmware, first_seen, last_seen) VALUES (?, ?, ?, ?, 'GPRS "
                                  "Zalvo3', 'v2.04', 0, 0)"));
    version.prepare(QStringLiteral("INSERT INTO versions (id, module_id, number, sha256, image, "
                                   "created) VALUES (?, ?, ?, ?, ?, ?)"));
    visit.prepare(QStringLiteral("INSERT INTO visits (module_id, at, program, os_user, link, "
                                 "action, outcome, version_id) VALUES (?, ?, 'bench', 'bench', "
                                 "'usb', 'read', 'done', ?)"));
    // The archive is most of the rows: many rows a statement, so that a server is not asked
    // ten million times.
    constexpr int kRowsAStatement = 100;
    // Builds an INSERT with four placeholders a row, so 100 rows bind 400 values. A larger
    // kRowsAStatement has to stay within the database's limit on bound values.
    const auto eventInsert = [&db](int rows) {
        QString text = QStringLiteral("INSERT INTO events (module_id, seq, event_key, ord, record, "
                                      "first_seen, last_changed) VALUES ");
        for (int r = 0; r < rows; ++r)
            text += r == 0 ? QStringLiteral("(?, ?, ?, 0, ?, 0, 0)")
                           : QStringLiteral(", (?, ?, ?, 0, ?, 0, 0)");
        QSqlQuery insert(db);
        insert.prepare(text);
        return insert;
    };
    QSqlQuery eventChunk = eventInsert(kRowsAStatement);
    QSqlQuery event = eventInsert(1);
    // Runs on across modules, so version v of module m gets id m * versions + v + 1; its visit
    // refers to the same number.
    qint64 versionId = 0;
    for (int m = 0; m < modules; ++m) {
        // Values are bound in the order of the placeholders, and after each exec the binding
        // starts again at the first one.
        site.addBindValue(m + 1);
        site.addBindValue(QStringLiteral("Street %1 Bakery").arg(m));
        module.addBindValue(m + 1);
        module.addBindValue(m + 1);
        // Four upper-case hexadecimal digits with leading zeros: module 255 gets "00FF". The
        // searches and visits below build the account in the same way and must stay in step with
        // it.
        module.addBindValue(QStringLiteral("%1").arg(m, 4, 16, QLatin1Char('0')).toUpper());
        ModuleFacts facts;
        // Each relay account holds 4000 units: module 3999 is unit 4000 of account 16, and module
        // 4000 is unit 1 of account 17.
        facts.relayAccount = 16 + m / 4000;
        facts.relayUnit = 1 + m % 4000;
        module.addBindValue(facts.relaySerial());
        // The site goes in before the module that refers to it, as the version does before its
        // visit. Both error texts are joined because either statement may be the one that failed.
        if (!site.exec() || !module.exec())
            return site.lastError().text() + module.lastError().text();
        for (int v = 0; v < versions; ++v) {
            const QByteArray image = imageOf(m, v);
            version.addBindValue(++versionId);
            version.addBindValue(m + 1);
            version.addBindValue(v + 1);
            version.addBindValue(imageSha256(image));
            version.addBindValue(image);
            // Versions lie one day apart in milliseconds. The cast comes before the product, which
            // would overflow a 32-bit int from v = 25 on.
            version.addBindValue(qint64(v) * 86400000);
            visit.addBindValue(m + 1);
            visit.addBindValue(qint64(v) * 86400000);
            visit.addBindValue(versionId);
            if (!version.exec() || !visit.exec())
                return version.lastError().text() + visit.lastError().text();
        }
        int rowsInChunk = 0;
        // Goes from the oldest event to the newest, so seq rises with the time of the event.
        for (int k = events - 1; k >= 0; --k) {
            // A chunk is begun only when at least 100 rows are left, and once begun it is always
            // filled, because the statement needs all its values. With 250 events two chunks take
            // 200 rows and the last 50 go in one by one; with 1000 there are ten chunks and no
            // single rows.
            const bool chunked = k + 1 + rowsInChunk >= kRowsAStatement || rowsInChunk > 0;
            QSqlQuery& insert = chunked ? eventChunk : event;
            const DownloadedEvent e = eventOf(k, 0);
            insert.addBindValue(m + 1);
            // Consecutive events are 2^20 apart: the oldest gets 1048576, the next 2097152. The
            // cast makes the shift 64 bits wide, as 2048 events would already overflow an int.
            insert.addBindValue(qint64(events - k) << 20);
            insert.addBindValue(event_archive::identityKey(e.record.data()));
            // Makes a copy of the 36 bytes, which the bound value needs: e is gone long before a
            // chunk is executed.
            insert.addBindValue(QByteArray(reinterpret_cast<const char*>(e.record.data()), 36));
            // Keeps binding rows until the hundredth is in. A single row falls through and is
            // executed at once, with rowsInChunk still 0.
            if (chunked && ++rowsInChunk < kRowsAStatement)
                continue;
            rowsInChunk = 0;
            if (!insert.exec())
                return insert.lastError().text();
        }
    }
    // A PostgreSQL sequence does not move when a row brings its own id, so the library's next
    // insert would otherwise be given a number already used above.
    if (server) {
        // The identities go on after the rows given their numbers here.
        for (const char* table : {"sites", "modules", "versions"})
            q.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), (SELECT "
                                  "max(id) FROM %1))")
                       .arg(QLatin1String(table)));
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return q.lastError().text();
    if (!server)
        q.exec(QStringLiteral("ANALYZE"));
    else
        q.exec(QStringLiteral("ANALYZE"));
    return {};
}

} // namespace

// Fills one book, then runs the timed phases on it in turn, each through connections of its own. A
// book that cannot be named, opened or filled ends the program with 2. Later misses and failed
// visits are only reported on stderr and the exit code stays 0, so read the figures together with
// those messages.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("modules"), QStringLiteral("Modules."), QStringLiteral("N"),
          QStringLiteral("10000")},
         {QStringLiteral("versions"), QStringLiteral("Versions a module."), QStringLiteral("N"),
          QStringLiteral("20")},
         {QStringLiteral("events"), QStringLiteral("Archived events a module."),
          QStringLiteral("N"), QStringLiteral("1000")},
         {QStringLiteral("book"), QStringLiteral("The book (default: a new SQLite file)."),
          QStringLiteral("PATH|URL")},
         {QStringLiteral("writers"), QStringLiteral("Programs recording at once."),
          QStringLiteral("N"), QStringLiteral("4")},
         {QStringLiteral("keep"), QStringLiteral("Keep the SQLite book.")}});
    parser.process(app);
    // Must be at least 1, since the module numbers below are drawn from this range and taken
    // modulo it.
    const int modules = parser.value(QStringLiteral("modules")).toInt();
    const int versions = parser.value(QStringLiteral("versions")).toInt();
    const int events = parser.value(QStringLiteral("events")).toInt();
    const int writers = parser.value(QStringLiteral("writers")).toInt();
    // The directory is made under the current one and is removed with its contents when main ends,
    // unless --keep is given.
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-book-XXXXXX"));
    dir.setAutoRemove(!parser.isSet(QStringLiteral("keep")));
    QString problem;
    // A book named with --book must not yet hold sites, modules or versions, because the fill
    // hands out their ids from 1.
    const auto location = BookLocation::parse(parser.isSet(QStringLiteral("book"))
                                                  ? parser.value(QStringLiteral("book"))
                                                  : dir.filePath(QStringLiteral("sitebook.sqlite")),
                                              &problem);
    if (!location) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    {
        // The block ends the fill's connection before the next phase opens the book again; the
        // fill time printed below includes this open and the close.
        auto book = SiteBook::open(*location);
        if (!book) {
            std::fprintf(stderr, "%s\n", qPrintable(book.error()));
            return 2;
        }
        const auto filled = fillBook(*book.value(), modules, versions, events);
        if (!filled.isEmpty()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(filled));
            return 2;
        }
    }
    std::printf("book: %s\nfilled %d modules x %d versions x %d events in %.1f s\n",
                qPrintable(location->displayName()), modules, versions, events,
                clock.elapsed() / 1000.0);

    std::vector<double> opens, byAccount, bySerial, bySite;
    auto* rng = QRandomGenerator::global();
    // An odd number of rounds gives a true middle value. The global generator is seeded
    // differently in each run, so the modules searched for change from run to run.
    for (int i = 0; i < 21; ++i) {
        clock.restart();
        auto book = SiteBook::open(*location);
        opens.push_back(clock.nsecsElapsed() / 1e6);
        const int m = int(rng->bounded(modules));
        clock.restart();
        const auto a = book.value()->findModules(
            QStringLiteral("%1").arg(m, 4, 16, QLatin1Char('0')).toUpper());
        byAccount.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The serial is the account in decimal and the unit in three hexadecimal digits: module
        // 4010 is searched for as "17:00b".
        const auto s = book.value()->findModules(
            QStringLiteral("%1:%2").arg(16 + m / 4000).arg(1 + m % 4000, 3, 16, QLatin1Char('0')));
        bySerial.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The closing space keeps the number whole: "Street 12 " is part of "Street 12 Bakery" but
        // not of "Street 123 Bakery".
        const auto p = book.value()->findModules(QStringLiteral("Street %1 ").arg(m));
        bySite.push_back(clock.nsecsElapsed() / 1e6);
        // A miss is reported, but its time has already gone into the samples, so the medians mean
        // little when this message appears.
        if (!a || a->empty() || !s || s->empty() || !p || p->empty())
            std::fprintf(stderr, "module %d was not found\n", m);
    }
    std::printf("open the book: %.1f ms\nfind by account: %.1f ms\nfind by relay serial: %.1f ms\n"
                "find by part of a site name: %.1f ms\n",
                median(opens), median(byAccount), median(bySerial), median(bySite));

    // The configurator's list reads 200 rows at a time as it scrolls; the count sizes the bar.
    {
        // One connection serves all rounds, so the cost of opening the book stays out of the page
        // times.
        auto book = SiteBook::open(*location);
        std::vector<double> counts, first, middle, last, filtered;
        constexpr int kPage = 200;
        for (int i = 0; i < 11; ++i) {
            clock.restart();
            const auto n = book.value()->countModules();
            counts.push_back(clock.nsecsElapsed() / 1e6);
            // Restarts the clock shared with the count, which is why the count's time is stored
            // before the first page is read.
            const auto page = [&](const QString& filter, int offset, std::vector<double>& into) {
                clock.restart();
                const auto rows = book.value()->listModules(filter, offset, kPage);
                into.push_back(clock.nsecsElapsed() / 1e6);
                if (!rows || rows->empty())
                    std::fprintf(stderr, "no page at %d\n", offset);
            };
            page({}, 0, first);
            // With 10000 modules this page starts at 4900 and the last one at 9800; max keeps the
            // offset at 0 for a book smaller than a page.
            page({}, std::max(0, modules / 2 - kPage / 2), middle);
            page({}, std::max(0, modules - kPage), last);
            // Fits every street number that begins with 1, which is 1111 of 10000 modules, so the
            // filter still leaves more than one page.
            page(QStringLiteral("Street 1"), 0, filtered);
            if (!n || *n != modules)
                std::fprintf(stderr, "count: %lld\n", n ? static_cast<long long>(*n) : -1LL);
        }
        std::printf("count the modules: %.1f ms\nlist page of 200, first: %.1f ms\nlist page of "
                    "200, middle: %.1f ms\nlist page of 200, last: %.1f ms\nlist page of 200, "
                    "searching \"Street 1\": %.1f ms\n",
                    median(counts), median(first), median(middle), median(last), median(filtered));
    }

    // A download of 1,000 events: the archive's newest 990 and 10 new ones.
    {
        auto book = SiteBook::open(*location);
        std::vector<double> merges;
        for (int round = 0; round < 5; ++round) {
            const int m = int(rng->bounded(modules));
            ModuleFacts facts;
            facts.account = QStringLiteral("%1").arg(m, 4, 16, QLatin1Char('0')).toUpper();
            facts.relayAccount = 16 + m / 4000;
            facts.relayUnit = 1 + m % 4000;
            VisitRecord v;
            v.action = visit_action::Events;
            std::vector<DownloadedEvent> download;
            // Gives 1000 events from the newest on, numbered from 1. Those with k from 0 to 989
            // repeat archived records, provided that the book was filled with at least 990 events
            // a module.
            for (int k = -10; k < 990; ++k)
                download.push_back(eventOf(k, int(download.size()) + 1));
            v.events = download;
            // Started after the download is built, so only the library's work on the visit is
            // timed.
            clock.restart();
            const auto r = book.value()->recordVisit(facts, v);
            merges.push_back(clock.nsecsElapsed() / 1e6);
            // Only the first round must add exactly 10. A later round may draw a module that
            // already has the new events, so there the count is compared with itself and any
            // number passes.
            if (!r || r->events->added != (round == 0 ? 10 : r->events->added))
                std::fprintf(stderr, "merge: %s added %d\n", qPrintable(r.error()),
                             r ? r->events->added : -1);
        }
        std::printf("merge a 1000-event download (10 new): %.1f ms\n", median(merges));
    }

    if (!location->isServer()) {
        qint64 bytes = 0;
        // Recent writes may still be in SQLite's -wal file, so it is added; a file that does not
        // exist counts as 0 bytes.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")})
            bytes += QFileInfo(location->path + suffix).size();
        std::printf("file size: %.1f MB, %.1f KB a module\n", bytes / 1e6,
                    bytes / 1024.0 / modules);
    }

    if (writers > 0) {
        constexpr int kVisits = 25;
        clock.restart();
        std::vector<std::thread> threads;
        // Sized before the threads start, and each thread writes only its own element, so no lock
        // is needed.
        std::vector<QString> errors(static_cast<std::size_t>(writers));
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                // Each thread opens the book itself, because a Qt database connection may be used
                // only in the thread that created it.
                auto book = SiteBook::open(*location);
                if (!book) {
                    errors[std::size_t(w)] = book.error();
                    return;
                }
                for (int i = 0; i < kVisits; ++i) {
                    // Spreads the visits over the book: writer 1 on its third visit takes module
                    // 7981 of 10000. In a small book several writers meet on the same module.
                    const int m = (w * 7919 + i * 31) % modules;
                    ModuleFacts facts;
                    facts.account = QStringLiteral("%1").arg(m, 4, 16, QLatin1Char('0')).toUpper();
                    facts.relayAccount = 16 + m / 4000;
                    facts.relayUnit = 1 + m % 4000;
                    VisitRecord v;
                    v.action = visit_action::Fleet;
                    // Cycles through the images of versions 0 to 2, which the fill has already
                    // stored when it made at least three versions a module.
                    v.image = imageOf(m, i % 3);
                    std::vector<DownloadedEvent> download;
                    for (int k = -2; k < 48; ++k)
                        download.push_back(eventOf(k, int(download.size()) + 1));
                    v.events = download;
                    const auto r = book.value()->recordVisit(facts, v);
                    if (!r) {
                        // The first error ends this writer's visits while the others go on; it is
                        // printed after all threads have joined.
                        errors[std::size_t(w)] = r.error();
                        return;
                    }
                }
            });
        for (auto& t : threads)
            t.join();
        for (const QString& e : errors)
            if (!e.isEmpty())
                std::fprintf(stderr, "writer: %s\n", qPrintable(e));
        // The time runs from before the threads start, so it includes opening the books. The
        // figure per visit is the elapsed time over all visits: 4 writers make 100 visits, and 5 s
        // would show as 50 ms, although each writer then spent about 200 ms on one.
        std::printf("%d writers at once, %d visits each (image, 50-event download): %.1f s, %.1f "
                    "ms a visit\n",
                    writers, kVisits, clock.elapsed() / 1000.0,
                    clock.elapsed() / double(writers * kVisits));
    }
    return 0;
}
