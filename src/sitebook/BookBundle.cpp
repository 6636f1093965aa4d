/*
 * Carries modules of a site book from one book to another as JSON. bundleModules() collects them
 * from a SiteBook and writeBundle() turns them into bytes; on the other side parseBundle() checks
 * the bytes and rebuilds the same structures, which importBundle() merges into the receiving book.
 * Between the two books a visit names its parameter version by the SHA-256 of the image, since
 * numbers and row ids belong to one book. Visits, gaps and notes that the receiving book already
 * holds are recognised by their content and not added again.
 */
#include "BookBundle.h"

#include "BookStore.h"
#include "EventArchive.h"
#include "SiteBook.h"

#include <ParameterImage.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace zalvo {
namespace {

const QString kFormat = QStringLiteral("zalvo3-sitebook-bundle");
// writeBundle() writes this number and parseBundle() accepts 1 up to it. Raising it makes programs
// with the smaller number refuse new bundles, so it should go up when an older reader would
// misread the layout.
constexpr int kVersion = 1;

// Written in UTC with milliseconds, so Reader::time() gets the same instant back whatever the time
// zone of either computer. An invalid time becomes an empty text.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Reading: every field is checked; the first problem ends the reading with its place named.
class Reader {
public:
    // Empty as long as no check has failed. parseBundle() hands it on as the error when a reading
    // method or readModule() returns false.
    QString problem;

    // Only the first problem is kept, so a caller may report a vaguer one on top without hiding
    // the exact cause. The result is false in each case, which lets a check end with "return
    // fail(...)".
    bool fail(const QString& where, const QString& what) {
        if (problem.isEmpty())
            problem = QStringLiteral("%1: %2").arg(where, what);
        return false;
    }
    // A missing key and a null both give an empty text and succeed, which is why writeBundle() may
    // leave out keys that have nothing to say. Callers that need a value must test for the empty
    // text themselves. The length counts UTF-16 units, not bytes.
    bool text(const QJsonObject& o, const char* key, QString& out, const QString& where,
              int maxLength = 4096) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            out.clear();
            return true;
        }
        if (!v.isString())
            return fail(where, QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
        out = v.toString();
        if (out.size() > maxLength)
            return fail(where, QStringLiteral("%1 is too long").arg(QLatin1String(key)));
        return true;
    }
    // Reads through text(), so a missing time arrives as an empty text. With `required` set that
    // text goes on to fromString() and fails there as "not a time"; without it, the result is an
    // invalid QDateTime and success.
    bool time(const QJsonObject& o, const char* key, QDateTime& out, const QString& where,
              bool required = true) {
        QString t;
        if (!text(o, key, t, where, 64))
            return false;
        if (t.isEmpty() && !required) {
            out = QDateTime();
            return true;
        }
        out = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!out.isValid())
            return fail(where, QStringLiteral("%1 is not a time").arg(QLatin1String(key)));
        out = out.toUTC();
        return true;
    }
    // text() refuses more than size * 2 digits and the comparison below refuses fewer: a record of
    // 36 bytes needs 72 digits, a channel state of 12 bytes needs 24. On success `out` has exactly
    // `size` bytes, and the fixed-length copies in readModule() rely on that.
    bool hex(const QJsonObject& o, const char* key, int size, QByteArray& out,
             const QString& where) {
        QString t;
        if (!text(o, key, t, where, size * 2))
            return false;
        static const QRegularExpression digits(QStringLiteral("^[0-9a-fA-F]*$"));
        if (t.size() != size * 2 || !digits.match(t).hasMatch())
            return fail(where, QStringLiteral("%1 is not %2 bytes in hexadecimal")
                                   .arg(QLatin1String(key))
                                   .arg(size));
        out = QByteArray::fromHex(t.toLatin1());
        return true;
    }
    bool array(const QJsonObject& o, const char* key, QJsonArray& out, const QString& where,
               qsizetype maxSize) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            // readModule() uses one array variable for five lists in turn. Without this reset, a
            // module lacking "visits" would have its versions read a second time as visits.
            out = QJsonArray();
            return true;
        }
        if (!v.isArray())
            return fail(where, QStringLiteral("%1 is not a list").arg(QLatin1String(key)));
        out = v.toArray();
        if (out.size() > maxSize)
            return fail(where, QStringLiteral("%1 is too long").arg(QLatin1String(key)));
        return true;
    }
};

