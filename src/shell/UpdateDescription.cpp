/*
 * Turns the text of an update description into named sections of lines, and reads release
 * statements and server lists from them. parse() builds the sections and an index of their names,
 * through which find() serves the other lookups. ReleaseStatement::read() and announcedServers()
 * take a parsed description, and syncServerList() puts the announced list in place of the caller's
 * when the two differ. readServerList() and writeServerList() undo each other for the scrambled
 * list file.
 */
#include "UpdateDescription.h"

#include <QSysInfo>
#include <QUrl>

#include <algorithm>

namespace zalvo {
namespace {

const QString kServerSection = QStringLiteral("IP_ADDRESS");

// A server list longer than this is no list a publisher would write.
constexpr qsizetype kMaxServers = 64;

// Entries that differ only in case count as equal here and keep their order, because the sort is
// stable.
void sortIgnoringCase(QStringList& list) {
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

// "data.dat" keeps an address only in this form: a byte of another character, combined with
// the scramble byte, can turn into a line end and cut the address in two.
bool printableAscii(const QString& text) {
    // The bounds leave out the space (0x20) and DEL (0x7F). An empty text passes, and
    // announcedServers() drops it by its missing host.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

} // namespace

UpdateDescription UpdateDescription::parse(const QByteArray& text) {
    UpdateDescription description;
    // Points into sections_, whose elements may move on push_back, so it is set anew right after
    // each one. While it is null, lines ahead of the first section are dropped.
    Section* current = nullptr;
    // True while inside a repeated section: after "[A]", "[B]", "[a]" the lines below "[a]" are
    // dropped until a new name comes.
    bool skipping = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const QString key = name.toCaseFolded();
            skipping = description.index_.contains(key);
            if (!skipping) {
                description.index_.insert(key, qsizetype(description.sections_.size()));
                description.sections_.push_back({name, {}});
                current = &description.sections_.back();
            }
            continue;
        }
        if (current && !skipping)
            current->lines << line;
    }
    return description;
}

const UpdateDescription::Section* UpdateDescription::find(const QString& name) const {
    const auto at = index_.constFind(name.toCaseFolded());
    // The index holds positions, not pointers, so it stays right when the vector grows or the
    // description is copied.
    return at == index_.constEnd() ? nullptr : &sections_[std::size_t(*at)];
}

bool UpdateDescription::hasSection(const QString& section) const {
    return find(section) != nullptr;
}

std::optional<QString> UpdateDescription::value(const QString& section, const QString& key) const {
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    for (const QString& line : s->lines) {
        const qsizetype eq = line.indexOf(u'=');
        // The first matching line wins, and a line that begins with '=' has no key. For "a=b=c"
        // the value is "b=c"; "a=" gives an empty text, not nullopt.
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

QStringList UpdateDescription::lines(const QString& section) const {
    const Section* s = find(section);
    return s ? s->lines : QStringList();
}

std::optional<ReleaseStatement> ReleaseStatement::read(const UpdateDescription& description,
                                                       const QString& product) {
    if (!description.hasSection(product))
        return std::nullopt;
    // A missing key and an empty value both become an empty text, so the checks below treat them
    // alike.
    const auto text = [&](const char* key) {
        return description.value(product, QString::fromLatin1(key)).value_or(QString());
    };
    ReleaseStatement statement;
    statement.version =
        description.value(product, QStringLiteral("Current_version")).value_or(QStringLiteral("0"));
    statement.platform = text("Platform");
    statement.fileName = text("Filename");
    bool lengthOk = false;
    statement.length = text("Length").toLongLong(&lengthOk);
    const QString digest = text("SHA256");
    const bool digestOk =
        digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
        });
    statement.sha256 = QByteArray::fromHex(digest.toLatin1());
    statement.issued = QDateTime::fromString(text("Issued"), Qt::ISODate);
    // Kept as text to tell a missing end, which is allowed, from one that cannot be read, which
    // refuses the statement.
    const QString expires = text("Expires");
    statement.expires = QDateTime::fromString(expires, Qt::ISODate);
    if (statement.platform.isEmpty() || statement.fileName.isEmpty() || !lengthOk ||
        statement.length <= 0 || !digestOk || !statement.issued.isValid() ||
        (!expires.isEmpty() && !statement.expires.isValid()))
        return std::nullopt;
    statement.issued = statement.issued.toUTC();
    if (statement.expires.isValid())
        statement.expires = statement.expires.toUTC();
    return statement;
}

QString currentPlatform() {
    // The second part is the architecture the program was built for: a 32-bit build on a 64-bit
    // system still names the 32-bit one.
    return QSysInfo::kernelType() + u'-' + QSysInfo::buildCpuArchitecture();
}

bool isNewerVersion(const QString& current, const QString& remote) {
    // Versions that differ only in case compare equal, so neither is newer.
    return QString::localeAwareCompare(current.toCaseFolded(), remote.toCaseFolded()) < 0;
}

QStringList announcedServers(const UpdateDescription& description) {
    QStringList servers;
    for (const QString& line : description.lines(kServerSection)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString address = (eq < 0 ? line : line.mid(eq + 1)).trimmed();
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!printableAscii(address) || !url.isValid() || url.host().isEmpty() ||
            (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            continue;
        servers << address;
        // Counts accepted entries; refused lines do not use up the limit.
        if (servers.size() == kMaxServers)
            break;
    }
    return servers;
}

bool syncServerList(const UpdateDescription& description, QStringList& servers) {
    if (!description.hasSection(kServerSection))
        return true;
    QStringList announced = announcedServers(description);
    // This sorts the caller's list even when the result is false below.
    sortIgnoringCase(servers);
    // Nothing usable announced: keep what works rather than empty the list.
    if (announced.isEmpty())
        return false;
    sortIgnoringCase(announced);
    // This comparison respects case, so an address respelled in other case counts as a change.
    if (announced == servers)
        return false;
    servers = announced;
    return true;
}

QStringList readServerList(const QByteArray& bytes, unsigned char scramble) {
    QStringList servers;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // XOR with the same byte undoes itself: 0x41 with 0x05 gives 0x44, and 0x44 with 0x05
        // gives 0x41 again.
        for (char& c : line)
            c = static_cast<char>(static_cast<unsigned char>(c) ^ scramble);
        servers << QString::fromUtf8(line);
    }
    return servers;
}

QByteArray writeServerList(const QStringList& servers, unsigned char scramble) {
    QByteArray bytes;
    for (const QString& server : servers) {
        QByteArray line = server.toUtf8();
        for (char& c : line)
            c = static_cast<char>(static_cast<unsigned char>(c) ^ scramble);
        // The line end is added after the scrambling and stays plain, since readServerList()
        // splits before it unscrambles.
        bytes += line + "\r\n";
    }
    return bytes;
}

QString strippedDownloadName(const QString& name) {
    qsizetype cut = name.lastIndexOf(u'/');
    if (cut < 0)
        cut = name.lastIndexOf(u'\\');
    return cut < 0 ? name : name.mid(cut + 1);
}

} // namespace zalvo
