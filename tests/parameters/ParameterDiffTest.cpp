// Differences of two parameter images by record and element, in the installer's words.

#include "ImageFixtures.h"

#include <ParameterDiff.h>

#include <gtest/gtest.h>

#include <ostream>

namespace zalvo {

// GoogleTest finds this printer through the namespace of its argument, so it stands in zalvo and
// not in the unnamed namespace below. With it a failed comparison shows the row's texts.
void PrintTo(const ParameterDifference& d, std::ostream* os) {
    *os << '{' << d.parameter.toStdString() << " / " << d.element.toStdString() << ": "
        << d.valueA.toStdString() << " | " << d.valueB.toStdString() << " ("
        << d.meaning.toStdString() << ")}";
}

namespace {

using test::defaultImage;

// The offset counts from the first data byte of the record, not from its header. A failed ASSERT
// leaves only this helper: the calling test goes on with the image unchanged, but is still marked
// as failed.
void setRecordBytes(ParameterImage& image, const char* record, int offset,
                    const QByteArray& bytes) {
    const int data = image.findRecord(QString::fromLatin1(record));
    ASSERT_GE(data, 0) << record;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        image[data + offset + static_cast<int>(i)] = static_cast<std::uint8_t>(bytes[i]);
}

// Lays a number out as a 17-byte element: length byte, digits, zeros. "+3611111" becomes 8, its
// eight characters and eight zeros; an empty number becomes 17 zeros. More than 16 digits would
// not be cut off, so keep to that limit.
QByteArray phoneEntry(const QByteArray& digits) {
    return (char(digits.size()) + digits).leftJustified(17, '\0');
}

// The same layout with 161 bytes, so a text may have up to 160. "Riasztas Z2" gives the length
// byte 11, the text and 149 zeros.
QByteArray smsEntry(const QByteArray& text) {
    return (char(text.size()) + text).leftJustified(161, '\0');
}

// One element set to one value in image A and another in image B.
struct ElementCase {
    // Only for failure messages; the test's name is made from the record.
    const char* kind;
    const char* record;
    // Element index times element size: the third SMS text starts at 2 * 161 = 322, the fifth
    // phone number at 4 * 17 = 68.
    int offset; // of the element's bytes within the record's data
    QByteArray bytesA;
    QByteArray bytesB;
    ParameterDifference expected;
};

class OneElementDiffers : public ::testing::TestWithParam<ElementCase> {};

// Both images start out equal and both get the element written, so the expected texts do not
// depend on the factory value, and a second row would mean that a neighbouring byte was reported
// too.
TEST_P(OneElementDiffers, IsTheOneRowWithBothValuesInWords) {
    const ElementCase& c = GetParam();
    ParameterImage a = defaultImage();
    ParameterImage b = defaultImage();
    setRecordBytes(a, c.record, c.offset, c.bytesA);
    setRecordBytes(b, c.record, c.offset, c.bytesB);
    const auto differences = diffImages(a, b);
    ASSERT_EQ(differences.size(), 1u) << c.kind;
    EXPECT_EQ(differences.front(), c.expected) << c.kind;
}

const QString kNone = QStringLiteral("(none)");

// Words are stored high byte first: 00 03 is 0x0003, bits 0 and 1, hence the phone call and event
// 01; 00 11 has bits 0 and 4, hence S1 and the centre. Account digits take one byte each, so 0A 0B
// 00 01 reads AB01. Byte strings that contain zeros need their explicit length, since a plain
// literal would end at the first one.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfRecord, OneElementDiffers,
    ::testing::Values(
        ElementCase{"byte with unit, zone element",
                    "ZONE_DELAY_IN",
                    1,
                    QByteArray(1, 30),
                    QByteArray(1, 99),
                    {QStringLiteral("ZONE_DELAY_IN"), QStringLiteral("zone 2"),
                     QStringLiteral("30 s"), QStringLiteral("99 s"),
                     QStringLiteral("entry delay")}},
        ElementCase{"flag",
                    "REL1_BEEP",
                    0,
                    QByteArray(1, 0),
                    QByteArray(1, 1),
                    {QStringLiteral("REL1_BEEP"),
                     {},
                     QStringLiteral("0 - no"),
                     QStringLiteral("1 - yes"),
                     QStringLiteral("relay 1 gives a short signal at arming and disarming")}},
        ElementCase{"word (relay event mask)",
                    "REL1_ACT",
                    0,
                    QByteArray(2, 0),
                    QByteArray("\x00\x03", 2),
                    {QStringLiteral("REL1_ACT"),
                     {},
                     QStringLiteral("none"),
                     QStringLiteral("phone call, event 01 Z1 alarm"),
                     QStringLiteral("relay events that switch relay 1 on")}},
        ElementCase{"choice with a special value, user element",
                    "INCALL_CLIP",
                    3,
                    QByteArray(1, 1),
                    QByteArray(1, '\xFF'),
                    {QStringLiteral("INCALL_CLIP"), QStringLiteral("user 4"),
                     QStringLiteral("1 - password may be omitted"),
                     QStringLiteral("255 - no selection"),
                     QStringLiteral("what a call from this number does")}},
        ElementCase{"text, event element",
                    "EVENT_SMS",
                    2 * 161,
                    smsEntry(""),
                    smsEntry("Riasztas Z2"),
                    {QStringLiteral("EVENT_SMS"), QStringLiteral("event 03 Z2 alarm"), kNone,
                     QStringLiteral("\"Riasztas Z2\""), QStringLiteral("SMS text")}},
        ElementCase{"phone number, monitoring station element",
                    "PHONE_NUMBERS",
                    4 * 17,
                    phoneEntry("+3611111"),
                    phoneEntry(""),
                    {QStringLiteral("PHONE_NUMBERS"),
                     QStringLiteral("monitoring station 1"),
                     QStringLiteral("+3611111"),
                     kNone,
                     {}}},
        ElementCase{"hexadecimal digits",
                    "CTID_ACCOUNT",
                    0,
                    QByteArray("\x01\x02\x03\x04", 4),
                    QByteArray("\x0A\x0B\x00\x01", 4),
                    {QStringLiteral("CTID_ACCOUNT"),
                     {},
                     QStringLiteral("1234"),
                     QStringLiteral("AB01"),
                     QStringLiteral("Contact ID account number")}},
        ElementCase{"channel mask, last element of a multi-element record",
                    "EVENT_MATRIX",
                    10 * 2,
                    QByteArray(2, 0),
                    QByteArray("\x00\x11", 2),
                    {QStringLiteral("EVENT_MATRIX"), QStringLiteral("event 11 test report"),
                     QStringLiteral("none"), QStringLiteral("S1 centre"),
                     QStringLiteral("report channels")}}),
    [](const ::testing::TestParamInfo<ElementCase>& param) {
        // Test names may not hold arbitrary characters, so REL1_BEEP becomes REL1BEEP. They must
        // also be unique: a second case for a record already listed would need another naming
        // scheme.
        return QString::fromLatin1(param.param.record).remove(u'_').toStdString();
    });

TEST(ParameterDiff, EqualImagesHaveNoDifference) {
    EXPECT_TRUE(diffImages(defaultImage(), defaultImage()).empty());
}

// Of the four sense times only the second and fourth differ, so zones 1 and 3 must not appear.
// ALARMTIME comes last although it is a different record, which fixes the order across records as
// well.
TEST(ParameterDiff, EveryDifferingElementOfARecordIsListedInOrder) {
    ParameterImage a = defaultImage();
    ParameterImage b = defaultImage();
    setRecordBytes(a, "ZONE_SENSE_TIME", 0, QByteArray("\x01\x02\x03\x04", 4));
    setRecordBytes(b, "ZONE_SENSE_TIME", 0, QByteArray("\x01\x05\x03\x06", 4));
    setRecordBytes(b, "ALARMTIME", 0, QByteArray(1, 20));
    const auto differences = diffImages(a, b);
    ASSERT_EQ(differences.size(), 3u);
    EXPECT_EQ(differences[0].element, QStringLiteral("zone 2"));
    EXPECT_EQ(differences[0].valueB, QStringLiteral("5 sec/10"));
    EXPECT_EQ(differences[1].element, QStringLiteral("zone 4"));
    EXPECT_EQ(differences[2].parameter, QStringLiteral("ALARMTIME"));
    EXPECT_EQ(differences[2].valueB, QStringLiteral("20 min"));
}

// The text takes bytes 0 to 8 of the element, length byte included, so both sides would read
// "Riasztas" and look equal. The differing byte is therefore added in hexadecimal, counted from
// the start of the element.
TEST(ParameterDiff, BytesTheReadableFormLeavesOutAreShown) {
    ParameterImage a = defaultImage();
    ParameterImage b = defaultImage();
    setRecordBytes(a, "EVENT_SMS", 0, smsEntry("Riasztas"));
    setRecordBytes(b, "EVENT_SMS", 0, smsEntry("Riasztas"));
    setRecordBytes(b, "EVENT_SMS", 40, QByteArray(1, 7)); // past the text's end
    const auto differences = diffImages(a, b);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences.front().valueA.toStdString(), "\"Riasztas\" [byte 40: 00]");
    EXPECT_EQ(differences.front().valueB.toStdString(), "\"Riasztas\" [byte 40: 07]");
}

