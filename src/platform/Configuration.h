#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zalvo {

// Values the program shares with the module firmware, the relay server and the update server
// (keys, marker words, default passwords, addresses). Defaults come from the configuration file
// shipped inside the program; a file of the same form next to the program overrides single keys.
class Configuration {
public:
    // The shipped defaults, then every existing file of `overrides` in order that no other user
    // can have written (ProgramPaths::trustworthyFile); the others are skipped with a warning.
    static Configuration load(const QStringList& overrides);
    // Only the shipped defaults.
    static Configuration defaults();
    // Parses INI text ("[Section]" lines, "Key=Value" lines, ';' or '#' comments).
    void mergeIni(const QByteArray& text);

    // Keys are "Section/Key".
    std::optional<QString> value(const QString& key) const;
    // A value of exactly `bytes` bytes written as 2 × `bytes` hexadecimal digits.
    std::optional<QByteArray> hexValue(const QString& key, int bytes) const;
    void setValue(const QString& key, const QString& value) { values_.insert(key, value); }

    static QString shippedFileName() { return QStringLiteral("zalvo3.conf"); }

private:
    QHash<QString, QString> values_;
};

} // namespace zalvo
