/*
 * Opens, creates and migrates a site book in SQLite or PostgreSQL, and records, finds and reads
 * what it holds. Methods that change the book ask writable first and then do their work in a
 * lambda inside the connection's write; the reading ones use read, and a false from the lambda
 * becomes a failed BookResult. A recorded visit passes through the shared BookStore steps in one
 * transaction: module, image version, visit row, events, GSM samples. Those steps return nullopt
 * when a query failed, and an id of 0 stands for "none". Times are stored as milliseconds since
 * the epoch.
 */
#include "SiteBook.h"

#include "BookSchema.h"
#include "BookStore.h"
#include "EventArchive.h"

#include <ParameterImage.h>

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <map>

namespace zalvo {
namespace {

// Archived events are numbered this far apart, so that a later download can put events it
// finds between two held ones (a gap filled) without renumbering the archive.
constexpr qint64 kSeqStep = qint64(1) << 20;

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// NULL becomes an invalid QDateTime, as for the last visit of a module that has no visits. Without
// the check it would convert to 0 and show as 1970.
QDateTime timeOf(const QVariant& ms) {
    return ms.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// A null that still has the type of the id columns, bound where a module has no site or a visit
// has no image. A plain 0 would be a reference to a row that does not exist and break the foreign
// key.
QVariant nullId() {
    return QVariant(QMetaType(QMetaType::LongLong));
}

// Qt keeps its connections by name, and adding a second one under the same name replaces the
// first. The counter gives each connection of the process its own name, also when several threads
// open books at once; only uniqueness matters, so relaxed ordering is enough.
QString connectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zalvo-sitebook-%1").arg(counter.fetchAndAddRelaxed(1));
}

// A LIKE pattern that finds `text` anywhere, with its own % and _ taken literally.
QString containsPattern(const QString& text) {
    // The backslash has to be escaped first, or the ones added for % and _ would be doubled again.
    // "50%_A" becomes "%50\%\_a%". The pattern is in lower case and uses a backslash as its
    // escape, so a query with it needs lower() on the column and ESCAPE '\'.
    QString escaped = text.toLower();
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// A shorter blob leaves the rest of the array zero and a longer one is cut, so a stored value of
// unexpected length cannot read or write out of bounds.
template <std::size_t N> std::array<std::uint8_t, N> bytesOf(const QByteArray& bytes) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), N), out.begin());
    return out;
}

// Copies the bytes, so the result stays valid after the record it came from is gone.
QByteArray bytes(const std::uint8_t* data, int size) {
    return QByteArray(reinterpret_cast<const char*>(data), size);
}

// The order of the columns is a contract with summaryOf, which reads them by index 0 to 10. The
// subquery picks one visit, the latest by time and then by id, so a module with many visits still
// gives one row; the LEFT JOINs keep modules without a site or a visit. The text ends where a
// WHERE can follow.
const QString kSummarySelect = QStringLiteral(
    "SELECT m.id, m.account, m.relay_serial, COALESCE(s.name, ''), m.type, m.firmware, "
    "m.data_version, v.at, v.action, v.outcome, "
    "(SELECT count(*) FROM versions x WHERE x.module_id = m.id) "
    "FROM modules m LEFT JOIN sites s ON s.id = m.site_id "
    "LEFT JOIN visits v ON v.id = (SELECT y.id FROM visits y WHERE y.module_id = m.id "
    "ORDER BY y.at DESC, y.id DESC LIMIT 1) ");
// Modules without a site sort under the empty name. The id at the end settles ties, so that pages
// cut with LIMIT and OFFSET neither repeat nor lose a module while the book stays the same.
const QString kSummaryOrder =
    QStringLiteral(" ORDER BY lower(COALESCE(s.name, '')), m.account, m.id");
// The summaries of the modules `idQuery` picks (its aliases m and s are its own). The last visit
// and the version count cost a look into each module's visits: asked only for the modules
// listed, a page of a long list or a search costs the same at its end as at its start.
QString summariesOf(const QString& idQuery) {
    // The order is given here again even when `idQuery` has one of its own: inside IN, an order
    // only decides which ids a LIMIT keeps, not how the outer rows come out.
    return kSummarySelect + QStringLiteral("WHERE m.id IN (") + idQuery + u')' + kSummaryOrder;
}
// `where` is put into the statement as it stands, so callers pass fixed SQL with ? marks and bind
// the user's text as values. The join makes the site's name usable in the condition without
// dropping modules that have no site. An empty `where` picks all modules.
QString moduleIds(const QString& where) {
    return QStringLiteral("SELECT m.id FROM modules m LEFT JOIN sites s ON s.id = m.site_id ") +
           (where.isEmpty() ? QString() : QStringLiteral("WHERE ") + where);
}

// Reads the row on which `q` stands; the caller has already called next().
ModuleSummary summaryOf(const QSqlQuery& q) {
    ModuleSummary m;
    m.id = q.value(0).toLongLong();
    m.account = q.value(1).toString();
    m.relaySerial = q.value(2).toString();
    m.site = q.value(3).toString();
    m.type = q.value(4).toString();
    m.firmware = q.value(5).toString();
    m.dataVersion = q.value(6).toString();
    m.lastVisit = timeOf(q.value(7));
    m.lastAction = q.value(8).toString();
    m.lastOutcome = q.value(9).toString();
    m.versions = q.value(10).toInt();
    // The summary query does not count events; -1 marks that, and module() puts the real count in
    // its place.
    m.events = -1;
    return m;
}

