// Every file the programs write is written whole or not at all: on a full disk (here a file
// size limit of zero, which fails writes the way a full disk does) the previous file stays.

#include <EventExport.h>
#include <IniFile.h>
#include <ParameterFile.h>
#include <ParameterImage.h>
#include <TemporaryFiles.h>
#include <WholeFile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace zalvo;

namespace {

// Limits the size of files this process writes to zero bytes while it lives.
class NoRoomForFiles {
public:
    NoRoomForFiles() {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomForFiles() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Writer {
    const char* name;
    // Writes the output to the path; returns the error text, empty when it claims success.
    std::function<QString(const QString& path)> write;
};

const QList<QStringList> kRows{{QStringLiteral(""), QStringLiteral("Date / Time")},
                               {QStringLiteral("1"), QStringLiteral("2026/12/15. 10:00:00")}};

const Writer kWriters[] = {
    {"whole file", [](const QString& p) { return writeWholeFile(p, "x").value_or(QString()); }},
    {"settings file",
     [](const QString& p) {
         IniFile ini;
         ini.setValue(QStringLiteral("Settings"), QStringLiteral("Language"), QStringLiteral("1"));
         return ini.save(p);
     }},
    {"language file", [](const QString& p) { return TemporaryFiles::write(p, "[Form]\r\n"); }},
    {"parameter file",
     [](const QString& p) {
         ParameterImage image;
         return ParameterFile::writeImageFile(p, image).error;
     }},
    {"event CSV",
     [](const QString& p) {
         return event_export::write(kRows, p, event_export::Format::Csv).error;
     }},
    {"event text",
     [](const QString& p) {
         return event_export::write(kRows, p, event_export::Format::Text).error;
     }},
    {"event spreadsheet",
     [](const QString& p) {
         return event_export::write(kRows, p, event_export::Format::Excel).error;
     }},
};

TEST(WholeFile, EveryOutputKeepsThePreviousFileWhenTheDiskRefuses) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("output"));
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("previous");
        }
        QString error;
        {
            const NoRoomForFiles full;
            error = writer.write(path);
        }
        EXPECT_FALSE(error.isEmpty()) << "a failed write is reported";
        EXPECT_TRUE(error.contains(QStringLiteral("output"))) << error.toStdString();
        EXPECT_EQ(readAll(path), QByteArray("previous"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "no temporary file stays behind";

        // With room again the same writer replaces the file.
        EXPECT_TRUE(writer.write(path).isEmpty());
        EXPECT_NE(readAll(path), QByteArray("previous"));
    }
}

} // namespace
