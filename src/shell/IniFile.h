#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zalvo {

// A Windows-style INI file, kept in its order: writing a key updates it in place and leaves
// every other line alone, the way the system's profile functions do.
class IniFile {
public:
    static IniFile parse(const QByteArray& bytes);
    // A missing or unreadable file reads as empty.
    static IniFile load(const QString& path);

    std::optional<QString> value(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& fallback) const {
        return value(section, key).value_or(fallback);
    }
    // Stores storable(value), so that what the object holds is what a reload of the saved
    // file reads.
    void setValue(const QString& section, const QString& key, const QString& value);
    // A value as the file can hold it: on one line (a line break becomes a space), in the code
    // page (another character becomes '?'), without the surrounding white space the reader
    // trims.
    static QString storable(const QString& value);

    QByteArray serialize() const; // Windows-1250, CR LF
    // Written whole or not at all. Returns an error text, empty on success.
    QString save(const QString& path) const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    Section* find(const QString& name);
    const Section* find(const QString& name) const;
    std::vector<Section> sections_;
};

} // namespace zalvo
