// The control commands the buttons send: code 0x24 in the short form, argument byte 0 the
// function. Fire and forget, and dropped without a link.

#include "LiveTestSupport.h"

#include <CommandCatalogue.h>
#include <LinkCore.h>
#include <ModuleCommands.h>
#include <VirtualScheduler.h>

#include <gtest/gtest.h>

#include <functional>

using namespace zalvo;
using namespace zalvo::live;

namespace {

// Calls each button's function on the sender of a real LinkCore and reads back the plaintext of
// the block that reaches the transport. A CommandCase pairs one call with the argument bytes it
// must produce, and the fixture gives link and transport the same key and virtual clock. The test
// then lets time pass and calls again with the link down, so both a repeat and a late send would
// show up as a second block.
struct CommandCase {
    const char* name;
    std::function<void(CommandSender&)> send;
    const char* arguments; // bytes 10..14
};

class ModuleCommandsTest : public ::testing::TestWithParam<CommandCase> {
protected:
    VirtualScheduler scheduler;
    LinkCore link{scheduler, liveKey()};
    DecryptingTransport transport{scheduler, liveKey()};

    void SetUp() override {
        link.sender.setTransportSelector([this]() -> Transport* { return &transport; });
    }
};

TEST_P(ModuleCommandsTest, OneShortControlBlock) {
    // The number goes out as byte 2 of the block (the 41 below) and is one higher after the send.
    link.state.sequenceNumber = 0x41;
    GetParam().send(link.sender);
    ASSERT_EQ(transport.blocks.size(), 1u);
    const Block16& b = transport.blocks[0].bytes;
    EXPECT_EQ(hexOf(b.data(), 10), "5b 24 41 00 ff ff 00 ff ff 00") << "code, number, filler";
    const std::string arguments = hexOf(b.data() + 10, 5);
    // Only the bytes the command uses are fixed.
    const std::string expected = GetParam().arguments;
    // Compares as many bytes as the case names: "03 01" fixes bytes 10 and 11, "02 01 f4" fixes 10
    // to 12.
    EXPECT_EQ(arguments.substr(0, expected.size()), expected);
    EXPECT_EQ(b[15], ']');
    EXPECT_EQ(link.state.sequenceNumber, 0x42);

    // Nothing is repeated, nothing is waited for.
    scheduler.advance(60000);
    EXPECT_EQ(transport.blocks.size(), 1u);

    transport.connected = false;
    GetParam().send(link.sender);
    EXPECT_EQ(transport.blocks.size(), 1u) << "no link: dropped";
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, ModuleCommandsTest,
    ::testing::Values(
        CommandCase{"Relay1On", [](CommandSender& s) { module_commands::switchRelay(s, 1, true); },
                    "03 01"},
        CommandCase{"Relay1Off",
                    [](CommandSender& s) { module_commands::switchRelay(s, 1, false); }, "03 00"},
        CommandCase{"Relay2On", [](CommandSender& s) { module_commands::switchRelay(s, 2, true); },
                    "03 03"},
        CommandCase{"Relay2Off",
                    [](CommandSender& s) { module_commands::switchRelay(s, 2, false); }, "03 02"},
        CommandCase{"StopAlarm", [](CommandSender& s) { module_commands::stopAlarm(s); }, "06 01"},
        CommandCase{"TestReport", [](CommandSender& s) { module_commands::sendTestReport(s); },
                    "05 01"},
        CommandCase{"EventList",
                    [](CommandSender& s) { module_commands::requestEventList(s, 0x01F4); },
                    "02 01 f4"},
        CommandCase{"AcknowledgeEvent",
                    [](CommandSender& s) { module_commands::acknowledgeEvent(s, 0x0302); },
                    "04 03 02"}),
    [](const ::testing::TestParamInfo<CommandCase>& param) {
        // GoogleTest accepts only letters, digits and underscores here, and the names must be
        // unique.
        return std::string(param.param.name);
    });

} // namespace