// Fills `m` while it checks, so after a false the module is half filled and must be dropped, as
// parseBundle() does. The lists are read in a fixed order, because visits are checked against the
// versions read before them.
bool readModule(Reader& r, const QJsonObject& o, const QString& where, BundleModule& m) {
    QString relay;
    if (!r.text(o, "account", m.facts.account, where, 4) ||
        !r.text(o, "relaySerial", relay, where, 16) ||
        !r.text(o, "site", m.facts.siteName, where, 500) ||
        !r.text(o, "type", m.facts.type, where, 200) ||
        !r.text(o, "firmware", m.facts.firmware, where, 200) ||
        !r.text(o, "dataVersion", m.facts.dataVersion, where, 200) ||
        !r.text(o, "customer", m.customer, where) || !r.text(o, "address", m.address, where) ||
        !r.text(o, "siteNotes", m.siteNotes, where, 100000) ||
        !r.text(o, "simNumber", m.simNumber, where, 64) ||
        !r.text(o, "simOperator", m.simOperator, where, 200))
        return false;
    // Lower case is refused: "00AF" passes, "00af" does not. The account goes on to the book as it
    // stands here, with no later change of case.
    static const QRegularExpression account(QStringLiteral("^[0-9A-F]{4}$"));
    if (!m.facts.account.isEmpty() && !account.match(m.facts.account).hasMatch())
        return r.fail(where, QStringLiteral("account is not four hexadecimal digits"));
    if (!relay.isEmpty()) {
        const auto serial = parseRelaySerial(relay);
        if (!serial)
            return r.fail(where, QStringLiteral("relaySerial is not ACCOUNT:UNIT"));
        m.facts.relayAccount = serial->first;
        m.facts.relayUnit = serial->second;
    }
    // importBundle() looks the module up by these facts, so one of the two must be there. A module
    // with just one of them is accepted.
    if (m.facts.account.isEmpty() && relay.isEmpty())
        return r.fail(where, QStringLiteral("the module has neither account nor relay serial"));
    QString expiry;
    if (!r.text(o, "simExpiry", expiry, where, 10))
        return false;
    // Ten characters are just enough for a date such as "2031-05-09". An empty text leaves
    // simExpiry invalid, which writeBundle() writes as an empty text again.
    if (!expiry.isEmpty()) {
        m.simExpiry = QDate::fromString(expiry, Qt::ISODate);
        if (!m.simExpiry.isValid())
            return r.fail(where, QStringLiteral("simExpiry is not a date"));
    }

    QJsonArray list;
    // Hashes of the versions read so far. A visit further down may name only one of these.
    std::map<QString, bool> shas;
    if (!r.array(o, "versions", list, where, 100000))
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1, version %2").arg(where).arg(i + 1);
        if (!list[i].isObject())
            return r.fail(at, QStringLiteral("not an object"));
        const QJsonObject v = list[i].toObject();
        VersionEntry entry;
        QString image;
        // The 8192 characters allowed for the image can carry at most 6144 bytes of base64 data
        // (four characters for three bytes). The exact size is checked after decoding.
        if (!r.time(v, "time", entry.at, at) || !r.text(v, "sha256", entry.sha256, at, 64) ||
            !r.text(v, "image", image, at, 8192))
            return false;
        entry.number = v.value(QStringLiteral("number")).toInt();
        // With this option a character outside the base64 alphabet makes the decoding fail. By
        // default Qt would skip it and could return shifted bytes.
        const auto decoded = QByteArray::fromBase64Encoding(
            image.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != ParameterImage::kSize)
            return r.fail(
                at,
                QStringLiteral("the image is not %1 bytes in base64").arg(ParameterImage::kSize));
        entry.image = decoded.decoded;
        // Compared as text, so the hash must be spelled the way imageSha256() writes it. The check
        // matters beyond damaged images: visits find their version by this hash, and a wrong one
        // would tie a visit to another image.
        if (imageSha256(entry.image) != entry.sha256)
            return r.fail(at, QStringLiteral("the SHA-256 does not match the image"));
        shas[entry.sha256] = true;
        m.versions.push_back(std::move(entry));
    }

    if (!r.array(o, "visits", list, where, 10000000))
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1, visit %2").arg(where).arg(i + 1);
        if (!list[i].isObject())
            return r.fail(at, QStringLiteral("not an object"));
        const QJsonObject v = list[i].toObject();
        BundleModule::Visit visit;
        QString link;
        QString outcome;
        if (!r.time(v, "time", visit.entry.at, at) ||
            !r.text(v, "program", visit.entry.program, at, 200) ||
            !r.text(v, "user", visit.entry.osUser, at, 200) || !r.text(v, "link", link, at, 16) ||
            !r.text(v, "action", visit.entry.action, at, 64) ||
            !r.text(v, "result", outcome, at, 16) || !r.text(v, "why", visit.entry.why, at) ||
            !r.text(v, "version", visit.versionSha256, at, 64))
            return false;
        const auto l = visitLinkOfText(link);
        const auto out = visitOutcomeOfText(outcome);
        if (!l || !out)
            return r.fail(at, QStringLiteral("link or result is not one the book knows"));
        visit.entry.link = *l;
        visit.entry.outcome = *out;
        // An empty hash means that the visit has no version, which is allowed. Any other must be
        // in `shas`, because importBundle() looks it up with operator[], which gives 0 for an
        // unknown hash instead of failing.
        if (!visit.versionSha256.isEmpty() && !shas.count(visit.versionSha256))
            return r.fail(at, QStringLiteral("the visit names a version the bundle lacks"));
        QJsonArray samples;
        if (!r.array(v, "gsm", samples, at, 100000))
            return false;
        for (const QJsonValue& s : samples) {
            // toArray() gives an empty array for any other kind of value, so the size can be asked
            // for in the same condition as isArray().
            const QJsonArray triple = s.toArray();
            if (!s.isArray() || triple.size() != 3 || !triple[0].isDouble() ||
                !triple[1].isDouble() || !triple[2].isDouble())
                return r.fail(at, QStringLiteral("a GSM sample is not [time, level, kind]"));
            // Times beyond 2^53 ms are no times (and would not convert exactly).
            const double wall = triple[0].toDouble();
            // This must come before the cast to qint64 below, which is undefined for a double out
            // of range. Written as a negation it would refuse NaN too, since comparisons with NaN
            // are false.
            if (!(wall >= -9007199254740992.0 && wall <= 9007199254740992.0))
                return r.fail(at, QStringLiteral("a GSM sample's time is out of range"));
            // toInt(-1) gives -1 for a number with a fraction, so 1.5 is refused together with -1
            // and 3. The cast to GsmSample::Kind below relies on a value from 0 to 2.
            const int kind = triple[2].toInt(-1);
            if (kind < 0 || kind > 2)
                return r.fail(at, QStringLiteral("a GSM sample has an unknown kind"));
            visit.gsm.push_back(
                {static_cast<qint64>(wall), triple[1].toInt(), static_cast<GsmSample::Kind>(kind)});
        }
        m.visits.push_back(std::move(visit));
    }

    if (!r.array(o, "events", list, where, 10000000))
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1, event %2").arg(where).arg(i + 1);
        if (!list[i].isObject())
            return r.fail(at, QStringLiteral("not an object"));
        const QJsonObject v = list[i].toObject();
        BundleModule::Event event;
        QByteArray record;
        if (!r.hex(v, "record", 36, record, at) || !r.time(v, "firstSeen", event.firstSeen, at))
            return false;
        // hex() has made sure of 36 bytes, so the copy does not read past the end. The number
        // here, in the hex() call and in writeBundle() must stay the same.
        std::copy_n(record.constData(), 36, reinterpret_cast<char*>(event.record.data()));
        QJsonArray states;
        if (!r.array(v, "earlierStates", states, at, 1000))
            return false;
        // Most recent or not, the states keep the order they have in the bundle. A missing list
        // means that the event has none.
        for (const QJsonValue& s : states) {
            if (!s.isObject())
                return r.fail(at, QStringLiteral("an earlier state is not an object"));
            EventStateEntry state;
            QByteArray channels;
            if (!r.time(s.toObject(), "seen", state.seen, at) ||
                !r.hex(s.toObject(), "channels", 12, channels, at))
                return false;
            std::copy_n(channels.constData(), 12, reinterpret_cast<char*>(state.channels.data()));
            event.earlierStates.push_back(state);
        }
        m.events.push_back(std::move(event));
    }

    if (!r.array(o, "gaps", list, where, 100000))
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1, gap %2").arg(where).arg(i + 1);
        EventGapEntry gap;
        // When the time or the text is at fault, that message is already in `problem` and stays;
        // "not a gap" is what the user sees when the entry is no object at all. Notes below work
        // the same way.
        if (!list[i].isObject() || !r.time(list[i].toObject(), "recorded", gap.recorded, at) ||
            !r.text(list[i].toObject(), "text", gap.text, at))
            return r.fail(at, QStringLiteral("not a gap"));
        m.gaps.push_back(gap);
    }

    if (!r.array(o, "notes", list, where, 100000))
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1, note %2").arg(where).arg(i + 1);
        NoteEntry note;
        if (!list[i].isObject() || !r.time(list[i].toObject(), "time", note.at, at) ||
            !r.text(list[i].toObject(), "user", note.osUser, at, 200) ||
            !r.text(list[i].toObject(), "text", note.text, at, 100000))
            return r.fail(at, QStringLiteral("not a note"));
        m.notes.push_back(note);
    }
    return true;
}

} // namespace

