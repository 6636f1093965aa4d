// The drawing rules of the status tab: which text, colour and weight every label gets from a
// short or a full status, and what the reset leaves alone.

#include <StatusRules.h>
#include <StatusText.h>

#include <QStringList>

#include <gtest/gtest.h>

#include <string>

using namespace zalvo;

namespace {

// Checks how status bytes become label drawings, and that the command line's text reads the same
// bytes alike. The describe overloads flatten each optional drawing into a short string, so a
// table row can state text, colour and weight in one literal and a failure prints readably. The
// table feeds drawModuleStatus; separate tests cover the colours a full status must leave alone,
// the reset, and the output of describeModuleStatus.
std::string colourName(LabelDrawing::Colour colour) {
    switch (colour) {
    // An unset colour adds nothing, so "lbTXT_OPEN" without a suffix asserts that the drawing
    // leaves the colour as it is.
    case LabelDrawing::Colour::Unchanged:
        return "";
    case LabelDrawing::Colour::Red:
        return "/red";
    case LabelDrawing::Colour::Green:
        return "/green";
    case LabelDrawing::Colour::Blue:
        return "/blue";
    case LabelDrawing::Colour::Black:
        return "/black";
    }
    // Reached only by a value outside the enumerators; it also gives every path a return value.
    return "/?";
}

// "text/colour/weight": the catalogue id or the literal in quotes, the colour when it is set,
// the weight when it is set; "-" for a label the status leaves alone.
std::string describe(const std::optional<LabelDrawing>& label) {
    if (!label)
        return "-";
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "'" + std::string.
    std::string out;
    // A catalogue id takes precedence over a literal. The quotes keep the two apart in the
    // expected strings: '--' is literal text, lbTXT_ON an id.
    if (label->textId)
        out = label->textId;
    else
        out.append("'").append(label->literal ? label->literal : "").append("'");
    out += colourName(label->colour);
    // The weight has three states: unset adds nothing, while false adds "/regular", an explicit
    // return from bold.
    if (label->bold)
        out += *label->bold ? "/bold" : "/regular";
    return out;
}

// Keeps "not drawn" apart from zero: an empty optional gives "-", a level of 0 gives "0".
std::string describe(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

struct Expected {
    std::array<const char*, 4> inputs;
    std::array<const char*, 4> zones;
    const char* relay1;
    const char* relay2;
    const char* armed;
    const char* bar;
    const char* value;
};

// In a short status the low four bits of flags are the shorted inputs, bits 4 and 5 switch relay 1
// and 2 off when set, bit 7 of aux1 means armed and aux2 is the GSM level. So 0x15, binary 0001
// 0101, gives Z1 and Z3 shorted, relay 1 off and relay 2 on.
struct Case {
    const char* name;
    ModuleStatus status; // marker, kind, flags, aux1, aux2, armingMode
    Expected expected;
};

constexpr const char* kShortRed = "lbTXT_SHORT/red";
// Short statuses colour the input labels, full ones do not; hence a coloured and a plain constant
// for the same text.
constexpr const char* kOpenBlack = "lbTXT_OPEN/black";
constexpr const char* kOpen = "lbTXT_OPEN";
constexpr const char* kShort = "lbTXT_SHORT";
constexpr const char* kOn = "lbTXT_ON/green/bold";
constexpr const char* kOff = "lbTXT_OFF/black/regular";
constexpr const char* kArmed = "lbTXT_ARM_STATE_ARMED/red";
constexpr const char* kDisarmed = "lbTXT_ARM_STATE_DISARMED/blue";
constexpr const char* kAlarm = "lbTXT_INPUT_LABEL_ALARM/red";
constexpr const char* kIdle = "lbTXT_INPUT_LABEL_IDLE/black";
constexpr const char* kZoneDisarmed = "lbTXT_INPUT_LABEL_DISARMED/green";
constexpr const char* kNotAZone = "'--'/black";
constexpr const char* kUntouched = "-";

// In a full status aux2 packs bit 7 for armed, bits 6 and 5 for relays off and the low five bits
// for the GSM level: 0xE5 is armed, both off, level 5. For an armed zone the high halves of flags
// and aux1 are compared bit by bit: equal bits mean alarm, different bits idle. With 0x00 and 0x40
// only Z3 differs, so it is idle while Z1 and Z2 are in alarm. Arming modes 1 and 3 take Z4 out of
// the zones, 4 and 5 also Z3.
const Case kCases[] = {
    {"short: Z1 Z3 shorted, relay 1 off, relay 2 on, armed, GSM 20",
     {'#', 1, 0x15, 0x80, 20, 0},
     {{kShortRed, kOpenBlack, kShortRed, kOpenBlack},
      {kUntouched, kUntouched, kUntouched, kUntouched},
      kOff,
      kOn,
      kArmed,
      "20",
      "20"}},
    {"short: GSM above 31 stops the bar, the number shows it",
     {'#', 1, 0x30, 0x00, 45, 0},
     {{kOpenBlack, kOpenBlack, kOpenBlack, kOpenBlack},
      {kUntouched, kUntouched, kUntouched, kUntouched},
      kOff,
      kOff,
      kDisarmed,
      "31",
      "45"}},
    {"short: only bit 7 of Aux1 arms, the other bits are not shown",
     {'#', 1, 0x0F, 0x7F, 0, 5},
     {{kShortRed, kShortRed, kShortRed, kShortRed},
      {kUntouched, kUntouched, kUntouched, kUntouched},
      kOn,
      kOn,
      kDisarmed,
      "0",
      "0"}},
    {"full: arming mode 4 uses IN3 and IN4, so Z3 and Z4 are no zones",
     {'#', 7, 0x0A, 0x10, 0x80, 4},
     {{kOpen, kShort, kOpen, kShort},
      {kIdle, kAlarm, kNotAZone, kNotAZone},
      kOn,
      kOn,
      kArmed,
      "0",
      "0"}},
    {"full: arming mode 5 as well",
     {'#', 7, 0x00, 0x00, 0x80, 5},
     {{kOpen, kOpen, kOpen, kOpen},
      {kAlarm, kAlarm, kNotAZone, kNotAZone},
      kOn,
      kOn,
      kArmed,
      "0",
      "0"}},
    {"full: arming mode 3 uses IN4 only",
     {'#', 7, 0x00, 0x00, 0x80, 3},
     {{kOpen, kOpen, kOpen, kOpen},
      {kAlarm, kAlarm, kAlarm, kNotAZone},
      kOn,
      kOn,
      kArmed,
      "0",
      "0"}},
    {"full: arming mode 1 uses IN4 only",
     {'#', 7, 0x00, 0x40, 0x80, 1},
     {{kOpen, kOpen, kOpen, kOpen},
      {kAlarm, kAlarm, kIdle, kNotAZone},
      kOn,
      kOn,
      kArmed,
      "0",
      "0"}},
    {"full: arming mode 0, every zone drawn",
     {'#', 7, 0x81, 0x80, 0x9F, 0},
     {{kShort, kOpen, kOpen, kOpen},
      {kAlarm, kAlarm, kAlarm, kAlarm},
      kOn,
      kOn,
      kArmed,
      "31",
      "31"}},
    {"full: disarmed, 24-hour Z2 in alarm and 24-hour Z3 idle, Z1 and Z4 disarmed",
     {'#', 7, 0x60, 0x26, 0x00, 0},
     {{kOpen, kOpen, kOpen, kOpen},
      {kZoneDisarmed, kAlarm, kIdle, kZoneDisarmed},
      kOn,
      kOn,
      kDisarmed,
      "0",
      "0"}},
    {"full: Aux2 0xE5 is armed, both relays off, GSM 5",
     {'#', 7, 0x00, 0xF0, 0xE5, 0},
     {{kOpen, kOpen, kOpen, kOpen}, {kIdle, kIdle, kIdle, kIdle}, kOff, kOff, kArmed, "5", "5"}},
    {"neither kind draws nothing",
     {'#', 3, 0xFF, 0xFF, 0xFF, 0},
     {{kUntouched, kUntouched, kUntouched, kUntouched},
      {kUntouched, kUntouched, kUntouched, kUntouched},
      kUntouched,
      kUntouched,
      kUntouched,
      "-",
      "-"}},
    {"kind 0 (no status yet) draws nothing",
     {0, 0, 0, 0, 0, 0},
     {{kUntouched, kUntouched, kUntouched, kUntouched},
      {kUntouched, kUntouched, kUntouched, kUntouched},
      kUntouched,
      kUntouched,
      kUntouched,
      "-",
      "-"}},
};

// Fixture for the parameterised test only. The plain tests of the same name below run on
// GoogleTest's own base class, and the "Statuses/" prefix keeps the two suites apart.
class StatusDrawingTest : public ::testing::TestWithParam<Case> {};

TEST_P(StatusDrawingTest, EveryLabel) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.name);
    const StatusDrawing d = drawModuleStatus(c.status);
    // Index 0 is Z1, so the failure messages add one.
    for (std::size_t z = 0; z < 4; ++z) {
        EXPECT_EQ(describe(d.inputs[z]), c.expected.inputs[z]) << "input Z" << z + 1;
        EXPECT_EQ(describe(d.zoneStates[z]), c.expected.zones[z]) << "zone state Z" << z + 1;
    }
    EXPECT_EQ(describe(d.relay1), c.expected.relay1);
    EXPECT_EQ(describe(d.relay2), c.expected.relay2);
    EXPECT_EQ(describe(d.armed), c.expected.armed);
    EXPECT_EQ(describe(d.gsmBar), c.expected.bar);
    EXPECT_EQ(describe(d.gsmValue), c.expected.value);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusDrawingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             // The descriptive names contain spaces and punctuation, which
                             // GoogleTest does not allow in test names; the index stands in, and
                             // SCOPED_TRACE prints the description on failure.
                             return "case" + std::to_string(param.index);
                         });

