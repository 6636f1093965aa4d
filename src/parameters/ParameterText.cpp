/*
 * Turns a parameter image into readable lines and into JSON, and JSON back into an image. The
 * table kFormats drives these directions: it runs parallel to kRecordCatalogue, so one index gives
 * a record's stored shape as well as its form, range and wording. Reading goes through readRecord
 * and then a function per form. Import checks each value in parseElement, collects ImageValues and
 * hands them to buildImage as its last step. Export writes a plain value where import would
 * rebuild the same bytes from it, and a hex object otherwise.
 */
#include "ParameterText.h"

#include <Windows1250.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

namespace zalvo {
namespace {

// How the values of a record are written in JSON and checked on import.
enum class Form {
    // The only form that is checked against min, max and special; the others have their own
    // character and length rules.
    Number,    // the element as a big-endian number (1 or 2 bytes)
    // The digits are not packed: "1AF" takes three bytes, 0x01 0x0A 0x0F.
    HexDigits, // one hexadecimal digit per byte, as a text
    Dial,      // PhoneEntry as its dial string
    Text,      // SmsTextEntry as its text
};

// How a number is shown to the installer.
enum class Show { Plain, Choice, Flag, ChannelMask, RelayMask };

// Whom the elements of a record belong to.
enum class Owner { Single, Zones, Events, PhoneSlots, Users };

constexpr const char* kZoneCircuitChoices[] = {"normally open, alarms when the loop is shorted",
                                               "normally closed, alarms when the loop is broken"};
constexpr const char* kZone24hChoices[] = {"ordinary zone", "24-hour zone"};
constexpr const char* kClipChoices[] = {"nothing", "password may be omitted", "relay 2 control",
                                        "relay 2 control and the call is picked up"};
constexpr const char* kCentralModeChoices[] = {
    "reporting to one of the two monitoring numbers is enough",
    "both monitoring numbers must be reported to"};
constexpr const char* kOnOffChoices[] = {
    "always armed",
    "switch: IN4 short = arm, IN4 open = disarm",
    "switch: IN4 open = arm, IN4 short = disarm",
    "one pulse: IN4 short pulse = arm/disarm",
    "two pulses: IN3 short pulse = arm, IN4 short pulse = disarm",
    "two pulses: IN3 opening pulse = arm, IN4 opening pulse = disarm"};

// How one catalogue record is labelled, worded and checked. Description, export, import and the
// lookup by wording share these entries, so a changed text also changes what numberNamed
// recognises, and a changed range also changes which values import accepts.
struct RecordFormat {
    const char* name;
    Form form;
    Owner owner;
    Show show = Show::Plain;
    // The range has to fit the record's element size, because import stores just the low bytes of
    // an accepted number.
    int min = 0;
    int max = 0;
    // Appended to plain numbers; choices, flags and masks are shown without it.
    const char* unit = "";
    const char* meaning = "";
    // Indexed by the value itself, so entry 0 describes value 0 and the list needs max + 1 entries
    // to cover the range.
    std::span<const char* const> choices = {};
    int special = -1; // a value with its own meaning, accepted besides min..max
    const char* specialText = "";
};

// One entry per catalogue record, in catalogue order (checked below).
constexpr RecordFormat kFormats[] = {
    {"ZONE_CIRCUIT", Form::Number, Owner::Zones, Show::Choice, 0, 1, "", "loop type",
     kZoneCircuitChoices},
    {"ZONE_SENSE_TIME", Form::Number, Owner::Zones, Show::Plain, 0, 254, "sec/10",
     "zone sensitivity"},
    {"ZONE_DELAY_IN", Form::Number, Owner::Zones, Show::Plain, 0, 254, "s", "entry delay"},
    {"ZONE_DELAY_OUT", Form::Number, Owner::Zones, Show::Plain, 0, 254, "s", "exit delay"},
    {"ZONE_24H", Form::Number, Owner::Zones, Show::Choice, 0, 1, "", "zone kind", kZone24hChoices},
    {"EVENT_CTID", Form::HexDigits, Owner::Events, Show::Plain, 0, 15, "", "Contact ID event code"},
    {"EVENT_MATRIX", Form::Number, Owner::Events, Show::ChannelMask, 0, 31, "", "report channels"},
    {"EVENT_SMS", Form::Text, Owner::Events, Show::Plain, 0, 0, "", "SMS text"},
    {"PHONE_NUMBERS", Form::Dial, Owner::PhoneSlots, Show::Plain, 0, 0, "", ""},
    {"SMSFW_NUMBER1", Form::Dial, Owner::Single, Show::Plain, 0, 0, "", "SMS forwarding number 1"},
    {"SMSFW_NUMBER2", Form::Dial, Owner::Single, Show::Plain, 0, 0, "", "SMS forwarding number 2"},
    {"CTID_ACCOUNT", Form::HexDigits, Owner::Single, Show::Plain, 0, 15, "",
     "Contact ID account number"},
    {"INCALL_CLIP", Form::Number, Owner::Users, Show::Choice, 0, 3, "",
     "what a call from this number does", kClipChoices, 255, "no selection"},
    {"CENTRAL_MODE", Form::Number, Owner::Single, Show::Choice, 0, 1, "",
     "monitoring station reporting", kCentralModeChoices},
    {"REL1_ACT", Form::Number, Owner::Single, Show::RelayMask, 0, 4095, "",
     "relay events that switch relay 1 on"},
    {"REL1_TIME",
     Form::Number,
     Owner::Single,
     Show::Plain,
     0,
     255,
     "s",
     "longest on-time of relay 1",
     {},
     255,
     "bistable, switched off only by phone"},
    {"REL2_ACT", Form::Number, Owner::Single, Show::RelayMask, 0, 4095, "",
     "relay events that switch relay 2 on"},
    {"REL2_TIME",
     Form::Number,
     Owner::Single,
     Show::Plain,
     0,
     255,
     "s",
     "longest on-time of relay 2",
     {},
     255,
     "bistable, switched off only by phone"},
    {"REL1_DEACTOFF", Form::Number, Owner::Single, Show::Flag, 0, 1, "",
     "relay 1 is switched off at disarming"},
    {"REL2_DEACTOFF", Form::Number, Owner::Single, Show::Flag, 0, 1, "",
     "relay 2 is switched off at disarming"},
    {"REL1_BEEP", Form::Number, Owner::Single, Show::Flag, 0, 1, "",
     "relay 1 gives a short signal at arming and disarming"},
    {"ALARMTIME", Form::Number, Owner::Single, Show::Plain, 5, 25, "min", "longest alarm time"},
    {"TESTHOURS", Form::Number, Owner::Single, Show::Plain, 0, 255, "h", "test report period"},
    {"TEST_TIME_H", Form::Number, Owner::Single, Show::Plain, 0, 23, "", "hour of the test report"},
    {"TEST_TIME_M", Form::Number, Owner::Single, Show::Plain, 0, 59, "",
     "minute of the test report"},
    {"ONOFF_MODE", Form::Number, Owner::Single, Show::Choice, 0, 5, "",
     "arming and disarming method", kOnOffChoices},
    {"NOARM_IF_ACTIVE", Form::Number, Owner::Single, Show::Flag, 0, 1, "",
     "arming is refused while a zone is active"},
    {"ALARM_MAX",
     Form::Number,
     Owner::Single,
     Show::Plain,
     0,
     25,
     "alarms",
     "largest number of alarms reported from one zone",
     {},
     0,
     "no limit"},
    {"REL2_GSMERR", Form::Number, Owner::Single, Show::Flag, 0, 1, "",
     "relay 2 signals a GSM fault"},
};

// Runs at compile time. The code below uses one index for both tables, so a record inserted or
// moved in just one of them would be shown and imported under another record's rules; the
// assertion turns that into a build error.
constexpr bool formatsFollowCatalogue() {
    if (std::size(kFormats) != kRecordCatalogue.size())
        return false;
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        if (std::string_view(kFormats[r].name) != std::string_view(kRecordCatalogue[r].name))
            return false;
        // Phone records and the Dial form have to go together, because buildImage adds the length
        // byte by record type while parseElement delivers bare dial characters by form.
        const bool phone = kRecordCatalogue[r].type == RecordType::Phone;
        if (phone != (kFormats[r].form == Form::Dial))
            return false;
    }
    return true;
}
static_assert(formatsFollowCatalogue(), "one format per catalogue record, in catalogue order");

// The order matters twice: an element's index in an event record selects its name, and in the
// relay masks the first name belongs to bit 1, as bit 0 stands for the phone call.
constexpr const char* kEventNames[] = {"01 Z1 alarm",   "02 Z1 restore", "03 Z2 alarm",
                                       "04 Z2 restore", "05 Z3 alarm",   "06 Z3 restore",
                                       "07 Z4 alarm",   "08 Z4 restore", "09 arming",
                                       "10 disarming",  "11 test report"};
// In bit order: S1 is bit 0 and "centre" is bit 4, which gives the largest mask of 31.
constexpr const char* kChannelNames[] = {"S1", "S2", "S3", "S4", "centre"};
constexpr int kUserNumbers = 4; // PHONE_NUMBERS 0..3; 4 and 5 are the monitoring stations
// The first byte of an entry holds the length, so the content can be one byte shorter than the
// entry.
constexpr int kMaxDial = ParameterLayout::kPhoneEntrySize - 1;
constexpr int kMaxText = ParameterLayout::kSmsEntrySize - 1;

QString ascii(const char* text) {
    return QString::fromLatin1(text);
}

// Whose element `index` is, for lines and messages ("zone 2", "event 09 arming", ...).
QString ownerLabel(Owner owner, int index) {
    // Indexes count from 0 and labels from 1: phone slot 3 is "user 4" and slot 4 is "monitoring
    // station 1". The event name is fetched without a range check, so a record owned by Events
    // must not have more elements than kEventNames has entries.
    switch (owner) {
    case Owner::Single:
        return {};
    case Owner::Zones:
        return QStringLiteral("zone %1").arg(index + 1);
    case Owner::Events:
        return QStringLiteral("event ") + ascii(kEventNames[index]);
    case Owner::PhoneSlots:
        return index < kUserNumbers
                   ? QStringLiteral("user %1").arg(index + 1)
                   : QStringLiteral("monitoring station %1").arg(index - kUserNumbers + 1);
    case Owner::Users:
        return QStringLiteral("user %1").arg(index + 1);
    }
    return {};
}

// What the number in a Phone element is called in a message about a character.
QString dialKind(const RecordFormat& format, int index) {
    if (format.owner == Owner::Single)
        return QStringLiteral("an SMS forwarding number");
    return index < kUserNumbers ? QStringLiteral("a user phone number")
                                : QStringLiteral("a monitoring station number");
}

// Digits and '+' are accepted everywhere, '#' and '*' just in the user slots of PHONE_NUMBERS.
// Import, export and the readable text share this test, so they agree on which characters an entry
// may hold.
bool dialAllowed(const RecordFormat& format, int index, char c) {
    if ((c >= '0' && c <= '9') || c == '+')
        return true;
    const bool userNumber = format.owner == Owner::PhoneSlots && index < kUserNumbers;
    return userNumber && (c == '#' || c == '*');
}

// The first byte is the highest: 0x0F 0xFF gives 15 * 256 + 255 = 4095. The cast is needed where
// char is signed, as 0xFF would otherwise count as -1.
int numberOf(const QByteArray& bytes) {
    int value = 0;
    for (const char b : bytes)
        value = value * 256 + static_cast<std::uint8_t>(b);
    return value;
}

// A special value of -1 means there is none, hence the test for >= 0 before the comparison.
bool accepted(const RecordFormat& format, int value) {
    return (value >= format.min && value <= format.max) ||
           (format.special >= 0 && value == format.special);
}

QString rangeText(const RecordFormat& format) {
    QString text = QStringLiteral("%1..%2").arg(format.min).arg(format.max);
    // The special value is named just when it lies outside the range: INCALL_CLIP gives "0..3 (or
    // 255 for no selection)", while REL1_TIME, whose 255 is inside, gives plain "0..255".
    if (format.special >= 0 && (format.special < format.min || format.special > format.max))
        text +=
            QStringLiteral(" (or %1 for %2)").arg(format.special).arg(ascii(format.specialText));
    return text;
}

// Spelled out for ASCII, because Qt's own digit test also accepts the digits of other scripts.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// A start at or behind the end gives true, which is the case for an entry filled to its last byte.
bool allZero(const QByteArray& bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// ---- readable forms of stored elements -------------------------------------------------

// The dial string when the entry is exactly what the builder stores for it.
std::optional<QString> exactDial(const RecordFormat& format, int index, const QByteArray& entry) {
    // The entry must not be empty, as its first byte is read as the length.
    const int n = static_cast<std::uint8_t>(entry[0]);
    // Leftover bytes behind the number would be lost when the entry is rebuilt from its text, so
    // such an entry has no exact dial string and is exported as hex.
    if (n > kMaxDial || !allZero(entry, n + 1))
        return std::nullopt;
    const QByteArray digits = entry.mid(1, n);
    for (const char c : digits) {
        if (!dialAllowed(format, index, c))
            return std::nullopt;
    }
    return QString::fromLatin1(digits);
}

// The text when the entry is exactly what PutText stores for it.
std::optional<QString> exactText(const QByteArray& entry) {
    const int n = static_cast<std::uint8_t>(entry[0]);
    if (n > kMaxText || !allZero(entry, n + 1))
        return std::nullopt;
    const QByteArray text = entry.mid(1, n);
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        // Import refuses a zero character and putText would fold an accent, so neither survives a
        // round trip. A stored 0xE9 would come back as 'e'; the entry is therefore exported as
        // hex.
        if (b == 0 || ParameterImage::foldAccent(b) != b)
            return std::nullopt;
    }
    const QString decoded = Windows1250::decode(text);
    // Catches bytes that decoding and encoding do not bring back unchanged.
    if (Windows1250::encode(decoded) != text)
        return std::nullopt;
    return decoded;
}

std::optional<QString> exactHexDigits(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        // One hexadecimal digit can express 0 to 15; a larger byte would need two and shift the
        // digits after it.
        if (b > 15)
            return std::nullopt;
        text += QString::number(b, 16).toUpper();
    }
    return text;
}