// Gives all modules or a failure: one bad entry refuses the whole bundle, so importBundle() never
// gets part of one from here. The checks go from the outside in (size, JSON, format, version,
// modules), so that a file of another kind is reported as such and not as a faulty module.
BookResult<std::vector<BundleModule>> parseBundle(const QByteArray& bytes) {
    using Result = BookResult<std::vector<BundleModule>>;
    // Checked ahead of the JSON parser, which would otherwise build a document in memory from a
    // file of any size.
    if (bytes.size() > kMaxBundleBytes)
        return Result::failure(QStringLiteral("the file is too big for a bundle"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return Result::failure(QStringLiteral("not a bundle (JSON error at byte %1: %2)")
                                   .arg(error.offset)
                                   .arg(error.errorString()));
    // For a document that is an array, object() returns an empty object, so reading from it does
    // no harm before isObject() is asked below.
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(QStringLiteral("format")).toString() != kFormat)
        return Result::failure(QStringLiteral("not a site book bundle"));
    // A missing version, a text or a fraction gives 0 and is refused as invalid. 1 is accepted,
    // and 2 is reported as coming from a newer program.
    const int version = root.value(QStringLiteral("version")).toInt(0);
    if (version < 1)
        return Result::failure(QStringLiteral("the bundle has no valid version"));
    if (version > kVersion)
        return Result::failure(
            QStringLiteral("the bundle was written by a newer program (bundle version %1)")
                .arg(version));
    Reader r;
    QJsonArray modules;
    if (!r.array(root, "modules", modules, QStringLiteral("bundle"), 1000000))
        return Result::failure(r.problem);
    std::vector<BundleModule> out;
    out.reserve(static_cast<std::size_t>(modules.size()));
    for (qsizetype i = 0; i < modules.size(); ++i) {
        // Places are counted from 1 for the reader of the message: the third visit of the first
        // module is "module 1, visit 3".
        const QString where = QStringLiteral("module %1").arg(i + 1);
        if (!modules[i].isObject())
            return Result::failure(where + QStringLiteral(": not an object"));
        BundleModule m;
        if (!readModule(r, modules[i].toObject(), where, m))
            return Result::failure(r.problem);
        out.push_back(std::move(m));
    }
    return out;
}

// The counterpart of readModule(): keys, nesting and units must match on both sides, so a change
// here needs the same change there. Nothing is checked here, and the modules are written in the
// order given.
QByteArray writeBundle(const std::vector<BundleModule>& modules) {
    QJsonArray list;
    for (const BundleModule& m : modules) {
        QJsonArray versions;
        for (const VersionEntry& v : m.versions)
            versions.append(
                QJsonObject{{QStringLiteral("number"), v.number},
                            {QStringLiteral("time"), timeText(v.at)},
                            {QStringLiteral("sha256"), v.sha256},
                            {QStringLiteral("image"), QString::fromLatin1(v.image.toBase64())}});
        QJsonArray visits;
        for (const BundleModule::Visit& v : m.visits) {
            QJsonArray gsm;
            // The order time, level, kind is the one the reader expects. JSON numbers are doubles,
            // exact for whole numbers up to 2^53, which is also the reader's limit. The kind is
            // stored as its number, so renumbering GsmSample::Kind would change the meaning of
            // bundles already written.
            for (const GsmSample& s : v.gsm)
                gsm.append(QJsonArray{double(s.wallMs), s.level, static_cast<int>(s.kind)});
            QJsonObject o{{QStringLiteral("time"), timeText(v.entry.at)},
                          {QStringLiteral("program"), v.entry.program},
                          {QStringLiteral("user"), v.entry.osUser},
                          {QStringLiteral("link"), visitLinkText(v.entry.link)},
                          {QStringLiteral("action"), v.entry.action},
                          {QStringLiteral("result"), visitOutcomeText(v.entry.outcome)},
                          {QStringLiteral("why"), v.entry.why}};
            // Keys with nothing in them are left out here and below for "gsm" and "earlierStates".
            // The reader takes a missing key as an empty text or an empty list, so the visit comes
            // back the same.
            if (!v.versionSha256.isEmpty())
                o.insert(QStringLiteral("version"), v.versionSha256);
            if (!gsm.isEmpty())
                o.insert(QStringLiteral("gsm"), gsm);
            visits.append(o);
        }
        QJsonArray events;
        for (const BundleModule::Event& e : m.events) {
            // The 36 raw bytes become 72 hexadecimal digits, the length that Reader::hex() asks
            // for.
            QJsonObject o{
                {QStringLiteral("record"),
                 QString::fromLatin1(
                     QByteArray(reinterpret_cast<const char*>(e.record.data()), 36).toHex())},
                {QStringLiteral("firstSeen"), timeText(e.firstSeen)}};
            if (!e.earlierStates.empty()) {
                QJsonArray states;
                for (const EventStateEntry& s : e.earlierStates)
                    states.append(QJsonObject{
                        {QStringLiteral("seen"), timeText(s.seen)},
                        {QStringLiteral("channels"),
                         QString::fromLatin1(
                             QByteArray(reinterpret_cast<const char*>(s.channels.data()), 12)
                                 .toHex())}});
                o.insert(QStringLiteral("earlierStates"), states);
            }
            events.append(o);
        }
        QJsonArray gaps;
        for (const EventGapEntry& g : m.gaps)
            gaps.append(QJsonObject{{QStringLiteral("recorded"), timeText(g.recorded)},
                                    {QStringLiteral("text"), g.text}});
        QJsonArray notes;
        for (const NoteEntry& n : m.notes)
            notes.append(QJsonObject{{QStringLiteral("time"), timeText(n.at)},
                                     {QStringLiteral("user"), n.osUser},
                                     {QStringLiteral("text"), n.text}});
        list.append(
            QJsonObject{{QStringLiteral("account"), m.facts.account},
                        {QStringLiteral("relaySerial"), m.facts.relaySerial()},
                        {QStringLiteral("site"), m.facts.siteName},
                        {QStringLiteral("type"), m.facts.type},
                        {QStringLiteral("firmware"), m.facts.firmware},
                        {QStringLiteral("dataVersion"), m.facts.dataVersion},
                        {QStringLiteral("customer"), m.customer},
                        {QStringLiteral("address"), m.address},
                        {QStringLiteral("siteNotes"), m.siteNotes},
                        {QStringLiteral("simNumber"), m.simNumber},
                        {QStringLiteral("simOperator"), m.simOperator},
                        {QStringLiteral("simExpiry"),
                         m.simExpiry.isValid() ? m.simExpiry.toString(Qt::ISODate) : QString()},
                        {QStringLiteral("versions"), versions},
                        {QStringLiteral("visits"), visits},
                        {QStringLiteral("events"), events},
                        {QStringLiteral("gaps"), gaps},
                        {QStringLiteral("notes"), notes}});
    }
    // The format name and the version stand at the top level, because parseBundle() decides by
    // them whether to look at the modules at all.
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), kFormat},
                                     {QStringLiteral("version"), kVersion},
                                     {QStringLiteral("modules"), list}})
        .toJson(QJsonDocument::Indented);
}

