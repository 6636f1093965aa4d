/*
 * Reads translated texts from INI-like bytes into hashes by section and key, and converts between
 * the written and the plain form of a value. parse unquotes each value as it stores it, so value
 * returns plain characters. A value that holds a list has a second layer of quoting inside that
 * text, which splitList and joinList handle. The hashes have no order of their own, so two lists
 * beside them record sections and keys as they first appear. Names match exactly, case included.
 */
#include "LanguageFile.h"

#include <Windows1250.h>

#include <QFile>

namespace zalvo {

LanguageFile LanguageFile::parse(const QByteArray& bytes) {
    LanguageFile file;
    QString section;
    const QString text = Windows1250::decode(bytes);
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            section = trimmed.mid(1, trimmed.size() - 2);
            // The test has to come before values_[section] creates the entry, or the section would
            // never enter the order list. Creating it here also registers a section that has no
            // keys, and a repeated header adds to the same one.
            if (!file.values_.contains(section))
                file.sectionOrder_ << section;
            file.values_[section];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || section.isEmpty())
            continue;
        const QString key = line.left(eq).trimmed();
        // Only blanks before the '=': no component and no property, nothing to translate.
        if (key.isEmpty())
            continue;
        // Asked before the insert below, so a repeated key is listed once, at its first place,
        // while its last value wins.
        if (!file.values_[section].contains(key))
            file.keyOrder_[section] << key;
        file.values_[section].insert(key, unquote(line.mid(eq + 1).trimmed()));
    }
    return file;
}

// A file that cannot be opened gives nullopt, while an empty one gives an object without sections.
std::optional<LanguageFile> LanguageFile::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

QString LanguageFile::commaBelowLetters(QString text) {
    text.replace(QChar(0x015F), QChar(0x0219)); // ş -> ș
    text.replace(QChar(0x0163), QChar(0x021B)); // ţ -> ț
    text.replace(QChar(0x015E), QChar(0x0218)); // Ş -> Ș
    text.replace(QChar(0x0162), QChar(0x021A)); // Ţ -> Ț
    return text;
}

void LanguageFile::useCommaBelowLetters() {
    // Changes the stored values in place, leaving section names and keys as they were read; values
    // parsed later are not covered.
    for (auto section = values_.begin(); section != values_.end(); ++section) {
        for (auto value = section->begin(); value != section->end(); ++value)
            *value = commaBelowLetters(*value);
    }
}

std::optional<QString> LanguageFile::value(const QString& section, const QString& key) const {
    const auto s = values_.constFind(section);
    if (s == values_.constEnd())
        return std::nullopt;
    const auto v = s->constFind(key);
    if (v == s->constEnd())
        return std::nullopt;
    return *v;
}

QStringList LanguageFile::keys(const QString& section) const {
    return keyOrder_.value(section);
}

// Reads a run of parts and joins their characters: quoted text, '#' with a decimal character code,
// or bare text. For example, "a"#13#10"b" gives a, CR, LF, b. A quote left open runs to the end of
// the text.
QString LanguageFile::unquote(const QString& raw) {
    QString out;
    qsizetype i = 0;
    const qsizetype n = raw.size();
    while (i < n) {
        const QChar c = raw[i];
        if (c == u'"') {
            ++i;
            while (i < n) {
                if (raw[i] == u'"') {
                    // Two quotes in a row stand for one character and keep the string open, so
                    // "a""b" gives a"b.
                    if (i + 1 < n && raw[i + 1] == u'"') {
                        out += u'"';
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                out += raw[i++];
            }
        } else if (c == u'#') {
            ++i;
            qsizetype start = i;
            while (i < n && raw[i].isDigit())
                ++i;
            bool ok = false;
            const uint code = raw.mid(start, i - start).toUInt(&ok);
            // A '#' without digits, or with a code beyond one UTF-16 unit, ends the reading with
            // what was gathered so far.
            if (!ok || code > 0xFFFF)
                return out;
            out += QChar(static_cast<char16_t>(code));
        } else if (c.isSpace()) {
            // Blanks between parts are dropped; those within quotes or after the start of a bare
            // word are kept by the loops that read them.
            ++i;
        } else {
            // A bare word: older files carry unquoted values.
            while (i < n && raw[i] != u'"' && raw[i] != u'#')
                out += raw[i++];
        }
    }
    return out;
}

QString LanguageFile::quote(const QString& text) {
    QString out;
    bool open = false;
    for (const QChar c : text) {
        // A control character closes the open quote and is written as its code, so a, CR, b
        // becomes "a"#13"b". The quote reopened for the next character also keeps a following
        // digit from being read as part of the code.
        if (c.unicode() < 0x20) {
            if (open) {
                out += u'"';
                open = false;
            }
            out += u'#' + QString::number(c.unicode());
            continue;
        }
        if (!open) {
            out += u'"';
            open = true;
        }
        out += c;
        if (c == u'"')
            out += u'"';
    }
    if (open)
        out += u'"';
    if (out.isEmpty())
        out = QStringLiteral("\"\"");
    return out;
}

QStringList LanguageFile::splitList(const QString& value) {
    QStringList items;
    // Without this, the append after the loop would turn an empty value into a list of one empty
    // item.
    if (value.isEmpty())
        return items;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < value.size() && value[i + 1] == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            items << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no comma after it to store it, so "a," gives "a" and an empty item.
    items << current;
    return items;
}

QString LanguageFile::joinList(const QStringList& items) {
    // A lone empty item must not read back as no item at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& item : items) {
        // A comma or a quote would be misread by splitList if left bare. The items a and b,c
        // become a,"b,c", and a quote within an item is doubled.
        if (item.contains(u' ') || item.contains(u',') || item.contains(u'"')) {
            QString escaped = item;
            escaped.replace(u'"', QStringLiteral("\"\""));
            parts << u'"' + escaped + u'"';
        } else {
            parts << item;
        }
    }
    return parts.join(u',');
}

} // namespace zalvo