// ---- describing ----------------------------------------------------------------------

QString maskText(int value, std::span<const QString> names, const QString& separator) {
    // Names the set bits from the lowest up. Bits above the last name are collected separately, so
    // that a stored value with unknown bits does not look like a normal one.
    QStringList set;
    for (std::size_t bit = 0; bit < names.size(); ++bit) {
        if (value & (1 << bit))
            set << names[bit];
    }
    QString text = set.isEmpty() ? QStringLiteral("none") : set.join(separator);
    // Shifting down and back up clears the named bits. With the five channel names, 33 gives "S1 +
    // unused bits 0x0020".
    const int unused = value >> names.size();
    if (unused != 0)
        text += QStringLiteral(" + unused bits 0x%1")
                    .arg(unused << names.size(), 4, 16, QLatin1Char('0'));
    return text;
}

QString channelsText(int value) {
    // Built on the first call and kept, since the names do not change.
    static const std::vector<QString> names = [] {
        std::vector<QString> list;
        for (const char* name : kChannelNames)
            list.push_back(ascii(name));
        return list;
    }();
    return maskText(value, names, QStringLiteral(" "));
}

QString relayEventsText(int value) {
    static const std::vector<QString> names = [] {
        // The phone call takes bit 0, so each event's bit equals the number at the front of its
        // name: 3 means "phone call, event 01 Z1 alarm". Together that makes 12 bits, matching the
        // range limit of 4095.
        std::vector<QString> list{QStringLiteral("phone call")};
        for (const char* name : kEventNames)
            list.push_back(QStringLiteral("event ") + ascii(name));
        return list;
    }();
    return maskText(value, names, QStringLiteral(", "));
}

