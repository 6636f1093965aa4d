// The installer's views of a parameter image: the description and the JSON form.

#include "ImageFixtures.h"

#include <ParameterText.h>
#include <Windows1250.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace zalvo {
namespace {

using test::defaultImage;

// The result is -1 when the record is not in the chain. The callers add it to offsets without a
// check, so they need an image that still contains the record.
int dataOf(const ParameterImage& image, const char* name) {
    return image.findRecord(QString::fromLatin1(name));
}

// Bytes are written over the image without regard to record limits. The caller has to keep offset
// and length inside one record's data, or the next header is overwritten and the chain changes.
void setBytes(ParameterImage& image, int offset, const QByteArray& bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i)
        image[offset + static_cast<int>(i)] = static_cast<std::uint8_t>(bytes[i]);
}

// A phone entry is a length byte followed by up to 16 characters, zero filled to 17 bytes.
// leftJustified does not shorten, so a longer argument would give a longer entry and push the
// following ones out of place.
QByteArray phoneEntry(const QByteArray& digits) {
    return (char(digits.size()) + digits).leftJustified(17, '\0');
}

// The length goes through char, and for 160 characters it is stored as the byte 0xA0. The entry is
// then exactly full at 161 bytes with no zero fill.
QByteArray smsEntry(const QByteArray& text) {
    return (char(text.size()) + text).leftJustified(161, '\0');
}

// Every value at the edge of what the editor produces.
ParameterImage edgeImage() {
    // Only data bytes are replaced, never headers, so the chain and the acceptance check are
    // unaffected. Records not mentioned keep the values of the default image.
    ParameterImage image = defaultImage();
    setBytes(image, dataOf(image, "ZONE_SENSE_TIME"), QByteArray("\xFE\x00\xFE\x01", 4));
    // A Contact ID code takes three bytes with one hexadecimal digit in each, so these six bytes
    // are the codes FFF and ABC of the first two events.
    setBytes(image, dataOf(image, "EVENT_CTID"), QByteArray("\x0F\x0F\x0F\x0A\x0B\x0C", 6));
    // Each event has a two-byte word, high byte first. 0x001F sets all five report channels, the
    // largest value the JSON form takes as a number (31), and 0x0000 sets none.
    setBytes(image, dataOf(image, "EVENT_MATRIX"), QByteArray("\x00\x1F\x00\x00", 4));
    setBytes(image, dataOf(image, "EVENT_SMS"),
             smsEntry(QByteArray(160, 'x')) +
                 smsEntry(Windows1250::encode(QStringLiteral("\u0160\u010C \u00E4 # \u02D9"))));
    // The first number has exactly 16 characters. The characters # and * appear only in the first
    // four entries, the user numbers; the last two are monitoring station numbers, where the
    // import refuses both.
    setBytes(image, dataOf(image, "PHONE_NUMBERS"),
             phoneEntry("+*#0123456789*#9") + phoneEntry("") + phoneEntry("#") + phoneEntry("*") +
                 phoneEntry("0123456789012345") + phoneEntry("+"));
    setBytes(image, dataOf(image, "SMSFW_NUMBER2"), phoneEntry("+36209999999"));
    setBytes(image, dataOf(image, "CTID_ACCOUNT"), QByteArray("\x0F\x00\x0A\x09", 4));
    setBytes(image, dataOf(image, "INCALL_CLIP"), QByteArray("\x03\xFF\x02\x00", 4));
    // 0x0FFF is 4095, with all twelve relay bits set: bit 0 for the phone call and bits 1 to 11
    // for the events.
    setBytes(image, dataOf(image, "REL1_ACT"), QByteArray("\x0F\xFF", 2));
    image[dataOf(image, "REL2_TIME")] = 255;
    image[dataOf(image, "ALARMTIME")] = 25;
    image[dataOf(image, "TEST_TIME_H")] = 23;
    image[dataOf(image, "TEST_TIME_M")] = 59;
    image[dataOf(image, "ONOFF_MODE")] = 5;
    image[dataOf(image, "ALARM_MAX")] = 25;
    image[dataOf(image, "REL2_GSMERR")] = 1;
    return image;
}

