// zalvo3ctl events against the module emulator on a pseudo-terminal.

#include "ZipReader.h"

#include <ProgramRunner.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace zalvo::test;

namespace {

// Runs the tool to its end and returns its exit code and both outputs. timeoutMs limits the whole
// run from outside; it is separate from the tool's own --timeout option, which some tests pass
// among the arguments.
ProgramResult ctl(const QStringList& args, int timeoutMs = 60000) {
    return runProgram(QStringLiteral("zalvo3ctl"), args, timeoutMs);
}

// A file that cannot be opened gives an empty array, so a missing export shows up as a failed
// check of its content and needs no check of its own.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One emulator serves all the runs of this test, one after the other. Each run downloads the list
// anew, so every output form is checked against the same log.
TEST(EventsCommand, PrintsTheTableAndWritesEachFormat) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    // Has to hold before ptyPath() is used, since the path is what the tool gets as its port.
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();

    const ProgramResult table = ctl({QStringLiteral("--port"), port, QStringLiteral("--count"),
                                     QStringLiteral("12"), QStringLiteral("events")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // Drops the empty part behind the last line feed, which would otherwise count as a line.
    const QStringList lines = table.out.split(u'\n', Qt::SkipEmptyParts);
    // A header and 12 events. With the header at index 0, lines[n] is the line of event n. The
    // check must stop the test, as the indices below go up to 12.
    ASSERT_EQ(lines.size(), 13) << table.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Date / Time")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Contact-ID code")));
    EXPECT_TRUE(lines[0].trimmed().endsWith(QStringLiteral("Meaning")));
    for (int n = 1; n <= 12; ++n) {
        // The space after the number matters: without it event 1 would also accept a line that
        // starts with 10, 11 or 12.
        EXPECT_TRUE(lines[n].startsWith(QString::number(n) + u' ')) << lines[n].toStdString();
        EXPECT_TRUE(lines[n].contains(QStringLiteral(" 1234 "))) << lines[n].toStdString();
    }
    // Meaning is the last column, so the text is looked for at the end of the line; trimmed()
    // takes off any padding behind it.
    EXPECT_TRUE(lines[1].trimmed().endsWith(QStringLiteral("Burglary – new event")))
        << lines[1].toStdString();
    EXPECT_TRUE(
        lines[10].trimmed().endsWith(QStringLiteral("Open/close by user – opening (disarm)")))
        << lines[10].toStdString();

    // The directory and all exports in it are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("events.csv"));
    const ProgramResult toCsv =
        ctl({QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("8"),
             QStringLiteral("--csv"), csv, QStringLiteral("events")});
    ASSERT_EQ(toCsv.exitCode, 0) << toCsv.err.toStdString();
    EXPECT_TRUE(toCsv.out.contains(QStringLiteral("8 events written")));
    const QByteArray csvBytes = readAll(csv);
    // A header and 8 events, each closed by CR LF, the last one too.
    EXPECT_EQ(csvBytes.count("\r\n"), 9);
    // As a spreadsheet reads it: marked as UTF-8, headers without the grid's leading spaces,
    // times in ISO 8601.
    EXPECT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF,Date / Time,Event,Contact-ID code,G1,"))
        << csvBytes.left(60).toStdString();
    // The first line is the header, so index 1 is the first event, and its field 1 is the time,
    // behind the number column whose header is empty. value() gives an empty string when a part is
    // missing, so a broken file fails the date check instead of reading out of range. A plain
    // split is enough as long as no quoted comma comes before the time.
    const QStringList firstEvent =
        QString::fromUtf8(csvBytes).split(QStringLiteral("\r\n")).value(1).split(u',');
    EXPECT_TRUE(QDateTime::fromString(firstEvent.value(1), Qt::ISODate).isValid())
        << firstEvent.value(1).toStdString();
    // The meanings are the table's alone: the export keeps its 17 columns.
    EXPECT_FALSE(csvBytes.contains("Meaning"));
    EXPECT_FALSE(csvBytes.contains("Burglary"));
    // 16 commas in the header line separate 17 columns. Adding a column to the export means
    // changing this number.
    EXPECT_EQ(csvBytes.left(csvBytes.indexOf("\r\n")).count(','), 16);

    // The name given is the name written, whatever its extension.
    const QString xlsx = dir.filePath(QStringLiteral("events.data"));
    const ProgramResult toXlsx =
        ctl({QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("8"),
             QStringLiteral("--xlsx"), xlsx, QStringLiteral("events")});
    ASSERT_EQ(toXlsx.exitCode, 0) << toXlsx.err.toStdString();
    // An xlsx file is a ZIP archive, so being readable as one and holding the first sheet shows
    // that the option was followed.
    const auto members = readZip(readAll(xlsx));
    ASSERT_TRUE(members.has_value());
    EXPECT_TRUE(members->contains(QStringLiteral("xl/worksheets/sheet1.xml")));

    // -o names the file as for every other command; its extension says the form. --language
    // words every line: headers, states and the count.
    const struct {
        const char* name;
        const char* language;
        // Compared with the raw bytes from the start of the file: the ZIP signature for xlsx, the
        // UTF-8 mark and the first header for csv, the padding of the first column for txt. A hex
        // escape takes in every hex digit that follows it, so text right after one must not begin
        // with 0 to 9 or a to f.
        const char* starts;
        const char* header;
        const char* state;
        // The start of the message on standard output; the path of the file must follow it
        // directly.
        const char* said;
    } outputs[] = {
        {"list.xlsx", "en", "PK\x03\x04", "Date / Time", "Finished", "8 events written to "},
        {"list.csv", "hu", "\xEF\xBB\xBF,D\xC3\xA1tum / Id\xC5\x91,", "Dátum / Idő", "Befejezve",
         "8 esemény kiírva ide: "},
        {"list.txt", "sk", " ", "Dátum / Čas", "Ukončené", "8 udalostí zapísaných do "},
    };
    for (const auto& o : outputs) {
        // Names the output file in every failure below, which would otherwise not tell which of
        // the three runs it came from.
        SCOPED_TRACE(o.name);
        const QString file = dir.filePath(QLatin1String(o.name));
        // --port and --count stand before the command, --language and -o behind it: options must
        // be understood on both sides.
        const ProgramResult r =
            ctl({QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("8"),
                 QStringLiteral("events"), QStringLiteral("--language"), QLatin1String(o.language),
                 QStringLiteral("-o"), file});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QString::fromUtf8(o.said) + file)) << r.out.toStdString();
        const QByteArray bytes = readAll(file);
        EXPECT_TRUE(bytes.startsWith(o.starts)) << bytes.left(40).toStdString();
        QString text = QString::fromUtf8(bytes);
        // The cells of a workbook are packed inside the archive and cannot be searched in the raw
        // bytes. Its headers and states are looked for in the shared strings; if that member is
        // missing, value() gives an empty array and the checks below fail.
        if (bytes.startsWith("PK")) {
            const auto parts = readZip(bytes);
            ASSERT_TRUE(parts.has_value());
            text = QString::fromUtf8(parts->value(QStringLiteral("xl/sharedStrings.xml")));
        }
        EXPECT_TRUE(text.contains(QString::fromUtf8(o.header))) << text.left(300).toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(o.state))) << text.left(300).toStdString();
    }
}