QString numberText(const RecordFormat& format, int value) {
    // Tested first, because a special value may lie inside the normal range: ALARM_MAX 0 reads "0
    // - no limit" and not "0 alarms". numberNamed takes the wording apart again at the " - ", so
    // the separator has to stay the same here and there.
    if (format.special >= 0 && value == format.special)
        return QStringLiteral("%1 - %2").arg(value).arg(ascii(format.specialText));
    QString text;
    switch (format.show) {
    case Show::Plain:
        text = QString::number(value);
        if (*format.unit)
            text += u' ' + ascii(format.unit);
        break;
    case Show::Choice:
        // The value comes from the image and may be larger than the list, so it is compared with
        // the list's size before it is used as an index.
        text = value < static_cast<int>(format.choices.size())
                   ? QStringLiteral("%1 - %2").arg(value).arg(
                         ascii(format.choices[static_cast<std::size_t>(value)]))
                   : QStringLiteral("%1 - not one of the choices").arg(value);
        break;
    case Show::Flag:
        text = QStringLiteral("%1 - %2").arg(value).arg(value ? QStringLiteral("yes")
                                                              : QStringLiteral("no"));
        break;
    case Show::ChannelMask:
        // Masks return at once: maskText already reports bits beyond the known ones, so the range
        // note below is not needed.
        return channelsText(value);
    case Show::RelayMask:
        return relayEventsText(value);
    }
    // An out-of-range value is still shown, with a note: an ALARMTIME of 30 reads "30 min [outside
    // 5..25]". Choices have their own wording for this.
    if (!accepted(format, value) && format.show != Show::Choice)
        text += QStringLiteral(" [outside %1..%2]").arg(format.min).arg(format.max);
    return text;
}