// Collects the modules in the order of `moduleIds`; an id given twice is bundled twice. The first
// error ends the work and no partial list is returned. The book is only read through its query
// methods.
BookResult<std::vector<BundleModule>> bundleModules(SiteBook& book,
                                                    const std::vector<qint64>& moduleIds) {
    using Result = BookResult<std::vector<BundleModule>>;
    std::vector<BundleModule> out;
    for (const qint64 id : moduleIds) {
        const auto details = book.module(id);
        const auto versions = book.versions(id, true);
        const auto visits = book.visits(id);
        const auto events = book.events(id);
        const auto gaps = book.eventGaps(id);
        const auto notes = book.notes(id);
        const auto gsm = book.gsmHistory(id);
        // All seven results are checked before any of them is dereferenced below. An empty error
        // text means success, so a new query added above must be added to this list too.
        for (const QString* error :
             {&details.error(), &versions.error(), &visits.error(), &events.error(), &gaps.error(),
              &notes.error(), &gsm.error()}) {
            if (!error->isEmpty())
                return Result::failure(*error);
        }
        BundleModule m;
        const ModuleSummary& s = details->summary;
        m.facts.account = s.account;
        // If the text does not parse as a relay serial, the two relay fields keep their initial
        // values and the module is known by its account.
        if (const auto serial = parseRelaySerial(s.relaySerial)) {
            m.facts.relayAccount = serial->first;
            m.facts.relayUnit = serial->second;
        }
        m.facts.siteName = s.site;
        m.facts.type = s.type;
        m.facts.firmware = s.firmware;
        m.facts.dataVersion = s.dataVersion;
        m.customer = details->customer;
        m.address = details->address;
        m.siteNotes = details->siteNotes;
        m.simNumber = details->simNumber;
        m.simOperator = details->simOperator;
        m.simExpiry = details->simExpiry;
        m.versions = *versions;
        // In the book a visit points to a version by number, and that number may mean another
        // image in the receiving book. The map turns it into a hash: a visit with version number 3
        // gets the SHA-256 of version 3, and one with number 0 gets an empty text.
        std::map<int, QString> shaOf;
        for (const VersionEntry& v : *versions)
            shaOf[v.number] = v.sha256;
        // The GSM history comes for the whole module, grouped by visit. For a visit without
        // samples the lookup below yields an empty list, and writeBundle() then leaves out the
        // key.
        std::map<qint64, std::vector<GsmSample>> gsmOf;
        for (const GsmVisit& g : *gsm)
            gsmOf[g.visitId] = g.samples;
        for (const VisitEntry& v : *visits)
            m.visits.push_back(
                {v, v.versionNumber > 0 ? shaOf[v.versionNumber] : QString(), gsmOf[v.id]});
        for (const ArchivedEvent& e : *events) {
            // Asked for event by event, so a module with 5000 events costs 5000 queries here.
            const auto states = book.eventStates(e.id);
            if (!states)
                return Result::failure(states.error());
            m.events.push_back({e.record, e.firstSeen, *states});
        }
        m.gaps = *gaps;
        m.notes = *notes;
        out.push_back(std::move(m));
    }
    return out;
}