// Steps of 17 run through 0x00, 0x11, 0x22 up to 0xFF, so sixteen passes cover every combination
// of the four input bits.
TEST(StatusDrawingTest, FullStatusNeverRecoloursTheInputLabels) {
    // The short status colours the input labels; a full status that follows must keep them.
    for (int flags = 0; flags < 256; flags += 17) {
        const StatusDrawing d =
            drawModuleStatus({'#', 7, static_cast<std::uint8_t>(flags), 0, 0x80, 0});
        for (const auto& input : d.inputs) {
            // Must be an ASSERT: the lines below dereference the optional.
            ASSERT_TRUE(input.has_value());
            EXPECT_EQ(input->colour, LabelDrawing::Colour::Unchanged) << flags;
            EXPECT_FALSE(input->bold.has_value());
        }
    }
}

// The missing weight suffix in the expected strings is the check that bold stays unset. Bar and
// value must be "0" and not "-": the reset writes a zero, it does not skip them.
TEST(StatusDrawingTest, ResetShowsDotsInBlackAndLeavesTheWeight) {
    const StatusDrawing d = clearedModuleStatus();
    for (std::size_t z = 0; z < 4; ++z) {
        EXPECT_EQ(describe(d.inputs[z]), "'.'/black");
        EXPECT_EQ(describe(d.zoneStates[z]), "'.'/black");
    }
    EXPECT_EQ(describe(d.relay1), "'.'/black") << "a bold relay label stays bold";
    EXPECT_EQ(describe(d.relay2), "'.'/black");
    EXPECT_EQ(describe(d.armed), "'.'/black");
    EXPECT_EQ(describe(d.gsmBar), "0");
    EXPECT_EQ(describe(d.gsmValue), "0");
}

} // namespace