QString dialText(const RecordFormat& format, int index, const QByteArray& entry) {
    const int n = static_cast<std::uint8_t>(entry[0]);
    // A length above the entry's capacity gives no usable end of the number, so the entry is
    // reported and not cut to a guess.
    if (n > kMaxDial)
        return QStringLiteral("unreadable (length byte %1 is above %2)").arg(n).arg(kMaxDial);
    if (n == 0)
        return QStringLiteral("(none)");
    QString digits;
    QString dropped;
    for (const char c : entry.mid(1, n)) {
        // Control characters, spaces and bytes from 0x7F up are shown as '?', so that they stay
        // visible in the line.
        const bool printable = c >= 0x21 && c < 0x7F;
        digits += printable ? QChar::fromLatin1(c) : QChar(u'?');
        // The character stays in the number and is listed again behind it: "12#" as a forwarding
        // number reads "12# (the editor drops: #)".
        if (!dialAllowed(format, index, c))
            dropped += printable ? QChar::fromLatin1(c) : QChar(u'?');
    }
    if (!dropped.isEmpty())
        digits += QStringLiteral(" (the editor drops: %1)").arg(dropped);
    return digits;
}

QString smsText(const QByteArray& entry) {
    const int n = static_cast<std::uint8_t>(entry[0]);
    if (n > kMaxText)
        return QStringLiteral("unreadable (length byte %1 is above %2)").arg(n).arg(kMaxText);
    QByteArray text;
    for (const char c : entry.mid(1, n)) {
        // Both sides are plain char, so the comparison with 0xFF holds whether char is signed or
        // not. A text made up of just these two bytes is shown as "(none)".
        if (c != '\0' && c != '\xFF')
            text += c;
    }
    if (text.isEmpty())
        return QStringLiteral("(none)");
    return u'"' + Windows1250::decode(text) + u'"';
}

