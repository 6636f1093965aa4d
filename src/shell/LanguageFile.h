#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zalvo {

// A language file: Windows-1250 INI text, one section per translated window, keys
// "component.Property" (or a bare property for the window itself), every value a quoted
// string whose control characters stand outside the quotes as #13, #10, ...
class LanguageFile {
public:
    static LanguageFile parse(const QByteArray& bytes);
    static std::optional<LanguageFile> load(const QString& path);

    // The unquoted value, or nullopt when the section lacks the key.
    std::optional<QString> value(const QString& section, const QString& key) const;
    QStringList sections() const { return sectionOrder_; }
    QStringList keys(const QString& section) const;

    // Every ş ţ Ş Ţ (cedilla, the only forms Windows-1250 has) as ș ț Ș Ț (comma below), the
    // forms Romanian texts elsewhere in the program use, so that a window shows one form.
    void useCommaBelowLetters();
    static QString commaBelowLetters(QString text);

    // "'a'#13#10'b'"-style value text (with double quotes) to its characters. Malformed text
    // yields what could be read up to the fault.
    static QString unquote(const QString& raw);
    // A quoted value for writing: the inverse of unquote.
    static QString quote(const QString& text);
    // A list value (Items, ColumnHeaders): comma-separated, items holding a space or a comma
    // in double quotes; an empty first item is written as nothing before the first comma.
    static QStringList splitList(const QString& value);
    static QString joinList(const QStringList& items);

private:
    QHash<QString, QHash<QString, QString>> values_;
    QHash<QString, QStringList> keyOrder_;
    QStringList sectionOrder_;
};

} // namespace zalvo
