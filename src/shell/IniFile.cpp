/*
 * Turns INI text into ordered sections of key and value pairs, looks values up, changes them and
 * writes the text back. load passes the file's bytes to parse, and save passes serialize's bytes
 * to the file writer. Section and key names match without regard to case, and parse and setValue
 * keep one entry per key in a section, at the place where it first appeared.
 */
#include "IniFile.h"

#include <Windows1250.h>

#include <QFile>
#include <WholeFile.h>

namespace zalvo {

IniFile IniFile::parse(const QByteArray& bytes) {
    IniFile ini;
    Section* current = nullptr;
    for (QString line : Windows1250::decode(bytes).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A repeated header, in whatever case, goes on filling the first section of that name.
            current = ini.find(name);
            if (!current) {
                ini.sections_.push_back({name, {}});
                // The push may move the vector's storage, so the pointer is taken afresh from the
                // new last element.
                current = &ini.sections_.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines before the first header, lines without '=' (eq is -1) and lines that begin
        // with it (eq is 0).
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        for (auto& [k, v] : current->entries) {
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                // The last value wins, but the first place and spelling stay: "A=1" then "a=2"
                // leaves "A=2".
                v = value;
                replaced = true;
            }
        }
        if (!replaced)
            current->entries.emplace_back(key, value);
    }
    return ini;
}

IniFile IniFile::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

IniFile::Section* IniFile::find(const QString& name) {
    for (Section& section : sections_) {
        if (section.name.compare(name, Qt::CaseInsensitive) == 0)
            return &section;
    }
    return nullptr;
}

const IniFile::Section* IniFile::find(const QString& name) const {
    return const_cast<IniFile*>(this)->find(name);
}

// A key with nothing after its '=' gives an empty string, not nullopt, so the fallback is not used
// for it.
std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Section* s = find(section);
    if (!s)
        return std::nullopt;
    for (const auto& [k, v] : s->entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

QString IniFile::storable(const QString& value) {
    QString text = Windows1250::decode(Windows1250::encode(value));
    // Each break character becomes its own space, so "a\r\nb" gets two. Trimming comes last to
    // remove those left at the ends.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.trimmed();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& text) {
    const QString value = storable(text);
    Section* s = find(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    for (auto& [k, v] : s->entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    }
    s->entries.emplace_back(key, value);
}

QByteArray IniFile::serialize() const {
    QString text;
    for (const Section& section : sections_) {
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += u'[' + section.name + QStringLiteral("]\r\n");
        for (const auto& [k, v] : section.entries)
            text += k + u'=' + v + QStringLiteral("\r\n");
    }
    return Windows1250::encode(text);
}

QString IniFile::save(const QString& path) const {
    return writeWholeFile(path, serialize()).value_or(QString());
}

} // namespace zalvo