QString hexDigitsText(const QByteArray& bytes) {
    QString text;
    bool above = false;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        above = above || b > 15;
        // A byte such as 0x1A is shown as its low digit, A, to keep one character per byte; the
        // raw bytes are then added so that the difference is not hidden.
        text += QString::number(b & 0x0F, 16).toUpper();
    }
    if (above)
        text += QStringLiteral(" (stored %1: digits above F, low 4 bits shown)")
                    .arg(QString::fromLatin1(bytes.toHex(' ')));
    return text;
}

// The form decides how the bytes are read. The index matters for Dial, where the allowed
// characters depend on the slot.
QString elementText(const RecordFormat& format, int index, const QByteArray& bytes) {
    switch (format.form) {
    case Form::Number:
        return numberText(format, numberOf(bytes));
    case Form::HexDigits:
        return hexDigitsText(bytes);
    case Form::Dial:
        return dialText(format, index, bytes);
    case Form::Text:
        return smsText(bytes);
    }
    return {};
}

QString lineStart(const QString& name, const QString& label) {
    // Without a label the colon belongs to the name and is padded with it; with a label the colon
    // follows the label. Names longer than the column push the text to the right and are not cut.
    if (label.isEmpty())
        return (name + u':').leftJustified(17) + u' ';
    return name.leftJustified(16) + u' ' + label + QStringLiteral(": ");
}

QString withMeaning(const QString& text, const RecordFormat& format) {
    return *format.meaning ? text + QStringLiteral(" (") + ascii(format.meaning) + u')' : text;
}

QString chainText(const ParameterImage& image) {
    const int end = image.chainEnd();
    if (end < 0)
        return QStringLiteral("the record chain is broken (a record of size 0, or it runs past "
                              "the end of the buffer)");
    // Rounds up before dividing, so an end exactly on a block border counts to the block before
    // it: 2561 and 2624 both give block 40, the range validateImage accepts.
    return QStringLiteral("the record chain ends at offset %1 (block %2)")
        .arg(end)
        .arg((end + 63) / 64 - 1);
}

} // namespace

// The identity text as ValidateImage reads it: up to the first 0x00 or 0xFF, at most 64 bytes.
QByteArray storedId(const ParameterImage& image) {
    // Bounded by the header block, as an identity without an end mark would otherwise run on into
    // the first record.
    QByteArray id;
    for (int i = 0; i < ParameterImage::kBlockSize && image.at(i) != 0x00 && image.at(i) != 0xFF;
         ++i)
        id += static_cast<char>(image.at(i));
    return id;
}

// Writes one line per element, after the identity and the image check. An invalid image is
// described as well, as far as its records can be found, and a record that cannot be found gets a
// line of its own.
QString describeImage(const ParameterImage& image) {
    QStringList lines;
    const QByteArray id = storedId(image);
    lines << QStringLiteral("DataStructId: %1 (%2)")
                 .arg(Windows1250::decode(id),
                      id == ParameterImage::dataStructId()
                          ? QStringLiteral("this program's data version")
                          : QStringLiteral("differs from this program's \"%1\"")
                                .arg(QString::fromLatin1(ParameterImage::dataStructId())));
    lines << QStringLiteral("Image check: %1, %2")
                 .arg(image.validateImage() ? QStringLiteral("valid") : QStringLiteral("NOT valid"),
                      chainText(image));

    const auto find = [&](const char* name) { return image.findRecord(ascii(name)); };
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        const RecordShape& shape = kRecordCatalogue[r];
        const RecordFormat& format = kFormats[r];
        const QString name = ascii(shape.name);
        const auto values = image.readRecord(shape);
        if (!values) {
            lines << lineStart(name, {}) + QStringLiteral("missing from the image");
            continue;
        }
        // The lookup succeeds here because readRecord has just found the same record. The three
        // bytes before the data are the header's count and its size, high byte first.
        const int data = find(shape.name);
        const int count = image.at(data - 3);
        const int size = image.at(data - 2) * 256 + image.at(data - 1);
        // readRecord goes by the catalogue's shape, so a different stored shape means the values
        // below may be split wrongly; this line tells the reader so. It comes before the test time
        // is merged, so that the minute record's mismatch is reported too.
        if (count != shape.count || size != shape.elementSize)
            lines << lineStart(name, {}) +
                         QStringLiteral("stored as %1 x %2 bytes, read as %3 x %4 bytes")
                             .arg(count)
                             .arg(size)
                             .arg(shape.count)
                             .arg(shape.elementSize);

        // The two halves of the test time read best as one clock time.
        const bool hour = name == QStringLiteral("TEST_TIME_H");
        const bool minute = name == QStringLiteral("TEST_TIME_M");
        // The hour record prints both halves as, for example, "07:05" and the minute record then
        // prints nothing. If one of them is missing, the other is shown as an ordinary number.
        if ((hour && find("TEST_TIME_M") >= 0) || (minute && find("TEST_TIME_H") >= 0)) {
            if (minute)
                continue;
            lines << lineStart(QStringLiteral("TEST_TIME_H, TEST_TIME_M"), {}) +
                         QStringLiteral("%1:%2 (time of day of the test report)")
                             .arg(image.getRecordByte(QStringLiteral("TEST_TIME_H")), 2, 10,
                                  QLatin1Char('0'))
                             .arg(image.getRecordByte(QStringLiteral("TEST_TIME_M")), 2, 10,
                                  QLatin1Char('0'));
            continue;
        }

        for (int i = 0; i < shape.count; ++i) {
            const QString label = ownerLabel(format.owner, i);
            const QString text =
                elementText(format, i, values->elements[static_cast<std::size_t>(i)].bytes);
            lines << lineStart(name, label) + withMeaning(text, format);
        }
    }
    return lines.join(u'\n');
}

