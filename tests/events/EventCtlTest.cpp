// zalvo3ctl events against the module emulator on a pseudo-terminal.

#include "ZipReader.h"

#include <ProgramRunner.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zalvo::test;

namespace {

ProgramResult ctl(const QStringList& args, int timeoutMs = 60000) {
    return runProgram(QStringLiteral("zalvo3ctl"), args, timeoutMs);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(EventsCommand, PrintsTheTableAndWritesEachFormat) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0")});
    ASSERT_TRUE(modsim.started());
    const QString port = modsim.ptyPath();

    const ProgramResult table = ctl({QStringLiteral("--port"), port, QStringLiteral("--count"),
                                     QStringLiteral("12"), QStringLiteral("events")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList lines = table.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 13) << table.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Date / Time")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Contact-ID code")));
    for (int n = 1; n <= 12; ++n) {
        EXPECT_TRUE(lines[n].startsWith(QString::number(n) + u' ')) << lines[n].toStdString();
        EXPECT_TRUE(lines[n].contains(QStringLiteral(" 1234 "))) << lines[n].toStdString();
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = dir.filePath(QStringLiteral("events.csv"));
    const ProgramResult toCsv =
        ctl({QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("8"),
             QStringLiteral("--csv"), csv, QStringLiteral("events")});
    ASSERT_EQ(toCsv.exitCode, 0) << toCsv.err.toStdString();
    EXPECT_TRUE(toCsv.out.contains(QStringLiteral("8 events written")));
    const QByteArray csvBytes = readAll(csv);
    EXPECT_EQ(csvBytes.count("\r\n"), 9);
    EXPECT_TRUE(csvBytes.startsWith(", Date / Time,")) << csvBytes.left(40).toStdString();

    // The name given is the name written, whatever its extension.
    const QString xlsx = dir.filePath(QStringLiteral("events.data"));
    const ProgramResult toXlsx =
        ctl({QStringLiteral("--port"), port, QStringLiteral("--count"), QStringLiteral("8"),
             QStringLiteral("--xlsx"), xlsx, QStringLiteral("events")});
    ASSERT_EQ(toXlsx.exitCode, 0) << toXlsx.err.toStdString();
    const auto members = readZip(readAll(xlsx));
    ASSERT_TRUE(members.has_value());
    EXPECT_TRUE(members->contains(QStringLiteral("xl/worksheets/sheet1.xml")));
}

TEST(EventsCommand, AShorterLogEndsTheDownloadWithWhatThereIs) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0"),
                          QStringLiteral("--events"), QStringLiteral("9")});
    ASSERT_TRUE(modsim.started());
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("events.txt"));
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--timeout"),
             QStringLiteral("1500"), QStringLiteral("--count"), QStringLiteral("20"),
             QStringLiteral("--text"), text, QStringLiteral("events")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("the module holds 9 events (20 asked for)")))
        << result.err.toStdString();
    EXPECT_EQ(readAll(text).count('\n'), 10);
}

// A line so bad that the module gives up re-sending an event: that is no short log.
TEST(EventsCommand, ALineThatBreaksTheDownloadOffFails) {
    ModsimProcess modsim({QStringLiteral("--status-period"), QStringLiteral("0"),
                          QStringLiteral("--drop"), QStringLiteral("0.01"),
                          QStringLiteral("--seed"), QStringLiteral("3")});
    ASSERT_TRUE(modsim.started());
    const ProgramResult result =
        ctl({QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--timeout"),
             QStringLiteral("3000"), QStringLiteral("--count"), QStringLiteral("100"),
             QStringLiteral("events")});
    EXPECT_EQ(result.exitCode, 2) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("the download broke off")) ||
                result.err.contains(QStringLiteral("no event arrived whole")) ||
                result.err.contains(QStringLiteral("refused the password")))
        << result.err.toStdString();
}

TEST(EventsCommand, BadOptionsAreRefusedBeforeTheModuleIsAsked) {
    struct Case {
        QStringList args;
        QString message;
    };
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
    };
    for (const Case& c : cases) {
        // No module on this port: a refusal must come before the search for one.
        QStringList args{QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo")};
        args << c.args;
        const ProgramResult result = ctl(args, 20000);
        EXPECT_EQ(result.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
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
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("previous list");
    }
    struct Case {
        QString option;
        QString file;
        bool diskFull;
    };
    const Case cases[] = {
        {QStringLiteral("--xlsx"), dir.filePath(QStringLiteral("no-folder/events.xlsx")), false},
        {QStringLiteral("--xlsx"), old, true},
        {QStringLiteral("--csv"), old, true},
        {QStringLiteral("--text"), old, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.option + u' ' + c.file).toStdString());
        const ProgramResult result =
            runProgram(QStringLiteral("zalvo3ctl"),
                       {QStringLiteral("--port"), modsim.ptyPath(), QStringLiteral("--count"),
                        QStringLiteral("8"), c.option, c.file, QStringLiteral("events")},
                       60000, {}, c.diskFull ? limitFileSize(256) : nullptr);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.file)) << result.err.toStdString();
        EXPECT_EQ(readAll(old), QByteArray("previous list"));
    }
}

} // namespace
