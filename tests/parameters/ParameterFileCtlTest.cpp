// zalvo3ctl show, export and import, end to end on files in a temporary folder.

#include "ImageFixtures.h"

#include <ProgramRunner.h>

#include <ParameterImage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zalvo {
namespace {

using test::ProgramResult;

ProgramResult ctl(const QStringList& args) {
    return test::runProgram(QStringLiteral("zalvo3ctl"), args);
}

class ParameterFileCtl : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    QString write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failure: exit 2 and one line on stderr that says `what`.
    static void expectOneLineError(const ProgramResult& r, const QString& what) {
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(what)) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    }

    QTemporaryDir dir_;
    const QByteArray image_ = test::defaultImage().image();
};

TEST_F(ParameterFileCtl, ExportThenImportGivesTheSameFile) {
    const QString gzd = write("module.GZD", image_);
    const ProgramResult exported = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json"),
                                        QStringLiteral("-o"), path("module.json")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_TRUE(exported.out.isEmpty());

    const ProgramResult toStdout = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json")});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    EXPECT_EQ(toStdout.out.toUtf8(), read(path("module.json")));
    EXPECT_TRUE(toStdout.out.contains(QStringLiteral("\"ZONE_DELAY_IN\"")));

    const ProgramResult imported = ctl({QStringLiteral("import"), path("module.json"),
                                        QStringLiteral("--output"), path("copy.GZD")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(read(path("copy.GZD")), image_);
}

TEST_F(ParameterFileCtl, ShowPrintsEveryRecord) {
    const ProgramResult r = ctl({QStringLiteral("show"), write("module.GZD", image_)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const RecordShape& shape : kRecordCatalogue)
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(shape.name))) << shape.name;
    EXPECT_TRUE(r.out.contains(QStringLiteral("2688 bytes")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Image check: valid")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZONE_DELAY_IN    zone 1: 30 s (entry delay)")));
}

TEST_F(ParameterFileCtl, ShortLongAndForeignFilesAreShownAsTheConfiguratorReadsThem) {
    QByteArray foreign = image_;
    foreign[41] = '9';
    QByteArray longer = image_ + QByteArray(5000 - image_.size(), '\x01');
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    };
    const Case cases[] = {
        {"short.GZD",
         image_.left(100),
         {QStringLiteral("shorter than the 2688-byte image"),
          QStringLiteral("ZONE_DELAY_IN:    missing from the image"),
          QStringLiteral("Image check: NOT valid")}},
        {"long.GZD",
         longer,
         {QStringLiteral("5000 bytes"), QStringLiteral("longer than the 2688-byte image"),
          QStringLiteral("Image check: valid")}},
        {"foreign.GZD",
         foreign,
         {QStringLiteral("data version mismatch"), QStringLiteral("PGMv1.19"),
          QStringLiteral("ALARMTIME:        5 min")}},
    };
    for (const Case& c : cases) {
        const ProgramResult r = ctl({QStringLiteral("show"), write(c.name, c.bytes)});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.err.toStdString();
        for (const QString& text : c.expected)
            EXPECT_TRUE(r.out.contains(text)) << c.name << ": " << text.toStdString();
    }
}

TEST_F(ParameterFileCtl, BadInputGivesOneLineAndExit2) {
    const QString gzd = write("module.GZD", image_);
    const QString badJson = write("bad.json", "{\"dataStructId\": ");
    const ProgramResult exported = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json")});
    ASSERT_EQ(exported.exitCode, 0);
    QString json = exported.out;
    const QString goodJson = write("good.json", json.toUtf8());
    json.replace(QStringLiteral("\"ALARMTIME\": 5"), QStringLiteral("\"ALARMTIME\": 30"));
    const QString rangeJson = write("range.json", json.toUtf8());
    const QString existing = write("existing.GZD", "keep me");

    struct Case {
        QStringList args;
        QString message;
    };
    const Case cases[] = {
        {{QStringLiteral("import"), badJson, QStringLiteral("-o"), path("new.GZD")},
         QStringLiteral("not valid JSON")},
        {{QStringLiteral("import"), rangeJson, QStringLiteral("-o"), existing},
         QStringLiteral("records.ALARMTIME: 30 is outside 5..25")},
        {{QStringLiteral("import"), rangeJson}, QStringLiteral("import needs -o")},
        {{QStringLiteral("import"), path("absent.json"), QStringLiteral("-o"), path("x.GZD")},
         QStringLiteral("absent.json")},
        {{QStringLiteral("export"), gzd}, QStringLiteral("export needs --json")},
        {{QStringLiteral("export")}, QStringLiteral("export needs exactly one parameter file")},
        {{QStringLiteral("show"), gzd, gzd}, QStringLiteral("show needs exactly one")},
        {{QStringLiteral("show"), path("absent.GZD")}, QStringLiteral("absent.GZD")},
        {{QStringLiteral("show"), write("tiny.GZD", QByteArray(40, 'K'))},
         QStringLiteral("file read error: ")},
        {{QStringLiteral("export"), write("empty.GZD", {}), QStringLiteral("--json")},
         QStringLiteral("shorter than 64 bytes")},
        {{QStringLiteral("import"), goodJson, QStringLiteral("-o"), path("no-such-folder/x.GZD")},
         QStringLiteral("x.GZD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        expectOneLineError(ctl(c.args), c.message);
    }
    // A failed import writes nothing: no new file, an existing one unchanged.
    EXPECT_FALSE(QFile::exists(path("new.GZD")));
    EXPECT_EQ(read(existing), QByteArray("keep me"));
}

} // namespace
} // namespace zalvo