// Gives the same wording as describeImage for a single element. The record number is a catalogue
// index and is not checked, and the bytes must be a whole element, since phone and text entries
// are read from their length byte on.
ElementDescription describeElement(std::size_t record, int index, const QByteArray& bytes) {
    const RecordFormat& format = kFormats[record];
    return {ownerLabel(format.owner, index), elementText(format, index, bytes),
            ascii(format.meaning)};
}

QJsonDocument imageToJson(const ParameterImage& image) {
    QJsonObject records;
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        const RecordShape& shape = kRecordCatalogue[r];
        const RecordFormat& format = kFormats[r];
        const auto values = image.readRecord(shape);
        // A record the image lacks is left out, and imageFromJson will then refuse the JSON with
        // "missing" for it.
        if (!values)
            continue;
        QJsonArray elements;
        for (int i = 0; i < shape.count; ++i) {
            const QByteArray& bytes = values->elements[static_cast<std::size_t>(i)].bytes;
            // Starts as null and stays so when no plain form reproduces the bytes; the test after
            // the switch then chooses the hex form.
            QJsonValue value;
            switch (format.form) {
            case Form::Number:
                // An ALARMTIME of 30 is outside 5..25 and import would refuse the number, so it is
                // written as {"hex": "1e"}.
                if (accepted(format, numberOf(bytes)))
                    value = numberOf(bytes);
                break;
            case Form::HexDigits:
                if (const auto text = exactHexDigits(bytes))
                    value = *text;
                break;
            case Form::Dial:
                if (const auto text = exactDial(format, i, bytes))
                    value = *text;
                break;
            case Form::Text:
                if (const auto text = exactText(bytes))
                    value = *text;
                break;
            }
            if (value.isUndefined() || value.isNull())
                value = QJsonObject{{QStringLiteral("hex"), QString::fromLatin1(bytes.toHex())}};
            elements.append(value);
        }
        // A record with one element is written as the bare value, without a list around it; import
        // expects the same.
        records.insert(ascii(shape.name),
                       shape.count == 1 ? elements.first() : QJsonValue(elements));
    }
    QJsonObject root;
    root.insert(QStringLiteral("dataStructId"), Windows1250::decode(storedId(image)));
    root.insert(QStringLiteral("records"), records);
    return QJsonDocument(root);
}