// What the emulated log holds: zone alarms and restores (130, 110 for Z4), arming and
// disarming by user 1 (401 closing and opening), and the test report (602).
TEST(EventsCommand, JsonLinesNameEachEventsContactIdAndItsMeaning) {
    // The three languages are read from the same emulator in turn. The event numbers expected
    // below hold for each run only because a download leaves the log as it was.
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    ASSERT_TRUE(modsim.started());
    struct Expected {
        // The key by which the event is found in the output. Only the events listed in a case have
        // their values compared; the form of all 12 is checked for every language.
        int number;
        int qualifier;
        const char* code;
        const char* zone;
        const char* meaning;
        const char* qualifierMeaning;
    };
    struct Case {
        const char* language;
        std::vector<Expected> events;
    };
    // In the 401 events the zone field carries the user, so user 1 reads "001". Events 9 and 10
    // are a pair that differs only in the qualifier: 3 is the closing, 1 the opening. The test
    // report has no zone and gives "000".
    const Case cases[] = {
        {"en",
         {{1, 1, "130", "001", "Burglary", "new event"},
          {2, 3, "130", "001", "Burglary", "restore"},
          {7, 1, "110", "004", "Fire alarm", "new event"},
          {9, 3, "401", "001", "Open/close by user", "closing (arm)"},
          {10, 1, "401", "001", "Open/close by user", "opening (disarm)"},
          {11, 1, "602", "000", "Periodic test report", "new event"}}},
        {"hu",
         {{1, 1, "130", "001", "Betörés", "új esemény"},
          {9, 3, "401", "001", "Nyitás/zárás felhasználó által", "zárás (élesítés)"}}},
        {"ro", {{8, 3, "110", "004", "Alarmă de incendiu", "restabilire"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        const ProgramResult result =
            ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--count"),
                 QStringLiteral("12"), QStringLiteral("--json"), QStringLiteral("--language"),
                 QString::fromLatin1(c.language), QStringLiteral("events")});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The output is one object to a line with no array around them, so every line has to be
        // valid JSON by itself.
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 12) << result.out.toStdString();
        // Keyed by number so that the checks don't depend on the order of the lines. A number that
        // comes twice replaces the earlier object, which then shows as a size below 12 after the
        // loop.
        QMap<int, QJsonObject> byNumber;
        for (const QString& line : lines) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            ASSERT_TRUE(doc.isObject()) << line.toStdString();
            const QJsonObject o = doc.object();
            // Presence is checked apart from the values, because a missing key reads as 0 or as an
            // empty string and could pass for a real value.
            for (const char* key : {"number", "time", "code", "qualifier", "meaning",
                                    "qualifierMeaning", "account", "zone", "channels", "state"})
                EXPECT_TRUE(o.contains(QLatin1String(key))) << key << " in " << line.toStdString();
            EXPECT_EQ(o.value("account").toString(), QStringLiteral("1234"));
            EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODate).isValid())
                << line.toStdString();
            // These 12 are the members of the channels object; that 12 events are asked for as
            // well is a coincidence.
            EXPECT_EQ(o.value("channels").toObject().size(), 12);
            byNumber.insert(o.value("number").toInt(), o);
        }
        EXPECT_EQ(byNumber.size(), 12);
        // Compared as text: the log of the emulator has fixed times, and the time is printed in
        // local form, with no offset or Z behind it.
        EXPECT_EQ(byNumber.value(1).value("time").toString(),
                  QStringLiteral("2024-05-17T18:42:07"));
        for (const Expected& e : c.events) {
            SCOPED_TRACE(e.number);
            // An event that is not there gives an empty object, so the comparisons below fail one
            // by one and nothing is read out of range.
            const QJsonObject o = byNumber.value(e.number);
            EXPECT_EQ(o.value("qualifier").toInt(), e.qualifier);
            EXPECT_EQ(o.value("code").toString(), QString::fromLatin1(e.code));
            EXPECT_EQ(o.value("zone").toString(), QString::fromLatin1(e.zone));
            EXPECT_EQ(o.value("meaning").toString(), QString::fromUtf8(e.meaning));
            EXPECT_EQ(o.value("qualifierMeaning").toString(),
                      QString::fromUtf8(e.qualifierMeaning));
        }
    }
}