// zalvo3ctl status prints the same reading of a status as the status tab shows.
TEST(CommandLineStatusText, ZonesReadByTheStatusTabRules) {
    struct TextCase {
        ModuleStatus status;
        const char* zones;
        const char* state;
    };
    // The first row traces the disarmed rule: the low half of aux1, 0x6, marks Z2 and Z3 as
    // 24-hour zones, which are still judged. Z2 has equal high bits in 0x60 and 0x26, so alarm; Z3
    // has different ones, so idle. Z1 and Z4 read disarmed.
    const TextCase cases[] = {
        {{'#', 7, 0x60, 0x26, 0x00, 0},
         "zones: Z1 disarmed, Z2 alarm, Z3 idle, Z4 disarmed",
         "state: disarmed"},
        {{'#', 7, 0x0A, 0x10, 0x80, 4}, "zones: Z1 idle, Z2 alarm, Z3 --, Z4 --", "state: armed"},
        {{'#', 7, 0x00, 0x40, 0x80, 1},
         "zones: Z1 alarm, Z2 alarm, Z3 idle, Z4 --",
         "state: armed"},
    };
    for (const TextCase& c : cases) {
        // Split first, so that contains() matches a whole line and not a part of a longer one.
        const QStringList lines = describeModuleStatus(c.status).split(u'\n');
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.zones))) << lines.join(u'|').toStdString();
        EXPECT_TRUE(lines.contains(QString::fromLatin1(c.state))) << lines.join(u'|').toStdString();
    }
    const QString shortStatus = describeModuleStatus({'#', 1, 0x15, 0x80, 20, 0});
    // Compared in full, which also fixes the order of the lines and that a short status prints no
    // zones line.
    EXPECT_EQ(shortStatus, QStringLiteral("status: short\ninputs: Z1 short, Z2 open, Z3 short, Z4 "
                                          "open\nrelay 1: off\nrelay 2: on\nstate: armed\nGSM "
                                          "level: 20"));
}