// Stored bytes no editor produces; they must survive the JSON form all the same.
ParameterImage oddImage() {
    // As in edgeImage, the headers stay intact and the image remains valid. What is unusual are
    // the values: each one either falls outside its permitted range or would not come back the
    // same from a plain number or text.
    ParameterImage image = defaultImage();
    image[dataOf(image, "ZONE_DELAY_IN") + 1] = 255;
    image[dataOf(image, "ZONE_CIRCUIT") + 2] = 7;
    // Byte 4 is the middle digit of the second event's code. 0x10 is no single hexadecimal digit,
    // so three digits cannot express what is stored.
    image[dataOf(image, "EVENT_CTID") + 4] = 0x10;
    // The second event's word becomes 0x0110: the centre channel, 0x0010, plus 0x0100, a bit that
    // belongs to no channel.
    setBytes(image, dataOf(image, "EVENT_MATRIX") + 2, QByteArray("\x01\x10", 2));
    const int sms = dataOf(image, "EVENT_SMS");
    // Entries are 161 bytes apart, so sms + 161 is the length byte of the second text, and adding
    // 1 to an entry's start, as below, reaches its first character.
    image[sms + 161] = 200;           // event 2: length above 160
    image[sms + 2 * 161 + 1] = 0x81;  // event 3: a byte Windows-1250 leaves free
    image[sms + 3 * 161 + 1] = 0xC1;  // event 4: an unfolded accent
    image[sms + 4 * 161 + 150] = 'z'; // event 5: a byte after the text
    const int phones = dataOf(image, "PHONE_NUMBERS");
    image[phones + 17] = 20;                             // user 2: length above 16
    setBytes(image, phones + 4 * 17, phoneEntry("12#")); // a monitoring number with '#'
    setBytes(image, phones + 5 * 17, phoneEntry("1 2"));
    image[dataOf(image, "INCALL_CLIP") + 3] = 4;
    image[dataOf(image, "CENTRAL_MODE")] = 2;
    setBytes(image, dataOf(image, "REL2_ACT"), QByteArray("\xF0\x00", 2));
    image[dataOf(image, "REL1_BEEP")] = 2;
    image[dataOf(image, "ALARMTIME")] = 0;
    image[dataOf(image, "TEST_TIME_M")] = 60;
    return image;
}

// The image goes through serialised bytes rather than a QJsonObject, so the round-trip tests also
// cover writing and parsing the text, including its UTF-8 characters.
QByteArray exportBytes(const ParameterImage& image) {
    return imageToJson(image).toJson(QJsonDocument::Indented);
}

// The expected strings are compared with complete lines, because QStringList::contains matches
// whole elements. A change in spacing, unit or wording therefore fails here. Records with several
// elements get one line per element, and the two test time records share one line.
TEST(DescribeImage, NamesEveryRecordWithMeaningAndUnit) {
    const QString text = describeImage(defaultImage());
    for (const RecordShape& shape : kRecordCatalogue)
        EXPECT_TRUE(text.contains(QString::fromLatin1(shape.name))) << shape.name;
    const QStringList lines = text.split(u'\n');
    // The relay line for REL2_ACT can be followed from its value 0x55, which has bits 0, 2, 4 and
    // 6 set: bit 0 is the phone call and bit n is event n, hence events 02, 04 and 06.
    const QString expected[] = {
        QStringLiteral("DataStructId: KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.10 (this program's "
                       "data version)"),
        QStringLiteral("Image check: valid, the record chain ends at offset 2623 (block 40)"),
        QStringLiteral("ZONE_CIRCUIT     zone 3: 1 - normally closed, alarms when the loop is "
                       "broken (loop type)"),
        QStringLiteral("ZONE_SENSE_TIME  zone 4: 10 sec/10 (zone sensitivity)"),
        QStringLiteral("ZONE_DELAY_IN    zone 1: 30 s (entry delay)"),
        QStringLiteral("ZONE_24H         zone 4: 1 - 24-hour zone (zone kind)"),
        QStringLiteral("EVENT_CTID       event 01 Z1 alarm: 130 (Contact ID event code)"),
        QStringLiteral("EVENT_CTID       event 11 test report: 602 (Contact ID event code)"),
        QStringLiteral("EVENT_MATRIX     event 01 Z1 alarm: S1 centre (report channels)"),
        QStringLiteral("EVENT_SMS        event 09 arming: \"Elesites\" (SMS text)"),
        QStringLiteral("PHONE_NUMBERS    user 1: +36301234567"),
        QStringLiteral("PHONE_NUMBERS    user 2: (none)"),
        QStringLiteral("PHONE_NUMBERS    monitoring station 2: +3612345679"),
        QStringLiteral("CTID_ACCOUNT:     1234 (Contact ID account number)"),
        QStringLiteral("INCALL_CLIP      user 1: 1 - password may be omitted (what a call from "
                       "this number does)"),
        QStringLiteral("REL1_ACT:         phone call (relay events that switch relay 1 on)"),
        QStringLiteral("REL2_ACT:         phone call, event 02 Z1 restore, event 04 Z2 restore, "
                       "event 06 Z3 restore (relay events that switch relay 2 on)"),
        QStringLiteral("REL2_TIME:        255 - bistable, switched off only by phone (longest "
                       "on-time of relay 2)"),
        QStringLiteral("REL1_BEEP:        1 - yes (relay 1 gives a short signal at arming and "
                       "disarming)"),
        QStringLiteral("ALARMTIME:        5 min (longest alarm time)"),
        QStringLiteral("TEST_TIME_H, TEST_TIME_M: 12:00 (time of day of the test report)"),
        QStringLiteral("ONOFF_MODE:       0 - always armed (arming and disarming method)"),
        QStringLiteral("ALARM_MAX:        3 alarms (largest number of alarms reported from one "
                       "zone)"),
    };
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << text.toStdString();
}