// A log shorter than asked for counts as success: exit code 0, the events that exist in the file,
// and a note on standard error that gives both numbers.
TEST(EventsCommand, AShorterLogEndsTheDownloadWithWhatThereIs) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0"),
                          QStringLiteral("--events"), QStringLiteral("9")});
    ASSERT_TRUE(modsim.started());
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("events.txt"));
    // --timeout 1500 is the tool's own limit, while the 60 seconds of ctl() still bound the whole
    // run.
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--timeout"),
             QStringLiteral("1500"), QStringLiteral("--count"), QStringLiteral("20"),
             QStringLiteral("--text"), text, QStringLiteral("events")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("the module holds 9 events (20 asked for)")))
        << result.err.toStdString();
    // A header and the 9 events. The file must hold no empty lines for the 11 that the log could
    // not supply.
    EXPECT_EQ(readAll(text).count('\n'), 10);
}

// A line so bad that the module gives up re-sending an event: that is no short log.
TEST(EventsCommand, ALineThatBreaksTheDownloadOffFails) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0"),
                          QStringLiteral("--drop"), QStringLiteral("0.01"),
                          QStringLiteral("--seed"), QStringLiteral("3")});
    ASSERT_TRUE(modsim.started());
    // 100 events are asked for so that a loss rate of 0.01 has enough traffic to hit.
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--timeout"),
             QStringLiteral("3000"), QStringLiteral("--count"), QStringLiteral("100"),
             QStringLiteral("events")});
    // Exit code 2 is what sets a broken download apart from a short log, which ends with 0. A
    // script that looks only at the code must not take a partial list for a complete one.
    EXPECT_EQ(result.exitCode, 2) << result.err.toStdString();
    // Which message appears depends on where the losses strike: at the password, before the first
    // whole event or in the middle of the list. Any of the three is right, so a change of timing
    // does not break the test.
    EXPECT_TRUE(result.err.contains(QStringLiteral("the download broke off")) ||
                result.err.contains(QStringLiteral("no event arrived whole")) ||
                result.err.contains(QStringLiteral("refused the password")))
        << result.err.toStdString();
}

