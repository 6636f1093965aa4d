#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zalvo {

// The update server's "updates.ini" as the check reads it. Several servers' answers may follow
// each other in one text: of two sections with the same name only the first counts, so the first
// answering server's values stay in force.
class UpdateDescription {
public:
    static UpdateDescription parse(const QByteArray& text);

    bool hasSection(const QString& section) const;
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The section's non-empty lines as written, comments excluded.
    QStringList lines(const QString& section) const;

private:
    struct Section {
        QString name;
        QStringList lines;
    };
    const Section* find(const QString& name) const;
    std::vector<Section> sections_;
    // Case-folded name to index: a server can send thousands of section names.
    QHash<QString, qsizetype> index_;
};

// What the publisher signed about the release of one product: the product section of a signed
// "updates.ini". The program acts only on a complete statement.
struct ReleaseStatement {
    QString version;  // Current_version, "0" when missing
    QString platform; // Platform: the system the file runs on, e.g. "linux-x86_64"
    QString fileName; // Filename: the path below the server's base address
    qint64 length = 0;
    QByteArray sha256; // 32 bytes
    QDateTime issued;  // UTC
    QDateTime expires; // UTC; invalid when the publisher set no end

    // Empty unless the section has a Platform, a Filename, a positive Length, a SHA256 of 64
    // hexadecimal digits and an Issued time (yyyy-MM-ddTHH:mm:ssZ); an Expires time is optional.
    static std::optional<ReleaseStatement> read(const UpdateDescription& description,
                                                const QString& product);
};

// The platform this build runs on, as release statements name it: "linux-x86_64".
QString currentPlatform();

// Whether the server's `remote` version is newer than the running `current` one. The versions
// are compared as texts (the user's collation, case ignored), the way the published versions
// have always been ordered: "1.2" follows "1.15", "1.100" does not.
bool isNewerVersion(const QString& current, const QString& remote);

// The server list a description announces in its IP_ADDRESS section: the text after the first
// '=' of a line, or the whole line. Entries that are not http(s) addresses with a host, written
// in printable ASCII (an international name in its xn-- form, other characters %-encoded), are
// left out, so a garbled section cannot leave the program without a usable server.
QStringList announcedServers(const UpdateDescription& description);

// Sorts both lists as texts ignoring case and compares them entry by entry. Returns true (a
// change) and takes the announced list when they differ, or when the description has no
// IP_ADDRESS section (then `servers` stays as it was).
bool syncServerList(const UpdateDescription& description, QStringList& servers);

// "data.dat": one address a line, CR LF, every byte of a line combined with `scramble`.
QStringList readServerList(const QByteArray& bytes, unsigned char scramble);
QByteArray writeServerList(const QStringList& servers, unsigned char scramble);

// What follows the last '/' of a server path, or else the last '\'.
QString strippedDownloadName(const QString& name);

} // namespace zalvo