TEST(DescribeImage, RelayEventsTimesAndChoices) {
    ParameterImage image = defaultImage();
    // The bytes 0x02 0x01 form the word 0x0201, with bits 0 and 9 set, which reads as the phone
    // call and event 09.
    setBytes(image, dataOf(image, "REL1_ACT"), QByteArray("\x02\x01", 2));
    image[dataOf(image, "TEST_TIME_H")] = 7;
    image[dataOf(image, "TEST_TIME_M")] = 5;
    image[dataOf(image, "ONOFF_MODE")] = 1;
    image[dataOf(image, "ALARM_MAX")] = 0;
    image[dataOf(image, "INCALL_CLIP") + 1] = 255;
    setBytes(image, dataOf(image, "EVENT_MATRIX"), QByteArray("\x00\x00", 2));
    const QString text = describeImage(image);
    // These are beginnings of lines, searched as substrings and cut after the opening bracket, so
    // the explanations inside the brackets are not tied down here. The times show that hour and
    // minute are filled to two digits: 7 and 5 give 07:05.
    for (const char* line : {
             "REL1_ACT:         phone call, event 09 arming (",
             "TEST_TIME_H, TEST_TIME_M: 07:05 (",
             "ONOFF_MODE:       1 - switch: IN4 short = arm, IN4 open = disarm (",
             "ALARM_MAX:        0 - no limit (",
             "INCALL_CLIP      user 2: 255 - no selection (",
             "EVENT_MATRIX     event 01 Z1 alarm: none (",
         })
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
}