// Looks at the first bytes before SQLite is given the file. A nullopt means that the file may go
// on to be opened, which is not yet proof that it is a site book: examine decides that from the
// tables.
std::optional<QString> sqliteHeaderProblem(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the book %1 cannot be opened: %2").arg(path, file.errorString());
    const QByteArray head = file.read(16);
    // A file of zero length is an empty SQLite database, the state createBookFile leaves behind,
    // and open can still make the book in it. The size is checked as well, so that a failed read
    // of a file with content does not pass for an empty one.
    if (head.isEmpty() && file.size() == 0)
        return std::nullopt;
    // The length is given because the header ends in a zero byte: 15 characters and the zero make
    // 16. Taken as a plain C string the literal would end before that byte and never equal the 16
    // bytes read.
    if (head != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("%1 is not a site book (it is no SQLite file); it was left as it is")
            .arg(path);
    return std::nullopt;
}

// A new SQLite book: its folder, and an empty file that only its owner may read or write
// (SQLite gives its journal files the same rights).
std::optional<QString> createBookFile(const QString& path) {
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        // Missing parent folders are made too, but only the book's own folder gets the owner-only
        // rights. A folder that existed before keeps the rights it has.
        if (!folder.mkpath(QStringLiteral(".")))
            return QStringLiteral("the book's folder %1 cannot be made").arg(folder.path());
        QFile::setPermissions(folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QFile file(path);
    // NewOnly fails when the file exists. If another program makes the book between the check in
    // open and this line, its file is therefore not emptied; this opening reports an error
    // instead.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QStringLiteral("the book %1 cannot be made: %2").arg(path, file.errorString());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.close();
    return std::nullopt;
}

// Gives the first free name: for version 1 of "a.db" that is "a.db.schema1.bak", then
// "a.db.schema1-2.bak", "a.db.schema1-3.bak" and so on. Earlier copies are kept, and VACUUM INTO,
// which the name is for, refuses a file that already has content.
QString backupPathFor(const QString& path, int version) {
    QString candidate = QStringLiteral("%1.schema%2.bak").arg(path).arg(version);
    for (int n = 2; QFile::exists(candidate); ++n)
        candidate = QStringLiteral("%1.schema%2-%3.bak").arg(path).arg(version).arg(n);
    return candidate;
}

} // namespace

// --- The store's shared steps ------------------------------------------------------------------

bool BookStore::writable() {
    // A refusal leaves its message in the connection, where the calling method picks it up as
    // c().error(). `notice` was set when the book was opened and says why it is read-only.
    if (!readOnly)
        return true;
    return c().fail(QStringLiteral("the book %1 is open read-only: %2")
                        .arg(c().location().displayName(), notice));
}

// Trims first, so that " Depot " and "Depot" are one site. On a server two writers may both miss
// the name and both insert it; the UNIQUE column then fails one of them, and that is the kind of
// failure write tries again.
std::optional<qint64> BookStore::siteNamed(const QString& rawName) {
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return qint64(0);
    auto id = c().scalar(QStringLiteral("SELECT id FROM sites WHERE name = ?"), {name});
    if (!id)
        return std::nullopt;
    // Two kinds of "nothing" are kept apart here: an empty optional means the query failed, an
    // invalid QVariant inside it means that no row matched. Only the second may lead to an insert.
    if (id->isValid())
        return id->toLongLong();
    return c().insert(QStringLiteral("INSERT INTO sites (name) VALUES (?)"), {name});
}

// Tries the relay serial first and accepts its match at once. Otherwise the modules with the same
// account are the candidates, narrowed by the serial if there is one, else by the site if one is
// named, else by the latest last_seen. moduleOf turns a 0 into a new module, so a stricter match
// here makes more modules and a looser one merges different ones.
std::optional<qint64> BookStore::findModule(const ModuleFacts& facts) {
    const QString serial = facts.relaySerial();
    if (c().server()) {
        // Writers looking for the same module take turns, so that two of them never both add
        // it.
        const qint64 key = facts.account.isEmpty()
                               ? qint64(0x5A3C000000) + facts.relayAccount * 4096 + facts.relayUnit
                               : qint64(0x5A3B0000) + facts.account.toLongLong(nullptr, 16);
        // The server frees this lock by itself when the transaction ends. The account is read as a
        // hexadecimal number, so 1234 gives 0x5A3B1234. Without an account the relay numbers make
        // the key: account 2 and unit 5 add 2 * 4096 + 5 = 8197 to the base.
        if (!c().run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {key}))
            return std::nullopt;
    }
    if (!serial.isEmpty()) {
        auto id = c().scalar(QStringLiteral("SELECT id FROM modules WHERE relay_serial = ? "
                                            "ORDER BY id LIMIT 1"),
                             {serial});
        if (!id)
            return std::nullopt;
        if (id->isValid())
            return id->toLongLong();
    }
    // Without an account there is nothing left to compare. A relay module seen for the first time
    // ends here and is then added under its serial.
    if (facts.account.isEmpty())
        return qint64(0);
    if (c().server()) {
        // Writers looking for the same account take turns, so that two of them never both
        // add the module.
        if (!c().run(QStringLiteral("SELECT pg_advisory_xact_lock(?)"),
                     {qint64(0x5A3B0000) + facts.account.toLongLong(nullptr, 16)}))
            return std::nullopt;
    }
    // Modules sharing an account (one template given to several) are told apart by their
    // site; a relay module is matched by its serial, never by account alone when both differ.
    auto q = c().run(QStringLiteral("SELECT m.id, m.relay_serial, COALESCE(s.name, '') FROM "
                                    "modules m LEFT JOIN sites s ON s.id = m.site_id WHERE "
                                    "m.account = ? ORDER BY m.id"),
                     {facts.account});
    if (!q)
        return std::nullopt;
    // The rows are copied out because pick may go over them twice. They are in id order, so when
    // several would do, the oldest entry wins each time.
    std::vector<std::tuple<qint64, QString, QString>> candidates;
    while (q->next())
        candidates.emplace_back(q->value(0).toLongLong(), q->value(1).toString(),
                                q->value(2).toString());
    const QString site = facts.siteName.trimmed();
    const auto pick = [&](auto&& accept) -> qint64 {
        for (const auto& [id, relay, siteName] : candidates) {
            if (accept(relay, siteName))
                return id;
        }
        return 0;
    };
    const auto sameSite = [&](const QString& s) {
        return s.compare(site, Qt::CaseInsensitive) == 0;
    };
    // A candidate that already has a serial is another device, since the search by serial above
    // did not find it. For a visit at "Depot", a module without a serial is accepted at "Depot" or
    // with no site, but not at "Harbour"; with no match the relay module is added as a new one.
    if (!serial.isEmpty()) {
        // A relay module seen before only over USB: its account, at its site or without one.
        return pick([&](const QString& relay, const QString& s) {
            return relay.isEmpty() && (site.isEmpty() || s.isEmpty() || sameSite(s));
        });
    }
    // Two passes, so that a module at the named site wins over one without a site even if the
    // latter has the lower id. When the second pass finds one, moduleOf then gives it the named
    // site.
    if (!site.isEmpty()) {
        // The account at the site named; else a module of the account without a site yet; a
        // module at another site is another module.
        if (const qint64 id = pick([&](const QString&, const QString& s) { return sameSite(s); }))
            return id;
        return pick([](const QString&, const QString& s) { return s.isEmpty(); });
    }
    // No site named: the module last seen with this account.
    auto last = c().scalar(QStringLiteral("SELECT id FROM modules WHERE account = ? ORDER BY "
                                          "last_seen DESC, id DESC LIMIT 1"),
                           {facts.account});
    if (!last)
        return std::nullopt;
    return last->isValid() ? last->toLongLong() : qint64(0);
}