// Every refusal has the same form: exit code 2 and a single line on standard error that names the
// option or the rule.
TEST(EventsCommand, BadOptionsAreRefusedBeforeTheModuleIsAsked) {
    struct Case {
        QStringList args;
        QString message;
    };
    // 7 and 1001 are the first values outside the permitted 8 to 1000, and "many" must be told
    // apart from a number out of range. -o counts as one of the output options, so it cannot be
    // joined with --csv even though both ask for the same form. "events --csv" ends before the
    // file name.
    const Case cases[] = {
        {{QStringLiteral("--count"), QStringLiteral("7"), QStringLiteral("events")},
         QStringLiteral("--count takes 8 to 1000")},
        {{QStringLiteral("--count"), QStringLiteral("1001"), QStringLiteral("events")},
         QStringLiteral("--count takes 8 to 1000")},
        {{QStringLiteral("--count"), QStringLiteral("many"), QStringLiteral("events")},
         QStringLiteral("--count needs a number")},
        {{QStringLiteral("--csv"), QStringLiteral("a"), QStringLiteral("--text"),
          QStringLiteral("b"), QStringLiteral("events")},
         QStringLiteral("at most one of")},
        {{QStringLiteral("events"), QStringLiteral("extra")}, QStringLiteral("takes no arguments")},
        {{QStringLiteral("--json"), QStringLiteral("--csv"), QStringLiteral("a"),
          QStringLiteral("events")},
         QStringLiteral("at most one of")},
        {{QStringLiteral("events"), QStringLiteral("--csv")}, QStringLiteral("--csv needs a FILE")},
        {{QStringLiteral("events"), QStringLiteral("-o"), QStringLiteral("list.data")},
         QStringLiteral("-o needs a FILE ending in .csv, .xlsx or .txt")},
        {{QStringLiteral("events"), QStringLiteral("-o"), QStringLiteral("a.csv"),
          QStringLiteral("--csv"), QStringLiteral("b.csv")},
         QStringLiteral("at most one of")},
        {{QStringLiteral("--language"), QStringLiteral("de"), QStringLiteral("events")},
         QStringLiteral("--language takes hu, en, sk or ro")},

    };
    for (const Case& c : cases) {
        // No module on this port: a refusal must come before the search for one.
        QStringList args{QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo")};
        // The port goes first and the arguments of the case follow, so a case can end in an option
        // that lacks its value without swallowing --port.
        args << c.args;
        const ProgramResult result = ctl(args, 20000);
        EXPECT_EQ(result.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // Exactly one line feed: the message must not be followed by a usage text or by a second
        // error about the port.
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }
}

// A file that cannot be written: one line saying why, exit 2, and the old file as it was.
TEST(EventsCommand, AnExportThatCannotBeWrittenIsOneLineAndKeepsTheOldFile) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    ASSERT_TRUE(modsim.started());
    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("events.old"));
    {
        // The inner block closes the file and so writes out its buffer before the tool runs. Left
        // open, the text might not be on disk yet when the tool meets the file.
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previous list");
    }
    struct Case {
        QString option;
        QString file;
        // When set, the tool runs under a limit of 256 bytes for a file, which makes the write
        // fail part of the way through, as on a full disk.
        bool diskFull;
    };
    // The first case fails because the folder does not exist, the others while the data is being
    // written. These rely on an export of 8 events being larger than 256 bytes in every form; one
    // that fitted would succeed and break the check of the exit code.
    const Case cases[] = {
        {QStringLiteral("--xlsx"), dir.filePath(QStringLiteral("no-folder/events.xlsx")), false},
        {QStringLiteral("--xlsx"), old, true},
        {QStringLiteral("--csv"), old, true},
        {QStringLiteral("--text"), old, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.option + u' ' + c.file).toStdString());
        // Calls runProgram() directly because ctl() has no way to pass on the file size limit.
        const ProgramResult result =
            runProgram(QStringLiteral("zalvo3ctl"),
                       {QStringLiteral("--no-book"), QStringLiteral("--port"), modsim.ptyPath(),
                        QStringLiteral("--count"), QStringLiteral("8"), c.option, c.file,
                        QStringLiteral("events")},
                       60000, {}, c.diskFull ? limitFileSize(256) : nullptr);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        // The message has to name the file that was asked for, not some other path used on the
        // way.
        EXPECT_TRUE(result.err.contains(c.file)) << result.err.toStdString();
        // Checked after every case, as all of them share this one file. An export that opened its
        // target for writing at once would empty it before the failure, so the old list may be
        // replaced only when the new one is complete.
        EXPECT_EQ(readAll(old), QByteArray("previous list"));
    }
}

} // namespace
