/*
 * Builds one table of settings by merging INI texts over each other: the shipped resource first,
 * then the override files that pass the ownership check. A later text replaces single keys and
 * leaves the others as they were. Lookups give nothing for a missing key, and hexValue also for a
 * malformed one, so callers must handle an empty result.
 */
#include "Configuration.h"

#include "ProgramPaths.h"

#include <QFile>

namespace zalvo {

Configuration Configuration::defaults() {
    Configuration config;
    QFile shipped(QStringLiteral(":/config/zalvo3.conf"));
    if (shipped.open(QIODevice::ReadOnly))
        config.mergeIni(shipped.readAll());
    return config;
}

Configuration Configuration::load(const QStringList& overrides) {
    Configuration config = defaults();
    for (const QString& path : overrides) {
        QFile file(path);
        if (!file.exists())
            continue;
        // A file another user could have written would let them choose keys and servers.
        if (!ProgramPaths::trustworthyFile(path)) {
            qWarning("%s ignored: it must belong to root or to this user and be writable by "
                     "nobody else",
                     qPrintable(path));
            continue;
        }
        if (file.open(QIODevice::ReadOnly))
            config.mergeIni(file.readAll());
    }
    return config;
}

// The section starts empty with each text, so keys above the first header are stored without a
// prefix and no section carries over from the file merged before.
void Configuration::mergeIni(const QByteArray& text) {
    QString section;
    for (QByteArray raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The first '=' splits the line: "Key=a=b" gives the value "a=b". A line without '=' or
        // with nothing before it is dropped, while "Key=" stores an empty value that still
        // overrides.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // "Port = 80" under "[Server]" becomes "Server/Port" with the value "80"; a repeated key
        // keeps its last value.
        values_.insert(section.isEmpty() ? key : section + u'/' + key, value);
    }
}

std::optional<QString> Configuration::value(const QString& key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QByteArray> Configuration::hexValue(const QString& key, int bytes) const {
    const auto text = value(key);
    // For 4 bytes the text must have exactly 8 characters, so spaces between the digits make it
    // invalid.
    if (!text || text->size() != 2 * bytes)
        return std::nullopt;
    for (QChar c : *text) {
        // ASCII only: isDigit() would also pass other scripts' digits, which fromHex skips.
        if (!(c >= u'0' && c <= u'9') && !(c.toLower() >= u'a' && c.toLower() <= u'f'))
            return std::nullopt;
    }
    return QByteArray::fromHex(text->toLatin1());
}

} // namespace zalvo
