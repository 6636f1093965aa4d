/*
 * Turns Contact ID events into operator text in four languages. An event's fields come either from
 * a binary record or from a grid's text line; its three-digit code is then looked up in a table
 * parsed from tab-separated text, and the qualifier picks a second phrase. Codes travel as text
 * and become numbers only for lookup, where anything but three decimal digits becomes -1 and ends
 * as an unknown code. Language selection relies on the enum, the word arrays and the table columns
 * sharing one order.
 */
#include "ContactIdMeanings.h"

#include <QFile>

#include <stdexcept>

namespace zalvo {
namespace {

// Pads with zeros but never cuts: 0x15 with 3 digits gives "015", while a value too wide keeps its
// extra digits, so callers mask first.
QString hexDigits(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// An empty text passes, so fromText checks the length before it asks.
bool allHex(const QString& text) {
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= u'A' && c <= u'F') && !(c >= u'a' && c <= u'f'))
            return false;
    }
    return true;
}

// code -> the number of a standard code (three decimal digits), else -1.
int standardCode(const QString& code) {
    // The length check keeps "0130" from being read as 130; leading zeros within three digits are
    // fine, "012" gives 12.
    if (code.size() != 3)
        return -1;
    for (const QChar c : code) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    return code.toInt();
}

// The enumerator's value is the index itself, so reordering the languages means reordering every
// Words array and the table's columns too.
std::size_t column(UiLanguage language) {
    return static_cast<std::size_t>(language);
}

// Hungarian, English, Slovak, Romanian.
using Words = std::array<const char*, kUiLanguages>;

constexpr Words kNewEvent{"új esemény", "new event", "nová udalosť", "eveniment nou"};
constexpr Words kRestore{"visszaállás", "restore", "obnovenie", "restabilire"};
constexpr Words kOpening{"nyitás (kikapcsolás)", "opening (disarm)", "otvorenie (odkódovanie)",
                         "deschidere (dezarmare)"};
constexpr Words kClosing{"zárás (élesítés)", "closing (arm)", "zatvorenie (zakódovanie)",
                         "închidere (armare)"};
constexpr Words kStillPresent{"korábban jelentett állapot továbbra is fennáll (állapotjelentés)",
                              "previously reported condition still present (status report)",
                              "predtým hlásený stav stále trvá (správa o stave)",
                              "stare raportată anterior încă prezentă (raport de stare)"};
// Each translation must keep its %1, which qualifierText fills with the qualifier's number.
constexpr Words kOtherQualifier{"minősítő: %1", "qualifier %1", "kvalifikátor %1",
                                "calificator %1"};
constexpr Words kUnknownCode{"Ismeretlen kód", "Unknown code", "Neznámy kód", "Cod necunoscut"};
constexpr Words kUserAssigned{"Felhasználó által kiosztott kód", "User-assigned code",
                              "Kód pridelený používateľom", "Cod atribuit de utilizator"};

// The codes Contact ID defines as openings and closings, where qualifier 1 is a disarm and 3 an
// arm. The rest of the 4xx range (cancel, remote access, access control, failed to open, wrong
// code...) reports an event and its restore like any other code; reading a disarm into those
// would show the operator one that never happened.
bool isOpeningOrClosing(int code) {
    switch (code) {
    case 400:
    case 401:
    case 402:
    case 403:
    case 404:
    case 405:
    case 407:
    case 408:
    case 409:
    case 441:
    case 442:
    case 450:
    case 451:
    case 452:
    case 456:
    case 459:
        return true;
    // The -1 of a code that is not three decimal digits also lands here, so such a code gets the
    // plain event and restore words.
    default:
        return false;
    }
}

// Codes the standard leaves to the installer's own use.
bool isUserAssigned(int code) {
    return code >= 750 && code <= 789;
}

QString word(const Words& words, UiLanguage language) {
    return QString::fromUtf8(words[column(language)]);
}

} // namespace

// The index order is not the column order: 0 is English here, while Words starts with Hungarian.
// Any other index, -1 included, falls back to Hungarian.
UiLanguage uiLanguageOfIndex(int index) {
    switch (index) {
    case 0:
        return UiLanguage::English;
    case 1:
        return UiLanguage::Slovak;
    case 2:
        return UiLanguage::Romanian;
    default:
        return UiLanguage::Hungarian;
    }
}

// Case does not matter, but the match is on the whole text: "HU" is found, "hu-HU" gives nullopt.
std::optional<UiLanguage> uiLanguageOfCode(const QString& code) {
    const QString c = code.toLower();
    if (c == QLatin1String("hu"))
        return UiLanguage::Hungarian;
    if (c == QLatin1String("en"))
        return UiLanguage::English;
    if (c == QLatin1String("sk"))
        return UiLanguage::Slovak;
    if (c == QLatin1String("ro"))
        return UiLanguage::Romanian;
    return std::nullopt;
}

// The record must hold at least 26 bytes, since r[18] to r[25] are read without a length check.
ContactIdFields ContactIdFields::fromRecord(const std::uint8_t* r) {
    ContactIdFields f;
    f.account = hexDigits(static_cast<std::uint32_t>(r[18] << 8 | r[19]), 4);
    f.messageType = hexDigits(r[20], 2);
    f.qualifier = r[21] >> 4;
    // The qualifier and the code share r[21]: bytes 0x11 0x30 give qualifier 1 and code "130".
    f.code = hexDigits(static_cast<std::uint32_t>((r[21] & 0x0F) << 8 | r[22]), 3);
    f.partition = hexDigits(r[23], 2);
    // Three digits spread over a byte and a half: 0x01 0x50 gives "015". The low half of r[25] is
    // ignored.
    f.zone = hexDigits(static_cast<std::uint32_t>(r[24] << 4 | r[25] >> 4), 3);
    return f;
}