namespace {

// Words the type for error messages aimed at a person editing the JSON, as in "must be a number,
// found a text".
QString jsonType(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true/false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// One element from JSON; returns an error text without the field's name.
std::optional<QString> parseElement(const RecordShape& shape, const RecordFormat& format, int index,
                                    const QJsonValue& value, ElementValue& out) {
    // The hex form is accepted for any record and skips the checks of range and characters, so
    // that an image with unusual content can be exported and read back. Its length still has to
    // match the element exactly.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.size() != 1 || !object.value(QStringLiteral("hex")).isString())
            return QStringLiteral("an object must be {\"hex\": \"...\"} with the stored bytes");
        const QString hex = object.value(QStringLiteral("hex")).toString();
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        // fromHex skips characters that are not hexadecimal, so the text itself is checked for
        // length and digits as well.
        bool digitsOnly = hex.size() == shape.elementSize * 2;
        for (const QChar c : hex)
            digitsOnly = digitsOnly && isHexDigit(c);
        if (!digitsOnly || bytes.size() != shape.elementSize)
            return QStringLiteral("the hex form needs %1 bytes (%2 hexadecimal digits)")
                .arg(shape.elementSize)
                .arg(shape.elementSize * 2);
        // Verbatim keeps buildImage from adding a length byte to a phone entry or folding a text,
        // since the bytes already have their stored form.
        out = ElementValue{bytes, true};
        return std::nullopt;
    }

    switch (format.form) {
    case Form::Number: {
        if (!value.isDouble())
            return QStringLiteral("must be a number, found %1").arg(jsonType(value));
        const double d = value.toDouble();
        if (std::floor(d) != d)
            return QStringLiteral("%1 is not a whole number").arg(d);
        // The coarse limit comes first because converting a double that does not fit into an int
        // is undefined; the cast is reached just for values within it.
        if (d < -1e9 || d > 1e9 || !accepted(format, static_cast<int>(d)))
            return QStringLiteral("%1 is outside %2").arg(d).arg(rangeText(format));
        const int number = static_cast<int>(d);
        QByteArray bytes(shape.elementSize, '\0');
        // Fills from the last byte backwards, giving the order numberOf reads: 4095 in two bytes
        // becomes 0x0F 0xFF.
        for (int b = 0; b < shape.elementSize; ++b)
            bytes[shape.elementSize - 1 - b] = static_cast<char>((number >> (8 * b)) & 0xFF);
        out = ElementValue{bytes, false};
        return std::nullopt;
    }
    case Form::HexDigits: {
        if (!value.isString())
            return QStringLiteral("must be a text of %1 hexadecimal digits, found %2")
                .arg(shape.elementSize)
                .arg(jsonType(value));
        const QString text = value.toString();
        bool ok = text.size() == shape.elementSize;
        for (const QChar c : text)
            ok = ok && isHexDigit(c);
        if (!ok)
            return QStringLiteral("'%1' must be %2 hexadecimal digits")
                .arg(text)
                .arg(shape.elementSize);
        QByteArray bytes;
        // Each digit becomes a byte of its own; lower and upper case give the same value.
        for (const QChar c : text)
            bytes += static_cast<char>(QString(c).toInt(nullptr, 16));
        out = ElementValue{bytes, false};
        return std::nullopt;
    }
    case Form::Dial: {
        if (!value.isString())
            return QStringLiteral("must be a text of dial characters, found %1")
                .arg(jsonType(value));
        const QString text = value.toString();
        for (const QChar c : text) {
            // Checked before the character is narrowed to char, which drops the high byte: U+0130
            // would otherwise pass as '0'.
            const bool ascii = c.unicode() < 0x80;
            if (!ascii || !dialAllowed(format, index, static_cast<char>(c.unicode())))
                return QStringLiteral("'%1' is not allowed in %2")
                    .arg(c)
                    .arg(dialKind(format, index));
        }
        if (text.size() > kMaxDial)
            return QStringLiteral("longer than %1 characters").arg(kMaxDial);
        // Without a length byte, which buildImage adds. An empty text is allowed and stores an
        // entry of length 0.
        out = ElementValue{text.toLatin1(), false};
        return std::nullopt;
    }
    case Form::Text: {
        if (!value.isString())
            return QStringLiteral("must be a text, found %1").arg(jsonType(value));
        const QString text = value.toString();
        for (const QChar c : text) {
            // Tested character by character so that the message can name the one at fault. A zero
            // character is refused because smsText and exactText do not treat it as text.
            if (!Windows1250::encodeChar(c) || c.unicode() == 0)
                return QStringLiteral("'%1' cannot be stored in an SMS text (Windows-1250)").arg(c);
        }
        if (text.size() > kMaxText)
            return QStringLiteral("longer than %1 characters").arg(kMaxText);
        // Accents are still present here and are folded by putText during the build, so an
        // imported "é" is exported as "e" afterwards.
        out = ElementValue{Windows1250::encode(text), false};
        return std::nullopt;
    }
    }
    return QStringLiteral("unknown value");
}

} // namespace