TEST(ParameterDiff, AnotherDataVersionIsNamed) {
    ParameterImage b = defaultImage();
    // Offset 40 lies in the identity text ahead of the records. They still match, so the one row
    // is the identity itself.
    b[40] = 'X';
    const auto differences = diffImages(defaultImage(), b);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences.front().parameter, QStringLiteral("DataStructId"));
    EXPECT_EQ(differences.front().valueA, QString::fromLatin1(ParameterImage::dataStructId()));
    EXPECT_TRUE(differences.front().valueB.contains(u'X'));
}

TEST(ParameterDiff, ARecordOneImageLacksIsMissingOnThatSide) {
    ParameterImage b = defaultImage();
    const int data = b.findRecord(QStringLiteral("ALARM_MAX"));
    // findRecord gives the offset of the data, and the name stands in the header before it.
    // Changing one letter leaves the other records where they were, so they are still found, and
    // the renamed record adds no row of its own.
    b[data - 19] = 'Q'; // the record's name no longer matches
    const auto differences = diffImages(defaultImage(), b);
    ASSERT_EQ(differences.size(), 1u);
    EXPECT_EQ(differences.front().parameter, QStringLiteral("ALARM_MAX"));
    EXPECT_EQ(differences.front().valueB, QStringLiteral("missing from the image"));
    EXPECT_FALSE(differences.front().valueA.contains(QStringLiteral("missing")));
}

