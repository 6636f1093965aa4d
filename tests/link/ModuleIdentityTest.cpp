/*
 * Checks how a 64-byte block becomes an identity text, which texts count as a compatible module,
 * and how device status numbers become messages. firstForm() and secondForm() lay out the two
 * block shapes, and composeModuleIdentity() tells them apart by where the opening quote stands:
 * byte 18 is tried before byte 0. The device error tests compare the returned text with what a
 * recording reporter was shown.
 */
#include <DeviceErrors.h>
#include <ModuleIdentity.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

using namespace zalvo;

namespace {

using Block64 = std::array<std::uint8_t, 64>;

// An identity block of the first form: quoted text from byte 18, data version in bytes 2-3.
Block64 firstForm(const char* text, std::uint8_t versionLow, std::uint8_t versionHigh,
                  bool closingQuote = true) {
    Block64 b{};
    // Spaces keep stray quotes out of the unused bytes, byte 0 included, so the second form cannot
    // match by accident.
    b.fill(0x20);
    b[2] = versionLow;
    b[3] = versionHigh;
    b[18] = '"';
    std::size_t at = 19;
    // Bytes 19 to 63 hold 45 characters; a longer text is cut there and gets no closing quote
    // either.
    for (const char* p = text; *p && at < 64; ++p)
        b[at++] = static_cast<std::uint8_t>(*p);
    if (closingQuote && at < 64)
        b[at] = '"';
    return b;
}

// Quoted text with the opening quote in byte 0 and the characters from byte 1. The filler is a
// visible letter, so reading past the closing quote would show in the result.
Block64 secondForm(const char* text, bool closingQuote = true) {
    Block64 b{};
    b.fill('x');
    b[0] = '"';
    std::size_t at = 1;
    for (const char* p = text; *p && at < 64; ++p)
        b[at++] = static_cast<std::uint8_t>(*p);
    if (closingQuote && at < 64)
        b[at] = '"';
    return b;
}

TEST(ModuleIdentityTest, FirstFormFields) {
    struct Row {
        const char* text;
        std::uint8_t low, high;
        const char* identity;
    };
    // The version is low + 256 * high, so 0x0A and 0x01 give 10 + 256 = 266. Four or more fields
    // show the first, second and fourth. With fewer, the last field takes the third place and
    // those before it fill from the left, so "A;B" leaves the middle place empty and shows four
    // spaces.
    const Row rows[] = {
        {"A;B;C;D;E", 0x0A, 0x01, "A  B  D  DataVersion:266"},
        {"A;B;C;D", 0x00, 0x00, "A  B  D  DataVersion:0"},
        {"A;B;C", 0xFF, 0xFF, "A  B  C  DataVersion:65535"},
        {"A;B", 0x01, 0x00, "A    B  DataVersion:1"},
        {"GPRS Zalvo3", 0x0A, 0x01, "    GPRS Zalvo3  DataVersion:266"},
        {"", 0x02, 0x00, "      DataVersion:2"},
        {";;;;", 0x00, 0x01, "      DataVersion:256"},
        {"GSM;GPRS Zalvo 3;hw2;v1.15;x;y", 0x10, 0x00, "GSM  GPRS Zalvo 3  v1.15  DataVersion:16"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto identity = composeModuleIdentity(firstForm(row.text, row.low, row.high));
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(*identity, QString::fromLatin1(row.identity));
    }
}

TEST(ModuleIdentityTest, FirstFormWithoutClosingQuoteRunsToTheEnd) {
    // 45 characters fit between byte 19 and the end of the block.
    const char* text = "A;B;C;0123456789012345678901234567890123456789";
    // The text has 46 characters, so its final 9 is lost and the last field ends in 8.
    const auto identity = composeModuleIdentity(firstForm(text, 1, 0, false));
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(*identity,
              QStringLiteral("A  B  012345678901234567890123456789012345678  DataVersion:1"));
}

TEST(ModuleIdentityTest, SecondForm) {
    // With 18 characters, the final 5 sits on byte 18 and the closing quote on byte 19, so the
    // first form does not match.
    EXPECT_EQ(composeModuleIdentity(secondForm("GPRS Zalvo 3 v1.15")),
              QStringLiteral("GPRS Zalvo 3 v1.15"));
    // A text of exactly 17 characters puts its closing quote at byte 18, where the first form
    // is looked for first.
    EXPECT_EQ(composeModuleIdentity(secondForm("GPRS Zalvo3 v1.15")),
              QStringLiteral("    ") + QString(45, u'x') + QStringLiteral("  DataVersion:") +
                  QString::number('P' + 'R' * 256));
    // Empty quotes give a present but empty text, not nullopt.
    EXPECT_EQ(composeModuleIdentity(secondForm("")), QString());
    // Without a closing quote: all 63 bytes after the opening one.
    const auto open = composeModuleIdentity(secondForm("ABC", false));
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->size(), 63);
    EXPECT_TRUE(open->startsWith(QStringLiteral("ABCxxx")));
    // Byte 18 wins when both forms seem present.
    Block64 both = firstForm("A;B;C;D", 0, 0);
    both[0] = '"';
    EXPECT_EQ(composeModuleIdentity(both), QStringLiteral("A  B  D  DataVersion:0"));
}

TEST(ModuleIdentityTest, NeitherFormGivesNothing) {
    Block64 zeros{};
    EXPECT_EQ(composeModuleIdentity(zeros), std::nullopt);
    Block64 text{};
    std::memcpy(text.data(), "GPRS Zalvo", 10);
    EXPECT_EQ(composeModuleIdentity(text), std::nullopt);
    // Quotes on either side of byte 18 do not count; the position must match exactly.
    Block64 quoteElsewhere{};
    quoteElsewhere[17] = '"';
    quoteElsewhere[19] = '"';
    EXPECT_EQ(composeModuleIdentity(quoteElsewhere), std::nullopt);
}

TEST(ModuleIdentityTest, CompatibleModule) {
    struct Row {
        const char* text;
        bool compatible;
    };
    // Both words must occur, in either order and in exactly this case.
    const Row rows[] = {
        {"GPRS Zalvo", true},
        {"    GPRS Zalvo3  DataVersion:266", true},
        {"Zalvo ... GPRS", true},
        {"GPRS", false},
        {"Zalvo", false},
        {"gprs zalvo", false},
        {"GPRS ZALVO", false},
        {"GSM Zalvo", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(isCompatibleModule(QString::fromLatin1(row.text)), row.compatible) << row.text;
}

// --- device error texts --------------------------------------------------------------------------

class RecordingReporter final : public DeviceErrorReporter {
public:
    void showDeviceError(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

TEST(DeviceErrorsTest, StatusTable) {
    // Entry n - 1 belongs to status n, so the order matters. The entries for 8 and 9 have no dash,
    // and the last has a space before its dots.
    const char* suffixes[] = {
        " - Invalid handle...",
        " - Device not found...",
        " - Device not opened...",
        " - General IO error...",
        " - Insufficient resources...",
        " - Invalid parameter...",
        " - Invalid baud rate...",
        " Device not opened for erase...",
        " Device not opened for write...",
        " - Failed to write...",
        " - EEPROM read failed...",
        " - EEPROM write failed...",
        " - EEPROM erase failed...",
        " - EEPROM not present...",
        " - EEPROM not programmed...",
        " - Invalid arguments...",
        " - Other error ...",
    };
    for (int status = 1; status <= 17; ++status) {
        SCOPED_TRACE(status);
        const QString expected =
            QStringLiteral("FT_OpenEx") + QString::fromLatin1(suffixes[status - 1]);
        EXPECT_EQ(deviceErrorText(QStringLiteral("FT_OpenEx"), status), expected);
        RecordingReporter reporter;
        showDeviceError(&reporter, QStringLiteral("FT_OpenEx"), status);
        ASSERT_EQ(reporter.texts.size(), 1u);
        EXPECT_EQ(reporter.texts[0], expected);
    }
}

TEST(DeviceErrorsTest, SuccessShowsNothingAndUnknownStatusShowsAnEmptyBox) {
    RecordingReporter reporter;
    showDeviceError(&reporter, QStringLiteral("FT_Write"), 0);
    EXPECT_TRUE(reporter.texts.empty());
    // 18 is the first number past the table and -1 lies below it. Unlike 0, these still reach the
    // reporter, with an empty text.
    for (const int status : {18, 19, 255, 100000, -1}) {
        SCOPED_TRACE(status);
        reporter.texts.clear();
        EXPECT_TRUE(deviceErrorText(QStringLiteral("FT_Write"), status).isEmpty());
        showDeviceError(&reporter, QStringLiteral("FT_Write"), status);
        ASSERT_EQ(reporter.texts.size(), 1u) << "the box is still shown";
        EXPECT_TRUE(reporter.texts[0].isEmpty());
    }
    // Without a reporter nothing happens.
    showDeviceError(nullptr, QStringLiteral("FT_Write"), 2);
}

} // namespace
