// Which zalvo3ctl command takes which option: the table and the words of a refusal.

#include <CommandOptions.h>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

// Each refused case holds exactly one option its command does not take, alone or beside one it
// does take, as fleet with relay and count. Which of two wrong options would be named first is
// therefore not fixed here.
TEST(CommandOptions, EachCommandRefusesWhatItDoesNotTake) {
    struct Case {
        const char* command;
        // Names without their dashes, as the table holds them; the refusal adds the dashes.
        QStringList given;
        const char* refusal; // nullptr: taken
    };
    const Case cases[] = {
        // Read, then ignored before: a plan's modules all written.
        {"fleet",
         {QStringLiteral("relay"), QStringLiteral("count")},
         "--count goes with events and provision"},
        {"compare", {QStringLiteral("json")}, "--json goes with export, events, book and check"},
        {"export",
         {QStringLiteral("json"), QStringLiteral("csv")},
         "--csv goes with status and events"},
        {"diff", {QStringLiteral("all")}, "--all goes with compare and book"},
        {"read", {QStringLiteral("no-verify")}, "--no-verify goes with write"},
        {"show", {QStringLiteral("simulate")}, "--simulate goes with identity, "},
        {"provision", {QStringLiteral("jobs")}, "--jobs goes with fleet and sweep"},
        {"set", {QStringLiteral("values")}, "--values goes with commission and provision"},
        // The short spelling is the same option.
        {"compare",
         {QStringLiteral("o")},
         "--output goes with export, import, read, events, set and book"},
        // A command no line names takes only what every command takes.
        {"no-such-command", {QStringLiteral("timeout")}, "--timeout goes with "},
        // Taken.
        {"fleet",
         {QStringLiteral("relay"), QStringLiteral("jobs"), QStringLiteral("report"),
          QStringLiteral("config")},
         nullptr},
        {"events",
         {QStringLiteral("port"), QStringLiteral("count"), QStringLiteral("xlsx"),
          QStringLiteral("language")},
         nullptr},
        {"provision", {QStringLiteral("count"), QStringLiteral("values")}, nullptr},
        // Every output file is -o FILE.
        {"events", {QStringLiteral("o"), QStringLiteral("language")}, nullptr},
        {"read", {QStringLiteral("o"), QStringLiteral("relay")}, nullptr},
        {"show", {QStringLiteral("config"), QStringLiteral("help")}, nullptr},
        {"status", {QStringLiteral("watch"), QStringLiteral("csv")}, nullptr},
    };
    for (const Case& c : cases) {
        const QString command = QString::fromLatin1(c.command);
        SCOPED_TRACE((command + u' ' + c.given.join(u' ')).toStdString());
        const auto refused = refusedOption(command, c.given);
        if (!c.refusal) {
            // The text after << is evaluated only when the check fails, which is when `refused`
            // has a value to dereference.
            EXPECT_FALSE(refused.has_value()) << refused->toStdString();
            continue;
        }
        // ASSERT rather than EXPECT: the next check dereferences the optional, so the test must
        // end here when it is empty.
        ASSERT_TRUE(refused.has_value());
        // Only the beginning is compared, so a case may stop early: "--timeout goes with " leaves
        // open which commands follow.
        EXPECT_TRUE(refused->startsWith(QString::fromLatin1(c.refusal))) << refused->toStdString();
    }
}

TEST(CommandOptions, TheTableNamesEachCommandOnceAndEveryOptionOnceALine) {
    QStringList commands;
    for (const CommandOptions& line : commandOptionTable()) {
        SCOPED_TRACE(line.command.toStdString());
        // Checked before the command is added, or each would find itself in the list.
        EXPECT_FALSE(commands.contains(line.command));
        commands << line.command;
        QStringList options = line.options;
        // removeDuplicates() changes the list and returns how many entries it removed, so it works
        // on a copy, and 0 means that no option is repeated.
        EXPECT_EQ(options.removeDuplicates(), 0);
        for (const QString& option : line.options) {
            EXPECT_FALSE(option.startsWith(u'-')) << option.toStdString();
            // An option that every command takes must not stand in a command's own line as well:
            // it belongs in one of the two lists.
            EXPECT_FALSE(kEveryCommandOptions.contains(option)) << option.toStdString();
        }
    }
}

} // namespace