// Call it inside a write transaction, which keeps the search and the insert together. A new module
// gets `at` as both its first and last sighting; a known one is only filled in or refreshed, and
// `added` stays false.
std::optional<qint64> BookStore::moduleOf(const ModuleFacts& facts, qint64 at, bool& added) {
    added = false;
    const auto found = findModule(facts);
    if (!found)
        return std::nullopt;
    const auto siteId = siteNamed(facts.siteName);
    if (!siteId)
        return std::nullopt;
    // siteNamed gives 0 for an empty name, which has to become NULL in the reference column.
    const QVariant site = *siteId ? QVariant(*siteId) : nullId();
    if (*found == 0) {
        added = true;
        return c().insert(QStringLiteral("INSERT INTO modules (site_id, account, relay_serial, "
                                         "type, firmware, data_version, first_seen, last_seen) "
                                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                          {site, facts.account, facts.relaySerial(), facts.type, facts.firmware,
                           facts.dataVersion, at, at});
    }
    const qint64 id = *found;
    if (c().server()) {
        // Writers of one module take turns, so that version numbers and the archive's order
        // come out the same as one after the other.
        if (!c().run(QStringLiteral("SELECT id FROM modules WHERE id = ? FOR UPDATE"), {id}))
            return std::nullopt;
    }
    // Each text is bound twice, once for the test and once as the value, so the list of values
    // must keep step with the ? marks. An empty fact keeps what is stored. A site is set only
    // where there is none; moving a module is left to setSite. last_seen only goes up: a visit
    // dated 100 leaves a stored 200 alone.
    if (!c().run(QStringLiteral("UPDATE modules SET type = CASE WHEN ? = '' THEN type ELSE ? END, "
                                "firmware = CASE WHEN ? = '' THEN firmware ELSE ? END, "
                                "data_version = CASE WHEN ? = '' THEN data_version ELSE ? END, "
                                "site_id = COALESCE(site_id, ?), "
                                "last_seen = CASE WHEN last_seen < ? THEN ? ELSE last_seen END "
                                "WHERE id = ?"),
                 {facts.type, facts.type, facts.firmware, facts.firmware, facts.dataVersion,
                  facts.dataVersion, site, at, at, id}))
        return std::nullopt;
    // What the module is known by grows as links tell more, unless another module holds it.
    const QString serial = facts.relaySerial();
    if (!serial.isEmpty() || !facts.account.isEmpty()) {
        auto q =
            c().run(QStringLiteral("SELECT account, relay_serial FROM modules WHERE id = ?"), {id});
        if (!q || !q->next())
            return q ? std::optional<qint64>(id) : std::nullopt;
        // A stored account or serial stays; only an empty one is filled. A module known as account
        // 1234 without a serial gets the serial once a relay link reports it, and from then on
        // findModule finds it by that serial directly.
        const QString account =
            q->value(0).toString().isEmpty() ? facts.account : q->value(0).toString();
        const QString relay = q->value(1).toString().isEmpty() ? serial : q->value(1).toString();
        if (account != q->value(0).toString() || relay != q->value(1).toString()) {
            auto taken = c().scalar(QStringLiteral("SELECT count(*) FROM modules WHERE account = ? "
                                                   "AND relay_serial = ? AND id <> ?"),
                                    {account, relay, id});
            if (!taken)
                return std::nullopt;
            // If another module already has this account and serial together, the update is left
            // out without an error, and the visit is still recorded under `id`.
            if (taken->toLongLong() == 0 &&
                !c().run(QStringLiteral("UPDATE modules SET account = ?, relay_serial = ? "
                                        "WHERE id = ?"),
                         {account, relay, id}))
                return std::nullopt;
        }
    }
    return id;
}

// Versions are told apart by the SHA-256 of their content. If a module has versions 1 and 2 and is
// read again with the image of version 1, the answer is number 1 with `added` false, and no second
// copy is stored. The two UNIQUE rules of the table hold this up when writers meet.
std::optional<std::pair<qint64, int>> BookStore::versionOf(qint64 moduleId, const QByteArray& image,
                                                           qint64 at, bool& added) {
    added = false;
    const QString sha = imageSha256(image);
    auto q = c().run(QStringLiteral("SELECT id, number FROM versions WHERE module_id = ? AND "
                                    "sha256 = ?"),
                     {moduleId, sha});
    if (!q)
        return std::nullopt;
    if (q->next())
        return std::make_pair(q->value(0).toLongLong(), q->value(1).toInt());
    // max() over no rows is NULL; COALESCE makes it 0, so the first version of a module is number
    // 1.
    auto last = c().scalar(QStringLiteral("SELECT COALESCE(max(number), 0) FROM versions WHERE "
                                          "module_id = ?"),
                           {moduleId});
    if (!last)
        return std::nullopt;
    const int number = last->toInt() + 1;
    const auto id = c().insert(QStringLiteral("INSERT INTO versions (module_id, number, sha256, "
                                              "image, created) VALUES (?, ?, ?, ?, ?)"),
                               {moduleId, number, sha, image, at});
    if (!id)
        return std::nullopt;
    added = true;
    return std::make_pair(*id, number);
}

// Works in four stages: find which downloaded events are held, choose a place for the new ones,
// note a gap, then write. With A, B, C archived and B, C, D downloaded, B and C are recognised and
// keep their rows, and D is added after C. It needs the caller's write transaction, because a
// failure halfway must take back the rows already written.
std::optional<EventMergeReport>
BookStore::mergeEvents(qint64 moduleId, const std::vector<DownloadedEvent>& download, qint64 at) {
    EventMergeReport report;
    const auto ordered = event_archive::inTimeOrder(download);
    report.received = static_cast<int>(ordered.size());
    if (ordered.empty())
        return report;

    struct Held {
        qint64 id = 0;
        qint64 seq = 0;
        QByteArray record;
    };
    // Runs parallel to `ordered`: held[i] is the archive's row for ordered[i], or empty when that
    // event is new.
    std::vector<std::optional<Held>> held(ordered.size());
    bool anyHeld = false;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        // The key alone is not enough, as equal records in a row share it; `ord` separates them.
        // The UNIQUE rule on the three columns means that at most one row can match.
        auto q = c().run(QStringLiteral("SELECT id, seq, record FROM events WHERE module_id = ? "
                                        "AND event_key = ? AND ord = ?"),
                         {moduleId, ordered[i].key, ordered[i].order});
        if (!q)
            return std::nullopt;
        if (q->next()) {
            held[i] =
                Held{q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toByteArray()};
            anyHeld = true;
        }
    }

    // The archive's newest event, for the events after it and for a gap.
    auto newest = c().run(QStringLiteral("SELECT seq, record FROM events WHERE module_id = ? "
                                         "ORDER BY seq DESC LIMIT 1"),
                          {moduleId});
    // This is read before anything is inserted, so it is the newest event from earlier downloads,
    // not one of this download.
    if (!newest)
        return std::nullopt;
    std::optional<std::pair<qint64, QByteArray>> newestHeld;
    if (newest->next())
        newestHeld = std::make_pair(newest->value(0).toLongLong(), newest->value(1).toByteArray());

    // Where each new event goes: between the held events around it in the download.
    std::vector<qint64> seqs(ordered.size(), 0);
    // Goes over the download run by run. Everything before `i` has its number already; a held
    // event keeps the one it has, and a run of new events reaches from `i` up to `end`, the next
    // held event or the end of the download.
    std::size_t i = 0;
    while (i < ordered.size()) {
        if (held[i]) {
            seqs[i] = held[i]->seq;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < ordered.size() && !held[end])
            ++end;
        const qint64 count = static_cast<qint64>(end - i);
        if (end == ordered.size()) {
            // New events at the end go after the event before them in the download, or after the
            // archive's newest when the whole download is new. From 3145728 two new events get
            // 4194304 and 5242880, one kSeqStep of 1048576 apart. In an empty archive the first
            // one gets 1048576.
            const qint64 base = i > 0 ? seqs[i - 1] : (newestHeld ? newestHeld->first : 0);
            for (qint64 k = 0; k < count; ++k)
                seqs[i + static_cast<std::size_t>(k)] = base + kSeqStep * (k + 1);
        } else {
            const qint64 upper = held[end]->seq;
            qint64 lower = 0;
            if (i > 0) {
                lower = seqs[i - 1];
            } else {
                // The download begins with new events, so nothing in it gives a lower bound. The
                // nearest archived event below does, which keeps the new ones from landing in
                // front of it.
                auto before = c().scalar(QStringLiteral("SELECT max(seq) FROM events WHERE "
                                                        "module_id = ? AND seq < ?"),
                                         {moduleId, upper});
                if (!before)
                    return std::nullopt;
                // max() gives a row with NULL when the held event is the oldest in the archive.
                // The lower bound is then set so far down that the spacing is again kSeqStep: with
                // `upper` 1048576 and two new events it is -2097152, and they get -1048576 and 0.
                // Numbers may therefore be zero or negative; only their order counts.
                lower = before->isNull() ? upper - kSeqStep * (count + 1) : before->toLongLong();
            }
            // Spreads the run evenly between the two bounds and touches neither. Between 1048576
            // and 2097152 one event gets 1572864; three get 1310720, 1572864 and 1835008. The
            // product is formed before the division, so that the integer division loses as little
            // as possible.
            for (qint64 k = 0; k < count; ++k)
                seqs[i + static_cast<std::size_t>(k)] =
                    lower + (upper - lower) * (k + 1) / (count + 1);
        }
        i = end;
    }

    // A download that shares no event with a filled archive may have missed some in between. The
    // first download into an empty archive has nothing to compare with and records no gap. front()
    // is the oldest downloaded event, and its number is the upper edge of the gap.
    if (!anyHeld && newestHeld) {
        const auto oldest = ordered.front().event->record;
        report.gap = event_archive::gapText(
            reinterpret_cast<const std::uint8_t*>(newestHeld->second.constData()), oldest.data());
        if (!c().run(QStringLiteral("INSERT INTO event_gaps (module_id, recorded, older_seq, "
                                    "newer_seq, text) VALUES (?, ?, ?, ?, ?)"),
                     {moduleId, at, newestHeld->first, seqs.front(), *report.gap}))
            return std::nullopt;
    }

    // Writing starts only now, when each number is settled, so the queries above saw the archive
    // as it was before this download.
    for (std::size_t k = 0; k < ordered.size(); ++k) {
        const auto& record = ordered[k].event->record;
        const QByteArray recordBytes = bytes(record.data(), 36);
        if (!held[k]) {
            if (!c().run(
                    QStringLiteral("INSERT INTO events (module_id, seq, event_key, ord, "
                                   "record, first_seen, last_changed) VALUES (?, ?, ?, ?, "
                                   "?, ?, ?)"),
                    {moduleId, seqs[k], ordered[k].key, ordered[k].order, recordBytes, at, at}))
                return std::nullopt;
            ++report.added;
            continue;
        }
        const QByteArray& before = held[k]->record;
        // The whole record of 36 bytes is compared. An equal one is not written, so last_changed
        // keeps the time of the last real change.
        if (before == recordBytes) {
            ++report.unchanged;
            continue;
        }
        // Only the channel states can differ; the earlier ones stay readable.
        auto changed = c().scalar(QStringLiteral("SELECT last_changed FROM events WHERE id = ?"),
                                  {held[k]->id});
        if (!changed)
            return std::nullopt;
        // The old channel bytes are stored with the time they came into force, which is the
        // event's previous last_changed. An event first recorded at 100 and changed at 300 gets a
        // state row seen at 100, while the event itself then says 300.
        if (!c().run(QStringLiteral("INSERT INTO event_states (event_id, seen, channels) "
                                    "VALUES (?, ?, ?)"),
                     {held[k]->id, changed->toLongLong(),
                      before.mid(event_archive::kChannelOffset, event_archive::kChannels)}) ||
            !c().run(QStringLiteral("UPDATE events SET record = ?, last_changed = ? WHERE id = ?"),
                     {recordBytes, at, held[k]->id}))
            return std::nullopt;
        ++report.updated;
    }
    return report;
}