TEST(DescribeImage, ForeignAndDamagedImagesSaySo) {
    ParameterImage image = defaultImage();
    image[41] = '1';
    // The data offset minus the 19 header bytes is the first byte of the record's name. Zero there
    // ends the chain, so this record and the three behind it count as missing while those before
    // it are still described.
    image[dataOf(image, "ONOFF_MODE") - 19] = 0; // the chain ends before ONOFF_MODE
    const QString text = describeImage(image);
    EXPECT_TRUE(text.contains(QStringLiteral("PGMv1.11 (differs from this program's")));
    EXPECT_TRUE(text.contains(QStringLiteral("Image check: NOT valid")));
    // The spaces are worked out from the name so that values line up: name, colon, fill and one
    // space always make 18 characters. ONOFF_MODE has 10 characters and gets 6 fill spaces plus
    // the one before the message.
    for (const char* name : {"ONOFF_MODE", "NOARM_IF_ACTIVE", "ALARM_MAX", "REL2_GSMERR"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(name) + QStringLiteral(":") +
                                  QString(16 - static_cast<int>(strlen(name)), u' ') +
                                  QStringLiteral(" missing from the image")))
            << name;
    EXPECT_TRUE(text.contains(QStringLiteral("ALARMTIME:        5 min")));

    // Out-of-range values are shown as stored, with what the editor makes of them.
    const QString odd = describeImage(oddImage());
    // Each part belongs to one change made in oddImage. For the code stored as 01 10 00 the text
    // shows the digits 1, 0 and 0 next to the raw bytes, so the reader sees both what it is taken
    // for and what is stored.
    for (const char* part : {
             "ZONE_DELAY_IN    zone 2: 255 s [outside 0..254]",
             "EVENT_SMS        event 02 Z1 restore: unreadable (length byte 200 is above 160)",
             "PHONE_NUMBERS    user 2: unreadable (length byte 20 is above 16)",
             "PHONE_NUMBERS    monitoring station 1: 12# (the editor drops: #)",
             "EVENT_CTID       event 02 Z1 restore: 100 (stored 01 10 00",
             "EVENT_MATRIX     event 02 Z1 restore: centre + unused bits 0x0100",
             "CENTRAL_MODE:     2 - not one of the choices",
         })
        EXPECT_TRUE(odd.contains(QString::fromLatin1(part))) << part << "\n" << odd.toStdString();

    // Whatever the bytes, describing never fails.
    ParameterImage garbage;
    for (int i = 0; i < ParameterImage::kBuffer; ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EXPECT_FALSE(describeImage(garbage).isEmpty());
    // With A in each byte from 64 on, the first header reads as 65 elements of 0x4141 = 16705
    // bytes. The walk would leave the buffer at once, and the description has to report a broken
    // chain instead of following it.
    ParameterImage names;
    for (int i = 64; i < ParameterImage::kBuffer; ++i)
        names[i] = 'A';
    EXPECT_TRUE(describeImage(names).contains(QStringLiteral("the record chain is broken")));
}

// Records with several elements become lists and records with one element become a bare value.
// Codes and the account number are texts, because they hold hexadecimal digits; bit words are
// plain numbers, so EVENT_MATRIX 0x0011 appears as 17 and REL2_ACT 0x55 as 85. An empty phone
// number is an empty text, not null.
TEST(ImageJson, ShapeOfTheDefaultImage) {
    const QJsonObject root = imageToJson(defaultImage()).object();
    EXPECT_EQ(root.value(QStringLiteral("dataStructId")).toString(),
              QStringLiteral("KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.10"));
    const QJsonObject records = root.value(QStringLiteral("records")).toObject();
    EXPECT_EQ(records.size(), static_cast<qsizetype>(kRecordCatalogue.size()));
    EXPECT_EQ(records.value(QStringLiteral("ZONE_CIRCUIT")), (QJsonArray{0, 0, 1, 1}));
    EXPECT_EQ(records.value(QStringLiteral("EVENT_CTID")).toArray().at(8),
              QJsonValue(QStringLiteral("401")));
    EXPECT_EQ(records.value(QStringLiteral("EVENT_MATRIX")).toArray().at(0), QJsonValue(17));
    EXPECT_EQ(records.value(QStringLiteral("EVENT_SMS")).toArray().at(0),
              QJsonValue(QStringLiteral("Z1 riasztas")));
    EXPECT_EQ(records.value(QStringLiteral("PHONE_NUMBERS")).toArray().at(4),
              QJsonValue(QStringLiteral("+3612345678")));
    EXPECT_EQ(records.value(QStringLiteral("SMSFW_NUMBER1")), QJsonValue(QString()));
    EXPECT_EQ(records.value(QStringLiteral("CTID_ACCOUNT")), QJsonValue(QStringLiteral("1234")));
    EXPECT_EQ(records.value(QStringLiteral("REL2_ACT")), QJsonValue(0x55));
    EXPECT_EQ(records.value(QStringLiteral("REL2_TIME")), QJsonValue(255));
    EXPECT_EQ(records.value(QStringLiteral("ALARMTIME")), QJsonValue(5));
}

// The import rebuilds the image from the catalogue, so headers and filler are produced anew and
// only the element values travel through the JSON. Exact equality therefore holds for images with
// the standard layout.
TEST(ImageJson, RoundTripIsExact) {
    ParameterImage startUp;
    test::buildLikeEditor(startUp);
    const struct {
        const char* what;
        ParameterImage image;
    } cases[] = {
        {"emulator default", defaultImage()},
        {"editor start-up", startUp},
        {"edge values", edgeImage()},
        {"values no editor writes", oddImage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked first, so that a mistake in the fixtures shows up as such and is not taken for
        // an error in the export or import.
        ASSERT_TRUE(c.image.validateImage());
        ParameterImage back;
        QString error;
        ASSERT_TRUE(imageFromJson(exportBytes(c.image), back, error)) << error.toStdString();
        EXPECT_EQ(back.image(), c.image.image());
        EXPECT_TRUE(back.validateImage());
    }
}

// The export may use a readable number or text only if importing it gives back the very same
// bytes; otherwise it writes an object with the raw bytes in hexadecimal. The choice is made for
// each element, so 255 in ZONE_DELAY_IN[1] becomes ff in hex while its neighbour remains the
// number 30.
TEST(ImageJson, ElementsWithoutAnExactValueUseTheHexForm) {
    const QJsonObject records =
        imageToJson(oddImage()).object().value(QStringLiteral("records")).toObject();
    // Records with one element are not lists, so for them the index is ignored and the value
    // itself is returned. That is why they are listed with index 0 below.
    auto element = [&](const char* name, int i) {
        const QJsonValue value = records.value(QString::fromLatin1(name));
        return value.isArray() ? value.toArray().at(i) : value;
    };
    auto isHex = [](const QJsonValue& value) {
        return value.isObject() && value.toObject().value(QStringLiteral("hex")).isString();
    };
    EXPECT_EQ(element("ZONE_DELAY_IN", 1), QJsonValue(QJsonObject{{"hex", "ff"}}));
    EXPECT_EQ(element("ZONE_DELAY_IN", 0), QJsonValue(30));
    // The three text cases fail for different reasons: entry 1 has a length above 160, entry 3
    // holds an accented letter that the import would fold to A, and entry 4 has a nonzero byte
    // after its text that a text value could not carry. Phone entries 4 and 5 hold characters the
    // import refuses.
    for (const auto& [name, index] :
         std::initializer_list<std::pair<const char*, int>>{{"ZONE_CIRCUIT", 2},
                                                            {"EVENT_CTID", 1},
                                                            {"EVENT_MATRIX", 1},
                                                            {"EVENT_SMS", 1},
                                                            {"EVENT_SMS", 3},
                                                            {"EVENT_SMS", 4},
                                                            {"PHONE_NUMBERS", 1},
                                                            {"PHONE_NUMBERS", 4},
                                                            {"PHONE_NUMBERS", 5},
                                                            {"INCALL_CLIP", 3},
                                                            {"CENTRAL_MODE", 0},
                                                            {"REL2_ACT", 0},
                                                            {"REL1_BEEP", 0},
                                                            {"ALARMTIME", 0},
                                                            {"TEST_TIME_M", 0}})
        EXPECT_TRUE(isHex(element(name, index))) << name << "[" << index << "]";
    EXPECT_EQ(element("EVENT_SMS", 0), QJsonValue(QStringLiteral("Z1 riasztas")));
    // A byte the code page leaves free has a character of its own (a C1 control), so the
    // text form holds it exactly.
    EXPECT_TRUE(element("EVENT_SMS", 2).toString().contains(QChar(0x81)));
    EXPECT_EQ(element("PHONE_NUMBERS", 0), QJsonValue(QStringLiteral("+36301234567")));
}

TEST(ImageJson, RoundTripIsExactForAnyStoredBytes) {
    // Every data byte of every record random: the layout stays the catalogue's.
    std::mt19937 random(20240611);
    const ParameterImage base = defaultImage();
    for (int round = 0; round < 60; ++round) {
        ParameterImage image = base;
        for (const RecordShape& shape : kRecordCatalogue) {
            // The search goes through the image being changed. This works because only data bytes
            // are randomised and shape.size() covers the whole record, so the headers the search
            // depends on stay intact.
            const int data = image.findRecord(QString::fromLatin1(shape.name));
            for (int b = 0; b < shape.size(); ++b) {
                // Small values half of the time, so that readable forms appear as well.
                const auto value = random() % 2 ? random() % 256 : random() % 20;
                image[data + b] = static_cast<std::uint8_t>(value);
            }
        }
        ParameterImage back;
        QString error;
        // ASSERT ends the test at the first failing round. A rejected import leaves nothing useful
        // to compare, and the error text names the element whose exported form was not accepted.
        ASSERT_TRUE(imageFromJson(exportBytes(image), back, error))
            << round << ": " << error.toStdString();
        ASSERT_EQ(back.image(), image.image()) << round;
    }
}

TEST(ImageJson, ImportedTextsAreStoredAccentFolded) {
    // QJsonObject::value returns a copy, so a change deep in the document has to be written back
    // level by level: the list into the records, then the records into the root. Leaving out one
    // step would import the unchanged default.
    QJsonObject root = imageToJson(defaultImage()).object();
    QJsonObject records = root.value(QStringLiteral("records")).toObject();
    QJsonArray texts = records.value(QStringLiteral("EVENT_SMS")).toArray();
    texts[0] = QStringLiteral("\u00C1rv\u00EDzt\u0171r\u0151 # \u0160");
    records[QStringLiteral("EVENT_SMS")] = texts;
    root[QStringLiteral("records")] = records;
    ParameterImage image;
    QString error;
    ASSERT_TRUE(imageFromJson(QJsonDocument(root).toJson(), image, error)) << error.toStdString();
    const int entry = image.findRecord(QStringLiteral("EVENT_SMS"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.data() + entry), 15),
              QByteArray("\x0D"
                         "Arvizturo # \x8A\0\0",
                         15));
    // Exporting again gives the folded text, not the one that was imported. Folding is lossy on
    // the first import, but after it the stored text is stable and can be exported as plain text.
    EXPECT_EQ(imageToJson(image)
                  .object()
                  .value(QStringLiteral("records"))
                  .toObject()
                  .value(QStringLiteral("EVENT_SMS"))
                  .toArray()
                  .at(0),
              QJsonValue(QStringLiteral("Arvizturo # \u0160")));
}

// Accepted limits are the counterpart of the refusals in ErrorsNameTheField, so a range shifted by
// one fails in one of the two tests. Among them are 4095, the highest value of twelve bits, a
// phone number of exactly 16 characters, and 255 in INCALL_CLIP, which is valid although the
// ordinary range ends at 3.
TEST(ImageJson, ValuesAtTheEdgesOfTheirRangesAreAccepted) {
    using Edit = std::function<void(QJsonObject&)>;
    auto set = [](const char* name, QJsonValue value) -> Edit {
        // The closure is stored and called after set has returned, so it has to hold copies of the
        // name pointer and the value; references to the parameters would dangle.
        return [=](QJsonObject& records) { records[QString::fromLatin1(name)] = value; };
    };
    const Edit edits[] = {
        set("INCALL_CLIP", QJsonArray{255, 3, 0, 1}),
        set("TEST_TIME_M", 59),
        set("TEST_TIME_H", 23),
        set("REL1_TIME", 255),
        set("ALARM_MAX", 0),
        set("ALARMTIME", 25),
        set("REL1_ACT", 4095),
        set("CTID_ACCOUNT", QStringLiteral("aBcF")),
        set("ONOFF_MODE", 5),
        set("SMSFW_NUMBER2", QStringLiteral("+012345678901234")),
    };
    for (const Edit& edit : edits) {
        // Each edit starts from a fresh export, so a value is judged on its own and cannot be
        // hidden by an earlier one.
        QJsonObject root = imageToJson(defaultImage()).object();
        QJsonObject records = root.value(QStringLiteral("records")).toObject();
        edit(records);
        root[QStringLiteral("records")] = records;
        ParameterImage image;
        QString error;
        EXPECT_TRUE(imageFromJson(QJsonDocument(root).toJson(), image, error))
            << error.toStdString();
        EXPECT_TRUE(image.validateImage());
    }
}

// An error begins with the path of the offending field, such as records.ZONE_DELAY_IN[2], followed
// by the reason. Indexes count from 0 as in JSON, whereas the description counts zones, users and
// events from 1. Each case breaks one thing in an otherwise valid document, so the message can
// only come from that change.
TEST(ImageJson, ErrorsNameTheField) {
    using Edit = std::function<void(QJsonObject & root)>;
    // This wraps a change to the records object into an edit of the whole root, taking the copy
    // out and putting it back. Edits of top-level fields are written directly on the root instead.
    auto editRecords = [](std::function<void(QJsonObject&)> change) -> Edit {
        return [=](QJsonObject& root) {
            QJsonObject records = root.value(QStringLiteral("records")).toObject();
            change(records);
            root[QStringLiteral("records")] = records;
        };
    };
    auto set = [&](const char* name, QJsonValue value) {
        return editRecords(
            [=](QJsonObject& records) { records[QString::fromLatin1(name)] = value; });
    };
    // Only one element of the list is replaced, so its length stays right and the message must
    // name the index. A wrong list length is tested separately through set.
    auto setAt = [&](const char* name, int index, QJsonValue value) {
        return editRecords([=](QJsonObject& records) {
            QJsonArray list = records.value(QString::fromLatin1(name)).toArray();
            list[index] = value;
            records[QString::fromLatin1(name)] = list;
        });
    };
    struct Case {
        Edit edit;
        QString message;
    };
    // The cases come in groups: number ranges, wrong JSON types, hexadecimal texts, phone
    // characters, SMS texts, the hex form, list lengths, then missing or unknown fields. Types are
    // not converted, so true is refused for ZONE_24H and the text 5 for ALARMTIME. Several limits
    // follow from bits: 4096 would need a thirteenth relay bit and 32 a sixth channel bit.
    const Case cases[] = {
        {setAt("ZONE_DELAY_IN", 2, 300),
         QStringLiteral("records.ZONE_DELAY_IN[2]: 300 is outside 0..254")},
        {setAt("ZONE_SENSE_TIME", 0, -1),
         QStringLiteral("records.ZONE_SENSE_TIME[0]: -1 is outside 0..254")},
        {setAt("ZONE_CIRCUIT", 1, 2), QStringLiteral("records.ZONE_CIRCUIT[1]: 2 is outside 0..1")},
        {setAt("ZONE_24H", 3, true),
         QStringLiteral("records.ZONE_24H[3]: must be a number, found true/false")},
        {set("ALARMTIME", 4), QStringLiteral("records.ALARMTIME: 4 is outside 5..25")},
        {set("ALARMTIME", 26), QStringLiteral("records.ALARMTIME: 26 is outside 5..25")},
        {set("ALARMTIME", 5.5), QStringLiteral("records.ALARMTIME: 5.5 is not a whole number")},
        {set("ALARMTIME", QStringLiteral("5")),
         QStringLiteral("records.ALARMTIME: must be a number, found a text")},
        {set("ALARMTIME", QJsonValue()),
         QStringLiteral("records.ALARMTIME: must be a number, found null")},
        {set("ALARMTIME", QJsonArray{5}),
         QStringLiteral("records.ALARMTIME: must be a number, found a list")},
        {set("TEST_TIME_H", 24), QStringLiteral("records.TEST_TIME_H: 24 is outside 0..23")},
        {set("TEST_TIME_M", 60), QStringLiteral("records.TEST_TIME_M: 60 is outside 0..59")},
        {set("ONOFF_MODE", 6), QStringLiteral("records.ONOFF_MODE: 6 is outside 0..5")},
        {set("ALARM_MAX", 26), QStringLiteral("records.ALARM_MAX: 26 is outside 0..25")},
        {set("CENTRAL_MODE", 2), QStringLiteral("records.CENTRAL_MODE: 2 is outside 0..1")},
        {set("REL1_BEEP", 2), QStringLiteral("records.REL1_BEEP: 2 is outside 0..1")},
        {set("REL1_ACT", 4096), QStringLiteral("records.REL1_ACT: 4096 is outside 0..4095")},
        {set("REL2_TIME", 256), QStringLiteral("records.REL2_TIME: 256 is outside 0..255")},
        {set("TESTHOURS", 1e12), QStringLiteral("records.TESTHOURS: 1e+12 is outside 0..255")},
        {setAt("INCALL_CLIP", 0, 4),
         QStringLiteral("records.INCALL_CLIP[0]: 4 is outside 0..3 (or 255 for no selection)")},
        {setAt("EVENT_MATRIX", 10, 32),
         QStringLiteral("records.EVENT_MATRIX[10]: 32 is outside 0..31")},
        {setAt("EVENT_CTID", 0, QStringLiteral("13")),
         QStringLiteral("records.EVENT_CTID[0]: '13' must be 3 hexadecimal digits")},
        {setAt("EVENT_CTID", 1, QStringLiteral("1G0")),
         QStringLiteral("records.EVENT_CTID[1]: '1G0' must be 3 hexadecimal digits")},
        {setAt("EVENT_CTID", 2, 130),
         QStringLiteral(
             "records.EVENT_CTID[2]: must be a text of 3 hexadecimal digits, found a number")},
        {set("CTID_ACCOUNT", QStringLiteral("12345")),
         QStringLiteral("records.CTID_ACCOUNT: '12345' must be 4 hexadecimal digits")},
        {setAt("PHONE_NUMBERS", 4, QStringLiteral("+36#1")),
         QStringLiteral(
             "records.PHONE_NUMBERS[4]: '#' is not allowed in a monitoring station number")},
        {setAt("PHONE_NUMBERS", 5, QStringLiteral("*")),
         QStringLiteral(
             "records.PHONE_NUMBERS[5]: '*' is not allowed in a monitoring station number")},
        {setAt("PHONE_NUMBERS", 0, QStringLiteral("06 30")),
         QStringLiteral("records.PHONE_NUMBERS[0]: ' ' is not allowed in a user phone number")},
        {setAt("PHONE_NUMBERS", 1, QStringLiteral("12345678901234567")),
         QStringLiteral("records.PHONE_NUMBERS[1]: longer than 16 characters")},
        {set("SMSFW_NUMBER1", QStringLiteral("#1")),
         QStringLiteral("records.SMSFW_NUMBER1: '#' is not allowed in an SMS forwarding number")},
        {setAt("EVENT_SMS", 0, QString(161, u'a')),
         QStringLiteral("records.EVENT_SMS[0]: longer than 160 characters")},
        {setAt("EVENT_SMS", 1, QStringLiteral("\u03A9")),
         QStringLiteral(
             "records.EVENT_SMS[1]: '\u03A9' cannot be stored in an SMS text (Windows-1250)")},
        {setAt("EVENT_SMS", 2, 7),
         QStringLiteral("records.EVENT_SMS[2]: must be a text, found a number")},
        {setAt("PHONE_NUMBERS", 0, QJsonObject{{"hex", "00"}}),
         QStringLiteral(
             "records.PHONE_NUMBERS[0]: the hex form needs 17 bytes (34 hexadecimal digits)")},
        {set("ALARMTIME", QJsonObject{{"hex", "zz"}}),
         QStringLiteral("records.ALARMTIME: the hex form needs 1 bytes (2 hexadecimal digits)")},
        {set("ALARMTIME", QJsonObject{{"hex", "05"}, {"x", 1}}),
         QStringLiteral("records.ALARMTIME: an object must be {\"hex\": \"...\"}")},
        {set("ZONE_CIRCUIT", QJsonArray{0, 0, 0}),
         QStringLiteral("records.ZONE_CIRCUIT: needs 4 values, found 3")},
        {set("ZONE_CIRCUIT", 0),
         QStringLiteral("records.ZONE_CIRCUIT: must be a list of 4 values, found a number")},
        {editRecords([](QJsonObject& r) { r.remove(QStringLiteral("REL2_GSMERR")); }),
         QStringLiteral("records.REL2_GSMERR: missing")},
        {set("ZONE_DELAY_IM", 1), QStringLiteral("records.ZONE_DELAY_IM: no such record")},
        {[](QJsonObject& root) { root.remove(QStringLiteral("dataStructId")); },
         QStringLiteral("dataStructId: missing")},
        {[](QJsonObject& root) {
             // This is a true beginning of the identity and still refused, so the comparison must
             // cover the whole text including the data version at its end.
             root[QStringLiteral("dataStructId")] = QStringLiteral("KEBO,64,31,Zalvo3 GPRS");
         },
         QStringLiteral("dataStructId: \"KEBO,64,31,Zalvo3 GPRS\" is not this program's data "
                        "version")},
        {[](QJsonObject& root) { root[QStringLiteral("dataStructId")] = 1; },
         QStringLiteral("dataStructId: a number is not")},
        {[](QJsonObject& root) { root[QStringLiteral("extra")] = 1; },
         QStringLiteral("extra: unknown field")},
        {[](QJsonObject& root) { root.remove(QStringLiteral("records")); },
         QStringLiteral("records: missing")},
        {[](QJsonObject& root) { root[QStringLiteral("records")] = QJsonArray(); },
         QStringLiteral("records: must be an object, found a list")},
    };
    for (const Case& c : cases) {
        QJsonObject root = imageToJson(defaultImage()).object();
        c.edit(root);
        ParameterImage out;
        out[100] = 0x5A; // untouched on failure
        // The import reports failure through its return value and puts the reason in this string;
        // the image parameter is an output that a failed call must leave alone.
        QString error;
        EXPECT_FALSE(imageFromJson(QJsonDocument(root).toJson(), out, error))
            << c.message.toStdString();
        // Only the beginning is compared, so a message may go on with more detail, as the one for
        // a numeric dataStructId does after the words given in the table.
        EXPECT_TRUE(error.startsWith(c.message))
            << "got: " << error.toStdString() << "\nwanted: " << c.message.toStdString();
        // Byte 100 and the write position together show that nothing was begun in the caller's
        // image. An import that built directly into it would move the position away from 0 even if
        // it failed on the last record, so the values have to be complete before the image is
        // touched.
        EXPECT_EQ(out.at(100), 0x5A);
        EXPECT_EQ(out.writePosition(), 0);
    }
}

// The input is refused in stages, and the message tells which one failed: parsing, then the check
// that the top level is an object, then the fields. The list [1, 2] parses and fails the second
// stage, while a bare text is already refused by the parser. The last case has a correct identity
// and so gets as far as the missing records.
TEST(ImageJson, MalformedDocumentsAreRefusedWithoutCrashing) {
    struct Case {
        QByteArray json;
        QString message;
    };
    const Case cases[] = {
        {"", QStringLiteral("not valid JSON")},
        {"{", QStringLiteral("not valid JSON")},
        {"[1, 2]", QStringLiteral("the JSON must be an object")},
        {"\"text\"", QStringLiteral("not valid JSON")},
        {"{\"dataStructId\": \"KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.10\"}",
         QStringLiteral("records: missing")},
    };
    for (const Case& c : cases) {
        ParameterImage out;
        QString error;
        EXPECT_FALSE(imageFromJson(c.json, out, error)) << c.json.constData();
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        // The message has to stay on one line, including when it passes on a reason from the JSON
        // parser.
        EXPECT_FALSE(error.contains(u'\n'));
    }
    // Every cut of a real export is refused (or, at its full length, accepted).
    const QByteArray full = exportBytes(defaultImage());
    // The cuts begin with the empty input and fall 13 bytes apart, so they land at varying points:
    // inside names, texts and numbers as well as between them.
    for (qsizetype n = 0; n < full.size(); n += 13) {
        ParameterImage out;
        QString error;
        EXPECT_FALSE(imageFromJson(full.left(n), out, error)) << n;
    }
}

} // namespace
} // namespace zalvo