// Accepts six fields parted by single spaces, such as "1234 18 E 130 01 015". A doubled space
// makes an empty seventh part and the text is refused.
std::optional<ContactIdFields> ContactIdFields::fromText(const QString& text) {
    const QStringList parts = text.split(u' ');
    static constexpr int kLengths[] = {4, 2, 1, 3, 2, 3};
    if (parts.size() != 6)
        return std::nullopt;
    for (int i = 0; i < 6; ++i) {
        // Field 2, the qualifier, may be a letter outside hex such as R, so only its length is
        // checked here. That length also makes the later parts[2][0] valid.
        if (parts[i].size() != kLengths[i] || (i != 2 && !allHex(parts[i])))
            return std::nullopt;
    }
    ContactIdFields f;
    f.account = parts[0];
    f.messageType = parts[1];
    const QChar q = parts[2][0];
    // The grids spell the two common qualifiers as letters, every other one as its digit.
    if (q == u'E')
        f.qualifier = 1;
    else if (q == u'R')
        f.qualifier = 3;
    else if (allHex(parts[2]))
        f.qualifier = parts[2].toInt(nullptr, 16);
    else
        return std::nullopt;
    f.code = parts[3];
    f.partition = parts[4];
    f.zone = parts[5];
    return f;
}

// A faulty line is reported and skipped while the rest is still read, so the caller decides
// whether a partly filled table will do.
ContactIdMeanings::Parsed ContactIdMeanings::parse(const QByteArray& tsv) {
    Parsed parsed;
    const QList<QByteArray> lines = tsv.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // Skipped lines still count in i, so a reported number matches the line in the text.
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const auto problem = [&](const QString& what) {
            parsed.problems << QStringLiteral("line %1: %2").arg(i + 1).arg(what);
        };
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 1 + kUiLanguages) {
            problem(QStringLiteral("%1 columns instead of %2")
                        .arg(fields.size())
                        .arg(1 + kUiLanguages));
            continue;
        }
        const int code = standardCode(QString::fromLatin1(fields[0]));
        if (code < 0) {
            problem(QStringLiteral("the code '%1' is not three decimal digits")
                        .arg(QString::fromUtf8(fields[0])));
            continue;
        }
        // The first entry for a code wins. A line refused for a missing text is not stored, so a
        // later complete line with the same code is accepted.
        if (parsed.table.entries_.contains(code)) {
            problem(QStringLiteral("the code %1 is given twice").arg(code));
            continue;
        }
        Texts texts;
        bool complete = true;
        for (int l = 0; l < kUiLanguages; ++l) {
            // Column 0 is the code, hence l + 1. Trimming comes before the empty check, so a text
            // of spaces counts as missing.
            texts[static_cast<std::size_t>(l)] = QString::fromUtf8(fields[l + 1]).trimmed();
            complete = complete && !texts[static_cast<std::size_t>(l)].isEmpty();
        }
        if (!complete) {
            problem(QStringLiteral("the code %1 lacks a text").arg(code));
            continue;
        }
        parsed.table.entries_.emplace(code, std::move(texts));
    }
    return parsed;
}

// Stricter than parse: a single problem line rejects the whole table, and the exception carries
// the first problem's text.
ContactIdMeanings ContactIdMeanings::builtIn() {
    QFile file(QStringLiteral(":/contact-id/codes.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the built-in Contact ID code table is missing");
    Parsed parsed = parse(file.readAll());
    if (!parsed.problems.isEmpty())
        throw std::runtime_error(
            ("the built-in Contact ID code table: " + parsed.problems.first()).toStdString());
    return std::move(parsed.table);
}

std::optional<QString> ContactIdMeanings::meaning(const QString& code, UiLanguage language) const {
    // A malformed code searches for -1, which parse never stores, so it gives nullopt like any
    // unlisted code.
    const auto it = entries_.find(standardCode(code));
    if (it == entries_.end())
        return std::nullopt;
    return it->second[column(language)];
}

QString ContactIdMeanings::meaningOrUnknown(const QString& code, UiLanguage language) const {
    if (const auto known = meaning(code, language))
        return *known;
    // Asked only after the table, so a table entry for a code from 750 to 789 takes precedence
    // over the general wording.
    if (isUserAssigned(standardCode(code)))
        return word(kUserAssigned, language);
    return unknownCode(language);
}

QString ContactIdMeanings::fullMeaning(int qualifier, const QString& code,
                                       UiLanguage language) const {
    return meaningOrUnknown(code, language) + QStringLiteral(" – ") +
           qualifierText(qualifier, code, language);
}

QString ContactIdMeanings::qualifierText(int qualifier, const QString& code, UiLanguage language) {
    // The same qualifier reads differently by code: 1 with "401" is "opening (disarm)", 1 with
    // "130" is "new event".
    const bool openClose = isOpeningOrClosing(standardCode(code));
    switch (qualifier) {
    case 1:
        return word(openClose ? kOpening : kNewEvent, language);
    case 3:
        return word(openClose ? kClosing : kRestore, language);
    case 6:
        return word(kStillPresent, language);
    default:
        // The number is shown in decimal, so a qualifier given as A in the text appears as 10.
        return word(kOtherQualifier, language).arg(qualifier);
    }
}

QString ContactIdMeanings::unknownCode(UiLanguage language) {
    return word(kUnknownCode, language);
}

} // namespace zalvo