// The kind is stored as the enum's number, and gsmHistory reads fixed numbers back, so a change in
// the order of the enum would give the stored samples another meaning. An empty list succeeds
// without a row.
bool BookStore::addGsm(qint64 visitId, const std::vector<GsmSample>& samples) {
    for (const GsmSample& s : samples) {
        if (!c().run(QStringLiteral("INSERT INTO gsm_samples (visit_id, at, level, kind) VALUES "
                                    "(?, ?, ?, ?)"),
                     {visitId, s.wallMs, s.level, static_cast<int>(s.kind)}))
            return false;
    }
    return true;
}

// Gives the site as stored, which may not be the one a visit named, because moduleOf keeps a site
// that is already set. A module without a site gives an empty name.
std::optional<QString> BookStore::siteOf(qint64 moduleId) {
    auto name = c().scalar(QStringLiteral("SELECT COALESCE(s.name, '') FROM modules m LEFT JOIN "
                                          "sites s ON s.id = m.site_id WHERE m.id = ?"),
                           {moduleId});
    if (!name)
        return std::nullopt;
    return name->toString();
}

// --- Opening -----------------------------------------------------------------------------------

namespace {

// What the book's tables say about it: its schema version, 0 for an empty database, nullopt
// with `problem` set when it is something else.
std::optional<int> examine(BookConnection& c, QString& problem) {
    std::optional<QVariant> tables;
    if (c.server())
        tables = c.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                         "table_schema = current_schema()"));
    else
        tables = c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables) {
        problem = c.error();
        return std::nullopt;
    }
    // Has to come before the question for book_meta: an empty database has no such table either
    // and would be turned away as foreign data, where open may still make a book in it.
    if (tables->toLongLong() == 0)
        return 0;
    std::optional<QVariant> hasMeta;
    if (c.server())
        hasMeta = c.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                          "table_schema = current_schema() AND table_name = ?"),
                           {QStringLiteral("book_meta")});
    else
        hasMeta = c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                          "'table' AND name = ?"),
                           {QStringLiteral("book_meta")});
    const auto notABook = [&] {
        problem =
            QStringLiteral("%1 is not a site book (it holds other data); it was left as it is")
                .arg(c.location().displayName());
        return std::nullopt;
    };
    if (!hasMeta) {
        problem = c.error();
        return std::nullopt;
    }
    // A count of 0 is a real answer, "other tables but no book_meta"; a failed query was dealt
    // with just above and reports the engine's own error.
    if (hasMeta->toLongLong() == 0)
        return notABook();
    const auto application = c.scalar(QStringLiteral("SELECT value FROM book_meta WHERE key = ?"),
                                      {QStringLiteral("application")});
    const auto version = c.scalar(QStringLiteral("SELECT value FROM book_meta WHERE key = ?"),
                                  {QStringLiteral("schema_version")});
    if (!application || !version) {
        problem = c.error();
        return std::nullopt;
    }
    // A missing row reads as an empty text, which is no number, so a book_meta table without a
    // version is refused as well. Versions below 1 are refused because 0 is this function's word
    // for an empty database.
    bool numeric = false;
    const int v = version->toString().toInt(&numeric);
    if (application->toString() != QLatin1String(book_schema::kApplication) || !numeric || v < 1)
        return notABook();
    return v;
}

BookResult<std::unique_ptr<BookConnection>>
connect(const BookLocation& location, const SiteBook::OpenOptions& options, bool readOnly) {
    using Result = BookResult<std::unique_ptr<BookConnection>>;
    const QString driver =
        location.isServer() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    // Asked before connecting, so that the user is told which package to install and not just that
    // the database did not open.
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Result::failure(
            location.isServer()
                ? QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)")
                : QStringLiteral("the SQLite driver of Qt is not installed (libqt6sql6-sqlite)"));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName());
    if (location.isServer()) {
        db.setHostName(location.host);
        // Without a port of its own the location leaves the choice to the driver.
        if (location.port > 0)
            db.setPort(location.port);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
        // No password here: libpq takes it from ~/.pgpass or PGPASSFILE.
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=zalvo3-sitebook"));
    } else {
        db.setDatabaseName(location.path);
        // How many milliseconds SQLite waits for another program's lock before a statement fails.
        // `readOnly` takes effect only on this SQLite side; for a server, open sets the session
        // read-only itself.
        QString connectOptions =
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs);
        if (readOnly)
            connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(connectOptions);
    }
    auto connection = std::make_unique<BookConnection>(db, location, options.busyTimeoutMs);
    if (!connection->db().open()) {
        const QString why = connection->db().lastError().text().trimmed();
        return Result::failure(location.isServer()
                                   ? QStringLiteral("the book's server %1 cannot be reached: %2")
                                         .arg(location.displayName(), why)
                                   : QStringLiteral("the book %1 cannot be opened: %2")
                                         .arg(location.displayName(), why));
    }
    return Result(std::move(connection));
}

} // namespace

SiteBook::SiteBook(std::unique_ptr<BookStore> store) : store_(std::move(store)) {}
// Defined here, where BookStore is a complete type, as unique_ptr needs that to delete it.
SiteBook::~SiteBook() = default;

BookResult<std::unique_ptr<SiteBook>> SiteBook::open(const BookLocation& location) {
    return open(location, OpenOptions{});
}