// Merges and does not overwrite: what the book already has stays. A second import of the same
// bundle finds its visits, gaps and notes again and skips them. The modules should meet the rules
// readModule() checks, above all that each visit's version is among the module's versions. The
// report counts what was added, but has no count for gaps.
BookResult<BundleImportReport> importBundle(SiteBook& book,
                                            const std::vector<BundleModule>& modules) {
    using Result = BookResult<BundleImportReport>;
    BookStore& s = *book.store_;
    // Asked before any work starts, so that a book which cannot be written to gives its own error
    // and not that of a failed statement.
    if (!s.writable())
        return Result::failure(s.c().error());
    BookConnection& c = s.c();
    BundleImportReport report;
    // One instant for the whole import. It goes to mergeEvents(), and the UPDATE on events further
    // down finds rows by comparing first_seen with this same value, so it must not be taken anew
    // inside the loop.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto status = c.write([&] {
        // Reset inside the lambda, so the counts are right even if c.write() runs it more than
        // once. The lambda returns false at the first step that fails, and no further module is
        // tried.
        report = BundleImportReport{};
        for (const BundleModule& m : modules) {
            bool added = false;
            // The time of the first visit in the bundle's list stands for the module's first
            // sight; a module without visits gets the time of the import.
            const qint64 firstSeen =
                m.visits.empty() ? now : m.visits.front().entry.at.toMSecsSinceEpoch();
            const auto moduleId = s.moduleOf(m.facts, firstSeen, added);
            if (!moduleId)
                return false;
            report.modules += added ? 1 : 0;
            // Fields the book does not know yet come from the bundle; the book's own stay.
            if (!c.run(QStringLiteral("UPDATE modules SET sim_number = CASE WHEN sim_number = '' "
                                      "THEN ? ELSE sim_number END, sim_operator = CASE WHEN "
                                      "sim_operator = '' THEN ? ELSE sim_operator END, sim_expiry "
                                      "= CASE WHEN sim_expiry = '' THEN ? ELSE sim_expiry END "
                                      "WHERE id = ?"),
                       {m.simNumber, m.simOperator,
                        m.simExpiry.isValid() ? m.simExpiry.toString(Qt::ISODate) : QString(),
                        *moduleId}) ||
                !c.run(QStringLiteral("UPDATE sites SET customer = CASE WHEN customer = '' THEN ? "
                                      "ELSE customer END, address = CASE WHEN address = '' THEN ? "
                                      "ELSE address END, notes = CASE WHEN notes = '' THEN ? ELSE "
                                      "notes END WHERE id = (SELECT site_id FROM modules WHERE id "
                                      "= ?)"),
                       {m.customer, m.address, m.siteNotes, *moduleId}))
                return false;
            // From the hash used in the bundle to the row id in this book. Filled per module and
            // before the visits, which need the ids for their version_id.
            std::map<QString, qint64> versionIds;
            for (const VersionEntry& v : m.versions) {
                bool versionAdded = false;
                // The bundle's version number is not passed on, only the image and its time. The
                // id is remembered whether the version was added or already there, since visits
                // may refer to either.
                const auto version =
                    s.versionOf(*moduleId, v.image, v.at.toMSecsSinceEpoch(), versionAdded);
                if (!version)
                    return false;
                versionIds[v.sha256] = version->first;
                report.versions += versionAdded ? 1 : 0;
            }
            for (const BundleModule::Visit& v : m.visits) {
                // A visit counts as known when module, time, program, user, action and outcome all
                // agree. Link, reason, version and GSM samples are not compared.
                const auto known = c.scalar(
                    QStringLiteral("SELECT id FROM visits WHERE module_id = ? AND at = ? AND "
                                   "program = ? AND os_user = ? AND action = ? AND outcome = ?"),
                    {*moduleId, v.entry.at.toMSecsSinceEpoch(), v.entry.program, v.entry.osUser,
                     v.entry.action, visitOutcomeText(v.entry.outcome)});
                if (!known)
                    return false;
                // An invalid value means that no row was found, while a failed query has already
                // ended the import above. For a known visit the GSM samples are skipped as well,
                // so a second import does not store them twice.
                if (known->isValid())
                    continue;
                // A visit without a version gets a null value of integer type, not 0, which would
                // look like the id of a version.
                const QVariant versionId = v.versionSha256.isEmpty()
                                               ? QVariant(QMetaType(QMetaType::LongLong))
                                               : QVariant(versionIds[v.versionSha256]);
                const auto visitId = c.insert(
                    QStringLiteral("INSERT INTO visits (module_id, at, program, os_user, link, "
                                   "action, outcome, why, version_id) VALUES (?, ?, ?, ?, ?, ?, "
                                   "?, ?, ?)"),
                    {*moduleId, v.entry.at.toMSecsSinceEpoch(), v.entry.program, v.entry.osUser,
                     visitLinkText(v.entry.link), v.entry.action, visitOutcomeText(v.entry.outcome),
                     v.entry.why, versionId});
                // The samples belong to the visit's row, so the visit must be inserted first to
                // have an id.
                if (!visitId || !s.addGsm(*visitId, v.gsm))
                    return false;
                ++report.visits;
            }
            if (!m.events.empty()) {
                std::vector<DownloadedEvent> download;
                // Gives the events falling sequence numbers without holes: three events get 3, 2
                // and 1. The cast fits, because the reader allows at most 10000000 events for a
                // module.
                const int total = static_cast<int>(m.events.size());
                for (int i = 0; i < total; ++i)
                    download.push_back({total - i, m.events[std::size_t(i)].record});
                // A bundle's events are one long download: no gap is made up from it.
                const auto merged = s.mergeEvents(*moduleId, download, now);
                if (!merged)
                    return false;
                report.events += merged->added;
                // Supplies the key and the order number under which the statements below look for
                // an event's row. It gets the same `download` that was merged just above.
                const auto ordered = event_archive::inTimeOrder(download);
                for (std::size_t i = 0; i < ordered.size(); ++i) {
                    const auto& states = m.events[i].earlierStates;
                    // An event new to this book was first seen when the bundle's book saw it.
                    if (m.events[i].firstSeen.isValid() &&
                        !c.run(QStringLiteral("UPDATE events SET first_seen = ? WHERE module_id = "
                                              "? AND event_key = ? AND ord = ? AND first_seen = ?"),
                               {m.events[i].firstSeen.toMSecsSinceEpoch(), *moduleId,
                                ordered[i].key, ordered[i].order, now}))
                        return false;
                    if (states.empty())
                        continue;
                    const auto eventId = c.scalar(QStringLiteral("SELECT id FROM events WHERE "
                                                                 "module_id = ? AND event_key = ? "
                                                                 "AND ord = ?"),
                                                  {*moduleId, ordered[i].key, ordered[i].order});
                    if (!eventId || !eventId->isValid())
                        return false;
                    for (const EventStateEntry& state : states) {
                        const QByteArray channels(
                            reinterpret_cast<const char*>(state.channels.data()), 12);
                        // A state counts as known when the same channels were seen at the same
                        // time for this event, so importing again does not repeat it.
                        const auto seen = c.scalar(
                            QStringLiteral("SELECT count(*) FROM event_states WHERE event_id = ? "
                                           "AND seen = ? AND channels = ?"),
                            {*eventId, state.seen.toMSecsSinceEpoch(), channels});
                        if (!seen)
                            return false;
                        if (seen->toLongLong() == 0 &&
                            !c.run(QStringLiteral("INSERT INTO event_states (event_id, seen, "
                                                  "channels) VALUES (?, ?, ?)"),
                                   {*eventId, state.seen.toMSecsSinceEpoch(), channels}))
                            return false;
                    }
                }
            }
            // Known by module and text alone: the same text with another recording time is not
            // added again.
            for (const EventGapEntry& gap : m.gaps) {
                const auto known = c.scalar(QStringLiteral("SELECT count(*) FROM event_gaps WHERE "
                                                           "module_id = ? AND text = ?"),
                                            {*moduleId, gap.text});
                if (!known)
                    return false;
                // The bundle carries no sequence numbers for a gap, so both are stored as 0.
                if (known->toLongLong() == 0 &&
                    !c.run(QStringLiteral("INSERT INTO event_gaps (module_id, recorded, "
                                          "older_seq, newer_seq, text) VALUES (?, ?, 0, 0, ?)"),
                           {*moduleId, gap.recorded.toMSecsSinceEpoch(), gap.text}))
                    return false;
            }
            for (const NoteEntry& note : m.notes) {
                // Time and text decide whether a note is known; the user is not compared. Two
                // notes with the same text at different times are both kept.
                const auto known = c.scalar(QStringLiteral("SELECT count(*) FROM notes WHERE "
                                                           "module_id = ? AND at = ? AND text = ?"),
                                            {*moduleId, note.at.toMSecsSinceEpoch(), note.text});
                if (!known)
                    return false;
                if (known->toLongLong() == 0) {
                    if (!c.run(QStringLiteral("INSERT INTO notes (module_id, at, os_user, text) "
                                              "VALUES (?, ?, ?, ?)"),
                               {*moduleId, note.at.toMSecsSinceEpoch(), note.osUser, note.text}))
                        return false;
                    ++report.notes;
                }
            }
        }
        return true;
    });
    // The report is handed out only after the whole write has succeeded, so its counts never
    // describe an import that failed.
    if (!status)
        return Result::failure(status.error());
    return report;
}

} // namespace zalvo