// Checks the whole document before buildImage, the first write to out, so a failure leaves out as
// it was. The first problem found ends the import, and its message starts with the path of the
// field where there is one.
bool imageFromJson(const QByteArray& json, ParameterImage& out, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = QStringLiteral("not valid JSON: %1 at offset %2")
                    .arg(parseError.errorString())
                    .arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("the JSON must be an object with dataStructId and records");
        return false;
    }
    const QJsonObject root = document.object();
    // Unknown fields are errors, so a misspelt name is reported as such and not silently passed
    // over.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QStringLiteral("dataStructId") && it.key() != QStringLiteral("records")) {
            error = QStringLiteral("%1: unknown field (expected dataStructId and records)")
                        .arg(it.key());
            return false;
        }
    }
    const QJsonValue id = root.value(QStringLiteral("dataStructId"));
    if (id.isUndefined()) {
        error = QStringLiteral("dataStructId: missing");
        return false;
    }
    const QString expectedId = QString::fromLatin1(ParameterImage::dataStructId());
    // The text has to match exactly, including case. Unlike opening a parameter file, import
    // offers no way to accept another identity.
    if (!id.isString() || id.toString() != expectedId) {
        error = QStringLiteral("dataStructId: %1 is not this program's data version \"%2\"")
                    .arg(id.isString() ? u'"' + id.toString() + u'"' : jsonType(id), expectedId);
        return false;
    }
    const QJsonValue recordsValue = root.value(QStringLiteral("records"));
    if (!recordsValue.isObject()) {
        error = recordsValue.isUndefined() ? QStringLiteral("records: missing")
                                           : QStringLiteral("records: must be an object, found %1")
                                                 .arg(jsonType(recordsValue));
        return false;
    }
    const QJsonObject records = recordsValue.toObject();
    // Runs before the values are read, so a misspelt record is reported under the name the user
    // wrote and not as a missing one.
    for (auto it = records.begin(); it != records.end(); ++it) {
        bool known = false;
        for (const RecordShape& shape : kRecordCatalogue)
            known = known || it.key() == ascii(shape.name);
        if (!known) {
            error = QStringLiteral("records.%1: no such record").arg(it.key());
            return false;
        }
    }

    ImageValues values;
    for (std::size_t r = 0; r < kRecordCatalogue.size(); ++r) {
        const RecordShape& shape = kRecordCatalogue[r];
        const QString path = QStringLiteral("records.") + ascii(shape.name);
        const QJsonValue value = records.value(ascii(shape.name));
        // Each catalogue record is required; there are no default values to fall back on.
        if (value.isUndefined()) {
            error = path + QStringLiteral(": missing");
            return false;
        }
        QJsonArray elements;
        if (shape.count == 1) {
            // Wrapped in a list so that the loop below handles both cases. A one-element list
            // written by the user is not unwrapped: [5] for a number record is refused with "found
            // a list".
            elements.append(value);
        } else if (!value.isArray()) {
            error = path + QStringLiteral(": must be a list of %1 values, found %2")
                               .arg(shape.count)
                               .arg(jsonType(value));
            return false;
        } else {
            elements = value.toArray();
            if (elements.size() != shape.count) {
                error = path + QStringLiteral(": needs %1 values, found %2")
                                   .arg(shape.count)
                                   .arg(elements.size());
                return false;
            }
        }
        for (int i = 0; i < shape.count; ++i) {
            ElementValue element;
            if (const auto problem = parseElement(shape, kFormats[r], i, elements.at(i), element)) {
                // List positions count from 0, so "[2]" in the message is the third element.
                error = (shape.count == 1 ? path : path + QStringLiteral("[%1]").arg(i)) +
                        QStringLiteral(": ") + *problem;
                return false;
            }
            values[r].elements.push_back(std::move(element));
        }
    }
    out.buildImage(values);
    return true;
}

} // namespace zalvo

namespace zalvo {
namespace {

// The name has to match exactly, including case; an unknown one gives null, which both callers
// test for.
const RecordFormat* formatNamed(const QString& record) {
    for (const RecordFormat& format : kFormats) {
        if (record == QLatin1String(format.name))
            return &format;
    }
    return nullptr;
}

} // namespace

// The reverse of numberText. Accepts the whole wording or the part behind the dash, ignoring case:
// for ZONE_24H both "1 - 24-hour zone" and "24-hour zone" give 1. A bare "1" is not matched, and
// masks and other forms give nothing.
std::optional<int> numberNamed(const QString& record, const QString& word) {
    const RecordFormat* format = formatNamed(record);
    if (!format || format->form != Form::Number)
        return std::nullopt;
    // Trims the ends and reduces inner runs of white space to one blank, so that spacing does not
    // decide the match.
    const QString wanted = word.simplified();
    if (wanted.isEmpty())
        return std::nullopt;
    const auto named = [&](int value) {
        const QString shown = numberText(*format, value);
        // The first " - " separates number and wording; hyphens inside a word, as in "24-hour",
        // have no blanks around them and do not count.
        const qsizetype dash = shown.indexOf(QStringLiteral(" - "));
        return shown.compare(wanted, Qt::CaseInsensitive) == 0 ||
               (dash > 0 && shown.mid(dash + 3).compare(wanted, Qt::CaseInsensitive) == 0);
    };
    // Comes before the test for choices and flags, because plain numbers can have a special value
    // too: "no limit" gives 0 for ALARM_MAX.
    if (format->special >= 0 && named(format->special))
        return format->special;
    if (format->show != Show::Choice && format->show != Show::Flag)
        return std::nullopt;
    // Tries the range from min up and returns the first match, so two choices with the same
    // wording would both give the lower number.
    for (int value = format->min; value <= format->max; ++value) {
        if (named(value))
            return value;
    }
    return std::nullopt;
}

// An unknown record gives an empty text, just like a record without a unit.
QString numberUnit(const QString& record) {
    const RecordFormat* format = formatNamed(record);
    return format ? ascii(format->unit) : QString();
}

} // namespace zalvo
