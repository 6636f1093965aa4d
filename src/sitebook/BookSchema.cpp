/*
 * Holds the tables of the site book as lists of SQL statements and runs them, either to create a
 * book or to bring an older one forward. The lists carry placeholders such as %ID%, which the
 * connection's ddl turns into the engine's own words just before a statement runs. Creating and
 * migrating both end in setVersion, inside the write transaction that made the tables, so the
 * version in book_meta agrees with the tables that are there. A schema change needs a new step
 * list, the same change in kCurrent, a case in migrationStep and a higher kCurrentVersion.
 */
#include "BookSchema.h"

#include "BookSql.h"

namespace zalvo::book_schema {
namespace {

// The first schema: sites, modules, visits, versions, notes and the event archive.
const QStringList kFirst{
    QStringLiteral("CREATE TABLE book_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE sites (id %ID%, name TEXT NOT NULL UNIQUE, "
                   "customer TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', "
                   "notes TEXT NOT NULL DEFAULT '')"),
    QStringLiteral("CREATE TABLE modules (id %ID%, site_id %BIGINT% REFERENCES sites(id), "
                   "account TEXT NOT NULL DEFAULT '', relay_serial TEXT NOT NULL DEFAULT '', "
                   "type TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', "
                   "data_version TEXT NOT NULL DEFAULT '', first_seen %BIGINT% NOT NULL, "
                   "last_seen %BIGINT% NOT NULL)"),
    QStringLiteral("CREATE INDEX modules_account ON modules(account)"),
    QStringLiteral("CREATE INDEX modules_relay ON modules(relay_serial)"),
    QStringLiteral("CREATE INDEX modules_site ON modules(site_id)"),
    QStringLiteral("CREATE TABLE versions (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), number INTEGER NOT NULL, sha256 TEXT NOT NULL, "
                   "image %BLOB% NOT NULL, created %BIGINT% NOT NULL, "
                   "UNIQUE (module_id, sha256), UNIQUE (module_id, number))"),
    QStringLiteral("CREATE TABLE visits (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), at %BIGINT% NOT NULL, program TEXT NOT NULL, "
                   "os_user TEXT NOT NULL, link TEXT NOT NULL, action TEXT NOT NULL, "
                   "outcome TEXT NOT NULL, why TEXT NOT NULL DEFAULT '', "
                   "version_id %BIGINT% REFERENCES versions(id))"),
    QStringLiteral("CREATE INDEX visits_module ON visits(module_id, at)"),
    QStringLiteral("CREATE TABLE notes (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), at %BIGINT% NOT NULL, os_user TEXT NOT NULL, "
                   "text TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX notes_module ON notes(module_id)"),
    QStringLiteral("CREATE TABLE events (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), seq %BIGINT% NOT NULL, event_key %BLOB% NOT NULL, "
                   "ord INTEGER NOT NULL, record %BLOB% NOT NULL, first_seen %BIGINT% NOT NULL, "
                   "last_changed %BIGINT% NOT NULL, UNIQUE (module_id, event_key, ord))"),
    QStringLiteral("CREATE INDEX events_order ON events(module_id, seq)"),
};

// Second: the SIM fields, the channel states an event had before, the gaps of the archive
// and the GSM levels of each visit.
const QStringList kSecond{
    QStringLiteral("ALTER TABLE modules ADD COLUMN sim_number TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE modules ADD COLUMN sim_operator TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("ALTER TABLE modules ADD COLUMN sim_expiry TEXT NOT NULL DEFAULT ''"),
    QStringLiteral("CREATE TABLE event_states (id %ID%, event_id %BIGINT% NOT NULL "
                   "REFERENCES events(id), seen %BIGINT% NOT NULL, channels %BLOB% NOT NULL)"),
    QStringLiteral("CREATE INDEX event_states_event ON event_states(event_id)"),
    QStringLiteral("CREATE TABLE event_gaps (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), recorded %BIGINT% NOT NULL, "
                   "older_seq %BIGINT% NOT NULL, newer_seq %BIGINT% NOT NULL, "
                   "text TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX event_gaps_module ON event_gaps(module_id)"),
    QStringLiteral("CREATE TABLE gsm_samples (visit_id %BIGINT% NOT NULL "
                   "REFERENCES visits(id), at %BIGINT% NOT NULL, level INTEGER NOT NULL, "
                   "kind INTEGER NOT NULL)"),
    QStringLiteral("CREATE INDEX gsm_samples_visit ON gsm_samples(visit_id)"),
};

// The current schema written out whole, as a fresh book gets it. A test holds it against
// the chain of steps.
const QStringList kCurrent{
    QStringLiteral("CREATE TABLE book_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QStringLiteral("CREATE TABLE sites (id %ID%, name TEXT NOT NULL UNIQUE, "
                   "customer TEXT NOT NULL DEFAULT '', address TEXT NOT NULL DEFAULT '', "
                   "notes TEXT NOT NULL DEFAULT '')"),
    QStringLiteral("CREATE TABLE modules (id %ID%, site_id %BIGINT% REFERENCES sites(id), "
                   "account TEXT NOT NULL DEFAULT '', relay_serial TEXT NOT NULL DEFAULT '', "
                   "type TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', "
                   "data_version TEXT NOT NULL DEFAULT '', first_seen %BIGINT% NOT NULL, "
                   "last_seen %BIGINT% NOT NULL, sim_number TEXT NOT NULL DEFAULT '', "
                   "sim_operator TEXT NOT NULL DEFAULT '', sim_expiry TEXT NOT NULL DEFAULT '')"),
    QStringLiteral("CREATE INDEX modules_account ON modules(account)"),
    QStringLiteral("CREATE INDEX modules_relay ON modules(relay_serial)"),
    QStringLiteral("CREATE INDEX modules_site ON modules(site_id)"),
    QStringLiteral("CREATE TABLE versions (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), number INTEGER NOT NULL, sha256 TEXT NOT NULL, "
                   "image %BLOB% NOT NULL, created %BIGINT% NOT NULL, "
                   "UNIQUE (module_id, sha256), UNIQUE (module_id, number))"),
    QStringLiteral("CREATE TABLE visits (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), at %BIGINT% NOT NULL, program TEXT NOT NULL, "
                   "os_user TEXT NOT NULL, link TEXT NOT NULL, action TEXT NOT NULL, "
                   "outcome TEXT NOT NULL, why TEXT NOT NULL DEFAULT '', "
                   "version_id %BIGINT% REFERENCES versions(id))"),
    QStringLiteral("CREATE INDEX visits_module ON visits(module_id, at)"),
    QStringLiteral("CREATE TABLE notes (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), at %BIGINT% NOT NULL, os_user TEXT NOT NULL, "
                   "text TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX notes_module ON notes(module_id)"),
    QStringLiteral("CREATE TABLE events (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), seq %BIGINT% NOT NULL, event_key %BLOB% NOT NULL, "
                   "ord INTEGER NOT NULL, record %BLOB% NOT NULL, first_seen %BIGINT% NOT NULL, "
                   "last_changed %BIGINT% NOT NULL, UNIQUE (module_id, event_key, ord))"),
    QStringLiteral("CREATE INDEX events_order ON events(module_id, seq)"),
    QStringLiteral("CREATE TABLE event_states (id %ID%, event_id %BIGINT% NOT NULL "
                   "REFERENCES events(id), seen %BIGINT% NOT NULL, channels %BLOB% NOT NULL)"),
    QStringLiteral("CREATE INDEX event_states_event ON event_states(event_id)"),
    QStringLiteral("CREATE TABLE event_gaps (id %ID%, module_id %BIGINT% NOT NULL "
                   "REFERENCES modules(id), recorded %BIGINT% NOT NULL, "
                   "older_seq %BIGINT% NOT NULL, newer_seq %BIGINT% NOT NULL, "
                   "text TEXT NOT NULL)"),
    QStringLiteral("CREATE INDEX event_gaps_module ON event_gaps(module_id)"),
    QStringLiteral("CREATE TABLE gsm_samples (visit_id %BIGINT% NOT NULL "
                   "REFERENCES visits(id), at %BIGINT% NOT NULL, level INTEGER NOT NULL, "
                   "kind INTEGER NOT NULL)"),
    QStringLiteral("CREATE INDEX gsm_samples_visit ON gsm_samples(visit_id)"),
};

// Stops at the first statement that fails and leaves the reason in the connection's error. It
// opens no transaction of its own: both callers run it inside write, whose rollback takes back the
// statements that had already worked. An empty list counts as success.
bool runAll(BookConnection& c, const QStringList& statements) {
    for (const QString& statement : statements) {
        if (!c.run(c.ddl(statement)))
            return false;
    }
    return true;
}

// Deletes the version row and inserts it again, which serves a new book without such a row and a
// migrated one alike. The key is the primary key of book_meta, so the insert alone would fail on a
// migrated book. Call it inside a write transaction: if the insert failed after a committed
// delete, the book would have no version and SiteBook::open would no longer take it for a site
// book.
bool setVersion(BookConnection& c, int version) {
    if (!c.run(QStringLiteral("DELETE FROM book_meta WHERE key = ?"),
               {QStringLiteral("schema_version")}))
        return false;
    // The value column is text, so version 2 is stored as "2" and has to be converted by whoever
    // reads it.
    return c
        .run(QStringLiteral("INSERT INTO book_meta (key, value) VALUES (?, ?)"),
             {QStringLiteral("schema_version"), QString::number(version)})
        .has_value();
}

} // namespace

QStringList currentSchema() {
    return kCurrent;
}

// `from` is the version the book has now, so 1 gives the statements that lead to version 2. An
// unknown number gives an empty list, which runAll takes as success: if kCurrentVersion were
// raised without a new case here, migrate would record the higher version and change no table.
QStringList migrationStep(int from) {
    switch (from) {
    case 0:
        return kFirst;
    case 1:
        return kSecond;
    default:
        return {};
    }
}

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a table that
// is already there makes the whole creation fail and roll back. A version of 0 fails too, because
// no step runs and book_meta is then missing for the insert below.
bool createAtVersion(BookConnection& c, int version) {
    const auto status = c.write([&] {
        // The current version is made from kCurrent in one go; an older one replays the chain of
        // steps from nothing. For version 1 the loop runs only step 0, which is kFirst.
        if (version == kCurrentVersion) {
            if (!runAll(c, kCurrent))
                return false;
        } else {
            for (int step = 0; step < version; ++step) {
                if (!runAll(c, migrationStep(step)))
                    return false;
            }
        }
        // Must follow the tables, since book_meta is one of them. SiteBook::open compares this row
        // with kApplication to tell a site book from other data, so a changed name would shut out
        // the books that exist.
        if (!c.run(QStringLiteral("INSERT INTO book_meta (key, value) VALUES (?, ?)"),
                   {QStringLiteral("application"), QString::fromLatin1(kApplication)}))
            return false;
        return setVersion(c, version);
    });
    return status.ok();
}

// Each step commits by itself, so a failure in a later step leaves the book complete at the
// version the last good step reached, and a later call can go on from there. When `from` is
// already the current version the loop does not run and the result is true.
bool migrate(BookConnection& c, int from) {
    for (int step = from; step < kCurrentVersion; ++step) {
        const auto status = c.write([&] {
            // Another program may have migrated the book meanwhile.
            const auto now = c.scalar(QStringLiteral("SELECT value FROM book_meta WHERE key = ?"),
                                      {QStringLiteral("schema_version")});
            // An empty optional means the query itself failed, which is different from a version
            // that does not match.
            if (!now)
                return false;
            // The version is read inside the write transaction, so it cannot change before the
            // step runs. Say two programs both saw version 1: the second gets its turn after the
            // first has committed, reads 2, finds 2 != 1 and leaves the step out. Running it again
            // would fail, as the columns it adds already exist.
            if (now->toInt() != step)
                return true;
            // The version moves on only after the statements of the step have all worked.
            return runAll(c, migrationStep(step)) && setVersion(c, step + 1);
        });
        if (!status.ok())
            return false;
    }
    return true;
}

} // namespace zalvo::book_schema