TEST(ParameterDiff, BytesNoRecordHoldsAreListedAsARun) {
    ParameterImage b = defaultImage();
    // The three bytes must lie behind the last record, or they would be reported as part of it.
    // With kSize at 2688 they are offsets 2685 to 2687, and neighbours are joined into a single
    // row.
    ASSERT_LT(b.chainEnd(), ParameterImage::kSize - 3);
    b[ParameterImage::kSize - 3] = 0x5A;
    b[ParameterImage::kSize - 2] = 0x01;
    b[ParameterImage::kSize - 1] = 0xFF;
    const auto differences = diffImages(defaultImage(), b);
    ASSERT_EQ(differences.size(), 1u);
    const ParameterDifference& d = differences.front();
    EXPECT_EQ(d.parameter, QStringLiteral("other bytes"));
    EXPECT_EQ(d.element, QStringLiteral("offsets 2685-2687"));
    EXPECT_EQ(d.valueB, QStringLiteral("5a 01 ff"));
}

TEST(ParameterDiff, BytesBeyondTheSavedImageDoNotCount) {
    ParameterImage b = defaultImage();
    // The object can be indexed past the 2688 bytes that are saved; what is stored there must not
    // make two images differ.
    b[ParameterImage::kSize + 10] = 0x77;
    EXPECT_TRUE(diffImages(defaultImage(), b).empty());
}

} // namespace
} // namespace zalvo
