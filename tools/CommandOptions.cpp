/*
 * Decides which options a command accepts and words the refusal of one it does not. A static table
 * holds, for each command, the long option names beyond those that every command takes; optionsOf
 * joins the two groups, and refusedOption checks the given names against the result after turning
 * short spellings into long ones. For a refused option the same table is read the other way, to
 * name the commands that do take it. Commands and options are matched by exact name.
 */
#include "CommandOptions.h"

namespace zalvo {
namespace {

QStringList with(const QStringList& group, const QStringList& own) {
    return group + own;
}

// Short spellings of options, as the parser reports them.
QString longName(const QString& name) {
    // The table holds long names only, so an option reported as "o" would be refused for every
    // command without this mapping.
    if (name == QStringLiteral("o"))
        return QStringLiteral("output");
    // All help spellings end as "help", which is in kEveryCommandOptions and so passes for any
    // command, even one without a table row.
    if (name == QStringLiteral("h") || name == QStringLiteral("?") ||
        name == QStringLiteral("help-all"))
        return QStringLiteral("help");
    return name;
}

// "a", "a and b", "a, b and c".
QString spokenList(const QStringList& items) {
    if (items.size() < 2)
        return items.join(QString());
    // With "a", "b" and "c", mid keeps the first two, join gives "a, b", and the last is added as
    // " and c". The early return above covers lists too short for a last pair.
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

} // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. An option newly given to a command needs an entry in that command's row, or refusedOption
// turns it down. Row order is also the order in which commands are named in a refusal.
const std::vector<CommandOptions>& commandOptionTable() {
    const QStringList& link = kModuleLinkOptions;
    // clang-format off
    static const std::vector<CommandOptions> table{
        {QStringLiteral("identity"),    link},
        {QStringLiteral("read-block"),  link},
        {QStringLiteral("status"),      with(link, {QStringLiteral("watch"), QStringLiteral("csv")})},
        {QStringLiteral("relay"),       link},
        {QStringLiteral("test-report"), link},
        {QStringLiteral("stop-alarm"),  link},
        {QStringLiteral("show"),        {}},
        {QStringLiteral("export"),      {QStringLiteral("json"), QStringLiteral("output")}},
        {QStringLiteral("import"),      {QStringLiteral("output")}},
        {QStringLiteral("diff"),        {QStringLiteral("language")}},
        {QStringLiteral("read"),        with(link, {QStringLiteral("output")})},
        {QStringLiteral("write"),       with(link, {QStringLiteral("no-verify")})},
        {QStringLiteral("compare"),     with(link, {QStringLiteral("all"), QStringLiteral("language")})},
        {QStringLiteral("events"),      with(link, {QStringLiteral("count"), QStringLiteral("csv"),
                                                    QStringLiteral("xlsx"), QStringLiteral("text"),
                                                    QStringLiteral("json"), QStringLiteral("language"),
                                                    QStringLiteral("new"), QStringLiteral("output")})},
        {QStringLiteral("fleet"),       {QStringLiteral("relay"), QStringLiteral("timeout"),
                                         QStringLiteral("jobs"), QStringLiteral("resume"),
                                         QStringLiteral("same-account"), QStringLiteral("no-backup"),
                                         QStringLiteral("collect"), QStringLiteral("verify-only"),
                                         QStringLiteral("retries"), QStringLiteral("report"),
                                         QStringLiteral("dry-run"), QStringLiteral("book"),
                                         QStringLiteral("site"), QStringLiteral("no-book")}},
        {QStringLiteral("set"),         {QStringLiteral("output")}},
        {QStringLiteral("commission"),  with(link, {QStringLiteral("values"), QStringLiteral("row"),
                                                    QStringLiteral("survey"), QStringLiteral("position"),
                                                    QStringLiteral("min-level"), QStringLiteral("wait"),
                                                    QStringLiteral("report"), QStringLiteral("language")})},
        {QStringLiteral("book"),        {QStringLiteral("book"), QStringLiteral("json"),
                                         QStringLiteral("language"), QStringLiteral("output"),
                                         QStringLiteral("all")}},
        {QStringLiteral("check"),       with(link, {QStringLiteral("json"), QStringLiteral("language")})},
        {QStringLiteral("sweep"),       {QStringLiteral("relay"), QStringLiteral("timeout"),
                                         QStringLiteral("jobs"), QStringLiteral("report"),
                                         QStringLiteral("secrets"), QStringLiteral("site"),
                                         QStringLiteral("book"), QStringLiteral("no-book")}},
        {QStringLiteral("provision"),   {QStringLiteral("port"), QStringLiteral("timeout"),
                                         QStringLiteral("password"), QStringLiteral("password-fd"),
                                         QStringLiteral("values"), QStringLiteral("count"),
                                         QStringLiteral("same-account"), QStringLiteral("no-backup"),
                                         QStringLiteral("report"), QStringLiteral("dry-run"),
                                         QStringLiteral("book"), QStringLiteral("site"),
                                         QStringLiteral("no-book")}},
    };
    // clang-format on
    return table;
}

QStringList optionsOf(const QString& command) {
    for (const CommandOptions& line : commandOptionTable()) {
        if (line.command == command)
            return kEveryCommandOptions + line.options;
    }
    return kEveryCommandOptions;
}

// Stops at the first refused name, in the order given. For `show -o FILE` the name "o" becomes
// "output"; show takes only help and config, so the rows are searched and the answer is "--output
// goes with export, import, read, events, set and book".
std::optional<QString> refusedOption(const QString& command, const QStringList& given) {
    const QStringList taken = optionsOf(command);
    for (const QString& name : given) {
        const QString option = longName(name);
        if (taken.contains(option))
            continue;
        QStringList takers;
        for (const CommandOptions& line : commandOptionTable()) {
            if (line.options.contains(option))
                takers << line.command;
        }
        // No row has the option, so there is no command to point to and the message names the
        // refusing one instead. The options in kEveryCommandOptions cannot get here, since
        // optionsOf includes them for any command.
        if (takers.isEmpty())
            return QStringLiteral("%1 takes no --%2").arg(command, option);
        return QStringLiteral("--%1 goes with %2").arg(option, spokenList(takers));
    }
    return std::nullopt;
}

} // namespace zalvo