// The order is file checks, connection, schema lock, a look at the tables, and only then creating
// or migrating. Foreign data is refused before any statement that would change it. A book newer
// than this program is opened read-only instead of being refused.
BookResult<std::unique_ptr<SiteBook>> SiteBook::open(const BookLocation& location,
                                                     const OpenOptions& options) {
    using Result = BookResult<std::unique_ptr<SiteBook>>;
    if (!location.isServer()) {
        if (QFileInfo(location.path).isDir())
            return Result::failure(
                QStringLiteral("the book %1 is a folder, not a file").arg(location.path));
        // An existing file is checked before SQLite opens it. A missing one is made here and not
        // left to SQLite, which would create it with default rights instead of owner-only ones.
        if (QFile::exists(location.path)) {
            if (const auto problem = sqliteHeaderProblem(location.path))
                return Result::failure(*problem);
        } else if (options.mustExist) {
            return Result::failure(QStringLiteral("there is no book at %1").arg(location.path));
        } else if (const auto problem = createBookFile(location.path)) {
            return Result::failure(*problem);
        }
    }
    auto connected = connect(location, options, false);
    if (!connected)
        return Result::failure(connected.error());
    auto store = std::make_unique<BookStore>(std::move(connected.value()));
    // Refers to the connection inside `store`, so it must not be used after store.reset() in the
    // read-only branch below.
    BookConnection& c = store->c();

    // On a server, one program at a time makes or migrates the book.
    constexpr qint64 kSchemaLock = 0x5A3B0028;
    // A session lock, not one that ends with a transaction, because creating and migrating use
    // several transactions under it. The server does not free it at a commit, so on a server each
    // way out from here has to call unlock first. A second program waits here and then finds the
    // finished tables.
    if (c.server() && !c.run(QStringLiteral("SELECT pg_advisory_lock(?)"), {kSchemaLock}))
        return Result::failure(c.error());
    const auto unlock = [&] {
        if (c.server())
            c.run(QStringLiteral("SELECT pg_advisory_unlock(?)"), {kSchemaLock});
    };

    QString problem;
    // There are three outcomes: nullopt with `problem` set, 0 for an empty database, or the
    // version of a real book.
    auto version = examine(c, problem);
    if (version && *version == 0) {
        // With mustExist an empty database counts as no book and is left empty.
        if (options.mustExist) {
            unlock();
            return Result::failure(
                QStringLiteral("there is no book at %1 (it is empty)").arg(location.displayName()));
        }
        if (!book_schema::createAtVersion(c, book_schema::kCurrentVersion)) {
            unlock();
            return Result::failure(c.error());
        }
        version = book_schema::kCurrentVersion;
    }
    if (!version) {
        unlock();
        return Result::failure(problem);
    }
    store->schemaVersion = *version;
    // The tables of a newer schema may mean something this program does not know, so it may read
    // them but not write.
    if (*version > book_schema::kCurrentVersion) {
        unlock();
        store->readOnly = true;
        store->notice = QStringLiteral("the book %1 was written by a newer program (schema %2, "
                                       "this program knows %3); it is open read-only")
                            .arg(location.displayName())
                            .arg(*version)
                            .arg(book_schema::kCurrentVersion);
        if (!c.server()) {
            // Reopened read-only, so that nothing here can change it.
            store.reset();
            auto again = connect(location, options, true);
            if (!again)
                return Result::failure(again.error());
            // The new store starts with its defaults, so the flag, the version and the notice have
            // to be set again.
            store = std::make_unique<BookStore>(std::move(again.value()));
            store->readOnly = true;
            store->schemaVersion = *version;
            store->notice = QStringLiteral("the book %1 was written by a newer program (schema "
                                           "%2, this program knows %3); it is open read-only")
                                .arg(location.displayName())
                                .arg(*version)
                                .arg(book_schema::kCurrentVersion);
        } else {
            // The connection is kept here, and from now on the server itself refuses changes in
            // the transactions of this session. That backs up the check in writable.
            store->c().run(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
        }
        return Result(std::unique_ptr<SiteBook>(new SiteBook(std::move(store))));
    }
    // Comes after the branch for newer books, because switching to WAL changes the file. WAL stays
    // with the file, while the other three settings last only as long as the connection and are
    // needed at each opening. SQLite does not enforce REFERENCES unless foreign_keys is turned on.
    if (!c.server()) {
        // Several programs write at once: readers never wait for the writer, writers wait
        // their turn. FULL: a visit the program was told is recorded survives a power cut.
        for (const QString& pragma :
             {QStringLiteral("PRAGMA journal_mode = WAL"),
              QStringLiteral("PRAGMA synchronous = FULL"),
              QStringLiteral("PRAGMA foreign_keys = ON"),
              QStringLiteral("PRAGMA busy_timeout = %1").arg(options.busyTimeoutMs)}) {
            if (!c.run(pragma))
                return Result::failure(c.error());
        }
    }
    if (*version < book_schema::kCurrentVersion) {
        QString copy;
        // VACUUM INTO writes a consistent copy that includes changes still in the WAL file, which
        // a plain copy of the book's file would miss. It cannot run inside a transaction, so it
        // comes before migrate. If the copy fails, the book is not migrated. A server book gets no
        // copy.
        if (!c.server()) {
            copy = backupPathFor(location.path, *version);
            if (!c.run(QStringLiteral("VACUUM INTO ?"), {copy}))
                return Result::failure(QStringLiteral("the book %1 needs a newer layout, but the "
                                                      "copy taken first failed: %2")
                                           .arg(location.displayName(), c.error()));
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        }
        if (!book_schema::migrate(c, *version)) {
            unlock();
            return Result::failure(QStringLiteral("the book %1 could not be brought to the new "
                                                  "layout (it is unchanged since the last step "
                                                  "that worked): %2")
                                       .arg(location.displayName(), c.error()));
        }
        store->notice = copy.isEmpty()
                            ? QStringLiteral("the book %1 was brought from schema %2 to %3")
                                  .arg(location.displayName())
                                  .arg(*version)
                                  .arg(book_schema::kCurrentVersion)
                            : QStringLiteral("the book %1 was brought from schema %2 to %3; the "
                                             "old book is kept as %4")
                                  .arg(location.displayName())
                                  .arg(*version)
                                  .arg(book_schema::kCurrentVersion)
                                  .arg(copy);
        // The field was set to the version found at opening and would otherwise still give the old
        // one.
        store->schemaVersion = book_schema::kCurrentVersion;
    }
    unlock();
    return Result(std::unique_ptr<SiteBook>(new SiteBook(std::move(store))));
}

const BookLocation& SiteBook::location() const {
    return store_->c().location();
}
bool SiteBook::readOnly() const {
    return store_->readOnly;
}
QString SiteBook::notice() const {
    return store_->notice;
}
int SiteBook::currentSchemaVersion() {
    return book_schema::kCurrentVersion;
}
int SiteBook::schemaVersion() const {
    return store_->schemaVersion;
}
// QSqlDatabase is a shared handle: the copy uses the book's own connection, not a second one.
QSqlDatabase SiteBook::database() const {
    return store_->c().db();
}

// --- Recording ---------------------------------------------------------------------------------

BookResult<VisitReceipt> SiteBook::recordVisit(const ModuleFacts& module,
                                               const VisitRecord& visit) {
    using Result = BookResult<VisitReceipt>;
    BookStore& s = *store_;
    if (!s.writable())
        return Result::failure(s.c().error());
    // findModule can find nothing without an account or a serial, so each such visit would add
    // another nameless module.
    if (module.account.isEmpty() && module.relaySerial().isEmpty())
        return Result::failure(QStringLiteral("not recorded in the book: the module's Contact ID "
                                              "account is not known"));
    // Checked before the transaction starts, so an image of the wrong size leaves neither a visit
    // nor a new module behind.
    if (visit.image && visit.image->size() != ParameterImage::kSize)
        return Result::failure(QStringLiteral("not recorded in the book: the image has %1 bytes, "
                                              "not %2")
                                   .arg(visit.image->size())
                                   .arg(ParameterImage::kSize));
    // Taken once and outside the lambda, so that the visit, its version and its events share one
    // time, also when write runs the work again.
    const qint64 at = visit.at.isValid() ? visit.at.toMSecsSinceEpoch() : nowMs();
    const QString user = visit.osUser.isEmpty() ? currentOsUser() : visit.osUser;
    VisitReceipt receipt;
    const auto status = s.c().write([&] {
        // write may run this lambda again after a clash with another writer. Starting afresh keeps
        // the results of the rolled-back try out of the receipt.
        receipt = VisitReceipt{};
        bool added = false;
        const auto moduleId = s.moduleOf(module, at, added);
        if (!moduleId)
            return false;
        receipt.moduleId = *moduleId;
        receipt.newModule = added;
        QVariant versionId = nullId();
        if (visit.image) {
            bool versionAdded = false;
            const auto version = s.versionOf(*moduleId, *visit.image, at, versionAdded);
            if (!version)
                return false;
            versionId = version->first;
            receipt.versionNumber = version->second;
            receipt.versionAdded = versionAdded;
        }
        // The order follows the references: the visit row needs the ids of the module and the
        // version, and the GSM samples below need the id of the visit.
        const auto visitId = s.c().insert(
            QStringLiteral("INSERT INTO visits (module_id, at, program, os_user, link, action, "
                           "outcome, why, version_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {*moduleId, at, visit.program, user, visitLinkText(visit.link), visit.action,
             visitOutcomeText(visit.outcome), visit.why, versionId});
        if (!visitId)
            return false;
        receipt.visitId = *visitId;
        // No events at all means that none were downloaded, and the receipt keeps its default
        // report. A download that is present but empty goes through mergeEvents and comes back
        // with nothing received.
        if (visit.events) {
            const auto merged = s.mergeEvents(*moduleId, *visit.events, at);
            if (!merged)
                return false;
            receipt.events = *merged;
        }
        if (!s.addGsm(*visitId, visit.gsm))
            return false;
        const auto site = s.siteOf(*moduleId);
        if (!site)
            return false;
        receipt.site = *site;
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return receipt;
}

BookResult<qint64> SiteBook::addNote(qint64 moduleId, const QString& text) {
    using Result = BookResult<qint64>;
    BookStore& s = *store_;
    if (!s.writable())
        return Result::failure(s.c().error());
    qint64 id = 0;
    const auto status = s.c().write([&] {
        const auto exists =
            s.c().scalar(QStringLiteral("SELECT id FROM modules WHERE id = ?"), {moduleId});
        if (!exists)
            return false;
        // Looked up first so that the user gets this message; the insert alone would fail on the
        // foreign key with the engine's wording.
        if (!exists->isValid())
            return s.c().fail(QStringLiteral("the book has no module #%1").arg(moduleId));
        const auto note = s.c().insert(QStringLiteral("INSERT INTO notes (module_id, at, os_user, "
                                                      "text) VALUES (?, ?, ?, ?)"),
                                       {moduleId, nowMs(), currentOsUser(), text});
        if (!note)
            return false;
        id = *note;
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return id;
}

// Unlike moduleOf, which only fills an empty site, this replaces the one that is set. A blank name
// takes the module off its site, and a name the book does not have yet is added as a new site.
BookStatus SiteBook::setSite(qint64 moduleId, const QString& siteName) {
    BookStore& s = *store_;
    if (!s.writable())
        return BookStatus::failure(s.c().error());
    return s.c().write([&] {
        const auto site = s.siteNamed(siteName);
        if (!site)
            return false;
        const QVariant value = *site ? QVariant(*site) : nullId();
        return s.c()
            .run(QStringLiteral("UPDATE modules SET site_id = ? WHERE id = ?"), {value, moduleId})
            .has_value();
    });
}

BookStatus SiteBook::setSiteFields(qint64 moduleId, const SiteFields& fields) {
    BookStore& s = *store_;
    if (!s.writable())
        return BookStatus::failure(s.c().error());
    return s.c().write([&] {
        const auto site =
            s.c().scalar(QStringLiteral("SELECT site_id FROM modules WHERE id = ?"), {moduleId});
        if (!site)
            return false;
        // An invalid value means there is no such module, a null one that the module has no site.
        // Either way there is no site row to change.
        if (!site->isValid() || site->isNull())
            return s.c().fail(
                QStringLiteral("module #%1 has no site; name it first").arg(moduleId));
        // The fields belong to the site, so a change made through one module shows at the other
        // modules of that site too. Only fields that are set are written, and an empty text that
        // is set clears the column. Column names cannot be bound as values, so they come from this
        // fixed list.
        const std::pair<const char*, const std::optional<QString>*> columns[] = {
            {"customer", &fields.customer}, {"address", &fields.address}, {"notes", &fields.notes}};
        for (const auto& [column, value] : columns) {
            if (*value && !s.c().run(QStringLiteral("UPDATE sites SET %1 = ? WHERE id = ?")
                                         .arg(QLatin1String(column)),
                                     {**value, *site}))
                return false;
        }
        return true;
    });
}

BookStatus SiteBook::setSimFields(qint64 moduleId, const SimFields& fields) {
    BookStore& s = *store_;
    if (!s.writable())
        return BookStatus::failure(s.c().error());
    // The three updates share one transaction, so either the given fields are all stored or none
    // is. A field that is not set stays as it is.
    return s.c().write([&] {
        if (fields.number &&
            !s.c().run(QStringLiteral("UPDATE modules SET sim_number = ? WHERE id = ?"),
                       {*fields.number, moduleId}))
            return false;
        if (fields.operatorName &&
            !s.c().run(QStringLiteral("UPDATE modules SET sim_operator = ? WHERE id = ?"),
                       {*fields.operatorName, moduleId}))
            return false;
        // An expiry that is set but invalid clears the stored date. A valid one is written in ISO
        // form, such as 2030-03-31, which is the form module() reads back.
        if (fields.expiry &&
            !s.c().run(QStringLiteral("UPDATE modules SET sim_expiry = ? WHERE id = ?"),
                       {fields.expiry->isValid() ? fields.expiry->toString(Qt::ISODate) : QString(),
                        moduleId}))
            return false;
        return true;
    });
}

// --- Finding -----------------------------------------------------------------------------------

BookResult<std::vector<ModuleSummary>> SiteBook::findModules(const QString& rawKey) {
    using Result = BookResult<std::vector<ModuleSummary>>;
    BookConnection& c = store_->c();
    const QString key = rawKey.trimmed();
    std::vector<ModuleSummary> found;
    // Adds its rows to `found` and returns false only when the query failed. No match is still
    // true, so the callers below look at `found` to decide whether to go on.
    const auto select = [&](const QString& where, std::initializer_list<QVariant> values) {
        auto q = c.run(summariesOf(moduleIds(where)), values);
        if (!q)
            return false;
        while (q->next())
            found.push_back(summaryOf(*q));
        return true;
    };
    // Tries the meanings of a key from the narrowest to the widest and stops at the first that
    // finds something: "#N" as an id, four hexadecimal digits as an account, a relay serial, a
    // whole site name, part of a site name. A key of the form "#N" ends the search even when that
    // id does not exist.
    const auto status = c.read([&] {
        // At most 18 digits, so the number fits in 64 bits whatever is typed.
        static const QRegularExpression number(QStringLiteral("^#(\\d{1,18})$"));
        static const QRegularExpression account(QStringLiteral("^[0-9A-Fa-f]{4}$"));
        if (key.isEmpty())
            return c.fail(QStringLiteral("an empty KEY names no module"));
        if (const auto m = number.match(key); m.hasMatch())
            return select(QStringLiteral("m.id = ?"), {m.captured(1).toLongLong()});
        // "1234" can be an account or the name of a site, so the search goes on when no module has
        // that account. toUpper lets "12ab" find an account stored as "12AB".
        if (account.match(key).hasMatch()) {
            if (!select(QStringLiteral("m.account = ?"), {key.toUpper()}))
                return false;
            if (!found.empty())
                return true;
        }
        // The typed serial goes through ModuleFacts, so it is spelled the same way as the serial
        // that recording stored, and comparing the texts works.
        if (const auto serial = parseRelaySerial(key)) {
            ModuleFacts facts;
            facts.relayAccount = serial->first;
            facts.relayUnit = serial->second;
            if (!select(QStringLiteral("m.relay_serial = ?"), {facts.relaySerial()}))
                return false;
            if (!found.empty())
                return true;
        }
        // A full name goes before a part of one: "depot" gives only the modules at "Depot", even
        // if there is a "Depot North" too. One site can still give several modules.
        if (!select(QStringLiteral("lower(s.name) = ?"), {key.toLower()}))
            return false;
        if (!found.empty())
            return true;
        return select(QStringLiteral("lower(s.name) LIKE ? ESCAPE '\\'"), {containsPattern(key)});
    });
    if (!status)
        return Result::failure(status.error());
    return found;
}

// Turns the search into one module or an error. Several matches are listed with their ids, so that
// the user can ask again with #N, which is unambiguous.
BookResult<ModuleSummary> SiteBook::resolveModule(const QString& key) {
    using Result = BookResult<ModuleSummary>;
    auto found = findModules(key);
    if (!found)
        return Result::failure(found.error());
    if (found->empty())
        return Result::failure(QStringLiteral("the book has no module '%1'").arg(key));
    if (found->size() == 1)
        return found->front();
    QStringList names;
    for (const ModuleSummary& m : *found) {
        // At most ten modules are named. With 12 matches the list has ten and "...", while the
        // message still gives the full count of 12.
        if (names.size() == 10) {
            names << QStringLiteral("...");
            break;
        }
        names << QStringLiteral("#%1 (%2%3%4)")
                     .arg(m.id)
                     .arg(m.site.isEmpty() ? QStringLiteral("no site") : m.site)
                     .arg(m.account.isEmpty() ? QString()
                                              : QStringLiteral(", account ") + m.account)
                     .arg(m.relaySerial.isEmpty() ? QString()
                                                  : QStringLiteral(", relay ") + m.relaySerial);
    }
    return Result::failure(QStringLiteral("'%1' names %2 modules: %3; give one as #N")
                               .arg(key)
                               .arg(found->size())
                               .arg(names.join(QStringLiteral(", "))));
}

// Uses the same matching as recording does, so it tells which module a visit with these facts
// would go to, but adds nothing. An unknown module is a success with an empty optional, apart from
// a failed query.
BookResult<std::optional<ModuleSummary>> SiteBook::moduleFor(const ModuleFacts& facts) {
    using Result = BookResult<std::optional<ModuleSummary>>;
    BookConnection& c = store_->c();
    std::optional<ModuleSummary> summary;
    const auto status = c.read([&] {
        const auto id = store_->findModule(facts);
        if (!id)
            return false;
        if (*id == 0)
            return true;
        auto q = c.run(kSummarySelect + QStringLiteral("WHERE m.id = ?"), {*id});
        if (!q)
            return false;
        if (q->next())
            summary = summaryOf(*q);
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return summary;
}

BookResult<std::vector<ModuleSummary>> SiteBook::listModules(const QString& filter, int offset,
                                                             int limit) {
    using Result = BookResult<std::vector<ModuleSummary>>;
    BookConnection& c = store_->c();
    std::vector<ModuleSummary> list;
    const auto status = c.read([&] {
        const QString pattern = containsPattern(filter.trimmed());
        // The order and the LIMIT stand in the inner query, where they decide which modules are on
        // the page; summariesOf then looks up visits and versions for those alone and sorts them
        // again.
        const QString sql = summariesOf(
            moduleIds(filter.trimmed().isEmpty()
                          ? QString()
                          : QStringLiteral("lower(COALESCE(s.name, '')) LIKE ? ESCAPE '\\' OR "
                                           "lower(m.account) LIKE ? ESCAPE '\\' OR "
                                           "lower(m.relay_serial) LIKE ? ESCAPE '\\'")) +
            kSummaryOrder + QStringLiteral(" LIMIT ? OFFSET ?"));
        // A negative limit means all rows. It becomes the largest 64-bit number because PostgreSQL
        // refuses a negative LIMIT.
        const qint64 rows = limit < 0 ? std::numeric_limits<qint64>::max() : limit;
        // Without a filter the statement has no LIKE marks, so only the two page values are bound;
        // the number of values has to fit the ? marks.
        auto q = filter.trimmed().isEmpty()
                     ? c.run(sql, {rows, std::max(0, offset)})
                     : c.run(sql, {pattern, pattern, pattern, rows, std::max(0, offset)});
        if (!q)
            return false;
        while (q->next())
            list.push_back(summaryOf(*q));
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<qint64> SiteBook::countModules(const QString& filter) {
    using Result = BookResult<qint64>;
    BookConnection& c = store_->c();
    qint64 count = 0;
    // The condition has to stay the same as the one in listModules, or the count would not fit the
    // pages listed under the same filter. Without a filter the join is not needed.
    const auto status = c.read([&] {
        const QString pattern = containsPattern(filter.trimmed());
        auto value = filter.trimmed().isEmpty()
                         ? c.scalar(QStringLiteral("SELECT count(*) FROM modules"))
                         : c.scalar(QStringLiteral(
                                        "SELECT count(*) FROM modules m LEFT JOIN sites s ON s.id "
                                        "= m.site_id WHERE lower(COALESCE(s.name, '')) LIKE ? "
                                        "ESCAPE '\\' OR lower(m.account) LIKE ? ESCAPE '\\' OR "
                                        "lower(m.relay_serial) LIKE ? ESCAPE '\\'"),
                                    {pattern, pattern, pattern});
        if (!value)
            return false;
        count = value->toLongLong();
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return count;
}

// --- A module's records ------------------------------------------------------------------------

BookResult<ModuleDetails> SiteBook::module(qint64 moduleId) {
    using Result = BookResult<ModuleDetails>;
    BookConnection& c = store_->c();
    ModuleDetails details;
    const auto status = c.read([&] {
        auto q = c.run(kSummarySelect + QStringLiteral("WHERE m.id = ?"), {moduleId});
        if (!q)
            return false;
        if (!q->next())
            return c.fail(QStringLiteral("the book has no module #%1").arg(moduleId));
        details.summary = summaryOf(*q);
        // A second query, because the summary has no columns for the site's details, the SIM or
        // the number of events. It runs inside the same read, so both describe one state of the
        // book.
        auto more = c.run(
            QStringLiteral("SELECT COALESCE(s.customer, ''), COALESCE(s.address, ''), "
                           "COALESCE(s.notes, ''), m.sim_number, m.sim_operator, m.sim_expiry, "
                           "m.first_seen, (SELECT count(*) FROM events e WHERE e.module_id = "
                           "m.id) FROM modules m LEFT JOIN sites s ON s.id = m.site_id WHERE "
                           "m.id = ?"),
            {moduleId});
        if (!more || !more->next())
            return false;
        details.customer = more->value(0).toString();
        details.address = more->value(1).toString();
        details.siteNotes = more->value(2).toString();
        details.simNumber = more->value(3).toString();
        details.simOperator = more->value(4).toString();
        // An empty text, the column's default, gives an invalid date, which stands for "not
        // known".
        details.simExpiry = QDate::fromString(more->value(5).toString(), Qt::ISODate);
        details.firstSeen = timeOf(more->value(6));
        details.summary.events = more->value(7).toLongLong();
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return details;
}

BookResult<std::vector<VisitEntry>> SiteBook::visits(qint64 moduleId) {
    using Result = BookResult<std::vector<VisitEntry>>;
    BookConnection& c = store_->c();
    std::vector<VisitEntry> list;
    const auto status = c.read([&] {
        // Oldest visit first, with the id deciding between equal times. A visit without an image
        // has no version to join and gets number 0, which is free because versions count from 1.
        auto q = c.run(QStringLiteral("SELECT v.id, v.at, v.program, v.os_user, v.link, v.action, "
                                      "v.outcome, v.why, COALESCE(x.number, 0) FROM visits v LEFT "
                                      "JOIN versions x ON x.id = v.version_id WHERE v.module_id = "
                                      "? ORDER BY v.at, v.id"),
                       {moduleId});
        if (!q)
            return false;
        while (q->next()) {
            VisitEntry v;
            v.id = q->value(0).toLongLong();
            v.at = timeOf(q->value(1));
            v.program = q->value(2).toString();
            v.osUser = q->value(3).toString();
            // Text that this program does not know reads as no link, and an unknown outcome below
            // as Failed, so that it does not show as a success.
            v.link = visitLinkOfText(q->value(4).toString()).value_or(VisitLink::None);
            v.action = q->value(5).toString();
            v.outcome = visitOutcomeOfText(q->value(6).toString()).value_or(VisitOutcome::Failed);
            v.why = q->value(7).toString();
            v.versionNumber = q->value(8).toInt();
            list.push_back(std::move(v));
        }
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

namespace {
// A version with the visit that first brought it.
const QString kVersionSelect = QStringLiteral(
    "SELECT x.number, x.created, x.sha256, %1, v.action, v.outcome FROM versions x LEFT JOIN "
    "visits v ON v.id = (SELECT min(y.id) FROM visits y WHERE y.version_id = x.id) WHERE "
    "x.module_id = ? ");

// Reads the columns in the order of kVersionSelect. Action and outcome come from the visit with
// the lowest id that refers to the version; later visits with the same image do not change them.
VersionEntry versionOfRow(const QSqlQuery& q) {
    VersionEntry v;
    v.number = q.value(0).toInt();
    v.at = timeOf(q.value(1));
    v.sha256 = q.value(2).toString();
    v.image = q.value(3).toByteArray();
    v.action = q.value(4).toString();
    v.outcome = visitOutcomeOfText(q.value(5).toString()).value_or(VisitOutcome::Done);
    return v;
}
} // namespace

BookResult<std::vector<VersionEntry>> SiteBook::versions(qint64 moduleId, bool withImages) {
    using Result = BookResult<std::vector<VersionEntry>>;
    BookConnection& c = store_->c();
    std::vector<VersionEntry> list;
    const auto status = c.read([&] {
        // A list without images selects NULL in the image's place, so the blobs are not read and
        // the other columns keep their index.
        auto q = c.run(
            kVersionSelect.arg(withImages ? QStringLiteral("x.image") : QStringLiteral("NULL")) +
                QStringLiteral("ORDER BY x.number"),
            {moduleId});
        if (!q)
            return false;
        while (q->next())
            list.push_back(versionOfRow(*q));
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<VersionEntry> SiteBook::version(qint64 moduleId, int number) {
    using Result = BookResult<VersionEntry>;
    BookConnection& c = store_->c();
    VersionEntry entry;
    const auto status = c.read([&] {
        auto q = c.run(kVersionSelect.arg(QStringLiteral("x.image")) +
                           QStringLiteral("AND x.number = ?"),
                       {moduleId, number});
        if (!q)
            return false;
        if (!q->next())
            return c.fail(QStringLiteral("module #%1 has no version %2").arg(moduleId).arg(number));
        entry = versionOfRow(*q);
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return entry;
}

BookResult<std::vector<ArchivedEvent>> SiteBook::events(qint64 moduleId, qint64 offset,
                                                        qint64 limit) {
    using Result = BookResult<std::vector<ArchivedEvent>>;
    BookConnection& c = store_->c();
    std::vector<ArchivedEvent> list;
    const auto status = c.read([&] {
        // Offset and limit count from the newest event, so that the first page holds the latest
        // ones.
        auto q = c.run(QStringLiteral("SELECT e.id, e.record, e.first_seen, e.last_changed, "
                                      "(SELECT count(*) FROM event_states s WHERE s.event_id = "
                                      "e.id) FROM events e WHERE e.module_id = ? ORDER BY e.seq "
                                      "DESC, e.id DESC LIMIT ? OFFSET ?"),
                       {moduleId, limit < 0 ? std::numeric_limits<qint64>::max() : limit,
                        std::max<qint64>(0, offset)});
        if (!q)
            return false;
        while (q->next()) {
            ArchivedEvent e;
            e.id = q->value(0).toLongLong();
            e.record = bytesOf<36>(q->value(1).toByteArray());
            e.firstSeen = timeOf(q->value(2));
            e.lastChanged = timeOf(q->value(3));
            e.stateChanges = q->value(4).toInt();
            list.push_back(e);
        }
        // The page was fetched newest first and is handed out oldest first. Of five events, offset
        // 0 and limit 2 give the fourth and the fifth, in that order; offset 2 gives the second
        // and the third.
        std::reverse(list.begin(), list.end());
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<std::vector<EventStateEntry>> SiteBook::eventStates(qint64 eventId) {
    using Result = BookResult<std::vector<EventStateEntry>>;
    BookConnection& c = store_->c();
    std::vector<EventStateEntry> list;
    const auto status = c.read([&] {
        // Holds only the states that were replaced; the present one is in the event's own record.
        // The id keeps the order of states with the same time.
        auto q = c.run(QStringLiteral("SELECT seen, channels FROM event_states WHERE event_id = ? "
                                      "ORDER BY seen, id"),
                       {eventId});
        if (!q)
            return false;
        while (q->next())
            list.push_back({timeOf(q->value(0)), bytesOf<12>(q->value(1).toByteArray())});
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<std::vector<EventGapEntry>> SiteBook::eventGaps(qint64 moduleId) {
    using Result = BookResult<std::vector<EventGapEntry>>;
    BookConnection& c = store_->c();
    std::vector<EventGapEntry> list;
    const auto status = c.read([&] {
        // Sorted by where the gap lies in the archive, not by when it was noticed.
        auto q = c.run(QStringLiteral("SELECT recorded, text FROM event_gaps WHERE module_id = ? "
                                      "ORDER BY older_seq, id"),
                       {moduleId});
        if (!q)
            return false;
        while (q->next())
            list.push_back({timeOf(q->value(0)), q->value(1).toString()});
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<std::vector<GsmVisit>> SiteBook::gsmHistory(qint64 moduleId) {
    using Result = BookResult<std::vector<GsmVisit>>;
    BookConnection& c = store_->c();
    std::vector<GsmVisit> list;
    const auto status = c.read([&] {
        // The inner join leaves out visits without samples. Sorting by visit before sample time
        // keeps the rows of one visit together, and the grouping below depends on that.
        auto q = c.run(QStringLiteral("SELECT v.id, v.at, g.at, g.level, g.kind FROM visits v JOIN "
                                      "gsm_samples g ON g.visit_id = v.id WHERE v.module_id = ? "
                                      "ORDER BY v.at, v.id, g.at"),
                       {moduleId});
        if (!q)
            return false;
        while (q->next()) {
            const qint64 visit = q->value(0).toLongLong();
            // A new visit starts when the id changes. If the rows were not sorted by visit, one
            // visit would show up several times.
            if (list.empty() || list.back().visitId != visit)
                list.push_back({visit, timeOf(q->value(1)), {}});
            // The numbers are those that addGsm wrote: 1 is Unknown, 2 is Gap, and any other value
            // reads as a level.
            const int kind = q->value(4).toInt();
            list.back().samples.push_back(
                {q->value(2).toLongLong(), q->value(3).toInt(),
                 kind == 1 ? GsmSample::Kind::Unknown
                           : (kind == 2 ? GsmSample::Kind::Gap : GsmSample::Kind::Level)});
        }
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<std::vector<NoteEntry>> SiteBook::notes(qint64 moduleId) {
    using Result = BookResult<std::vector<NoteEntry>>;
    BookConnection& c = store_->c();
    std::vector<NoteEntry> list;
    const auto status = c.read([&] {
        auto q = c.run(QStringLiteral("SELECT id, at, os_user, text FROM notes WHERE module_id = ? "
                                      "ORDER BY at, id"),
                       {moduleId});
        if (!q)
            return false;
        while (q->next())
            list.push_back({q->value(0).toLongLong(), timeOf(q->value(1)), q->value(2).toString(),
                            q->value(3).toString()});
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return list;
}

BookResult<std::vector<QByteArray>> SiteBook::newestEventKeys(qint64 moduleId, int count) {
    using Result = BookResult<std::vector<QByteArray>>;
    BookConnection& c = store_->c();
    std::vector<QByteArray> keys;
    const auto status = c.read([&] {
        // Newest first, the order NewEventsOnly expects from its lookup, where the place in the
        // list tells how many archived events are newer. The keys are the ones mergeEvents stored,
        // so they compare directly with identityKey. A negative count is treated as 0 and gives an
        // empty list.
        auto q = c.run(QStringLiteral("SELECT event_key FROM events WHERE module_id = ? ORDER BY "
                                      "seq DESC, id DESC LIMIT ?"),
                       {moduleId, std::max(0, count)});
        if (!q)
            return false;
        while (q->next())
            keys.push_back(q->value(0).toByteArray());
        return true;
    });
    if (!status)
        return Result::failure(status.error());
    return keys;
}

} // namespace zalvo
