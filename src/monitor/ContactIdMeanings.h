#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace zalvo {

// The four languages of the user interface, in the order of the code table's columns.
enum class UiLanguage { Hungarian, English, Slovak, Romanian };
inline constexpr int kUiLanguages = 4;

// The language of the language source's index: -1 Hungarian, 0 English, 1 Slovak, 2 Romanian.
UiLanguage uiLanguageOfIndex(int index);
// "hu", "en", "sk", "ro" (any case); nullopt for anything else.
std::optional<UiLanguage> uiLanguageOfCode(const QString& code);

// The Contact ID part of an event record, as the grids spell it ("1234 18 E 130 01 001").
struct ContactIdFields {
    QString account;     // four hexadecimal digits
    QString messageType; // two
    int qualifier = 0;   // 0 to 15; 1 new event or opening, 3 restore or closing, 6 status
    QString code;        // three hexadecimal digits; a standard code has decimal ones
    QString partition;   // two
    QString zone;        // three: zone or user number

    // The fields of a 36-byte record.
    static ContactIdFields fromRecord(const std::uint8_t* record);
    // The fields of the grid's Contact ID text; nullopt when the text is not one.
    static std::optional<ContactIdFields> fromText(const QString& text);
};

// What the Contact ID event codes mean, in the four languages. The table is data: one tab
// separated line a code (code, Hungarian, English, Slovak, Romanian), built into the program.
class ContactIdMeanings {
public:
    using Texts = std::array<QString, kUiLanguages>;

    struct Parsed;
    // Reads a table. A malformed line (wrong number of columns, a code that is not three
    // decimal digits, an empty text, a code given twice) is dropped and named in `problems`.
    static Parsed parse(const QByteArray& tsv);
    // The table built into the program. Throws std::runtime_error when it cannot be read or a
    // line of it is malformed: a broken build, not a user's mistake.
    static ContactIdMeanings builtIn();

    // The meaning of a code ("130"); nullopt for a code the table does not hold.
    std::optional<QString> meaning(const QString& code, UiLanguage language) const;
    // The meaning; for a code outside the table the "user-assigned code" text (750 to 789) or
    // the "unknown code" text of the language.
    QString meaningOrUnknown(const QString& code, UiLanguage language) const;
    // The meaning and what the qualifier says of it: "Burglary – new event",
    // "Open/close by user – opening (disarm)".
    QString fullMeaning(int qualifier, const QString& code, UiLanguage language) const;

    // What a qualifier says; the opening/closing codes read 1 and 3 as disarm and arm, 6 is a
    // condition reported before and still present.
    static QString qualifierText(int qualifier, const QString& code, UiLanguage language);
    static QString unknownCode(UiLanguage language);

    const std::map<int, Texts>& entries() const { return entries_; }

private:
    std::map<int, Texts> entries_;
};

struct ContactIdMeanings::Parsed {
    ContactIdMeanings table;
    QStringList problems; // "line 12: ..."
};

} // namespace zalvo
