// Parameter files: save and open through the dialogs' logic, on real files in a temporary folder.

#include "TransferFixture.h"

#include <ParameterFile.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace zalvo;
using namespace zalvo::test;
using Outcome = ParameterFile::Outcome;

namespace {

// Saves and opens parameter files on real files while a scripted view takes the place of the
// dialogs and the progress bar. FileFixture joins one image, one recording editor, one FileView
// and one temporary folder to a ParameterFile. A test first sets the view's path and yes/no
// answer, then calls saveToFile or openFromFile, and last checks the outcome, the image, the
// editor's fill count and what the view recorded. Saving takes its bytes from the editor's values;
// opening puts bytes into the image and refills the editor from it.
struct FileView final : ParameterFileView {
    QString chooseSaveFile() override { return path; }
    QString chooseOpenFile() override { return path; }
    void showSystemMessage(const char* textId) override { messages << QString::fromLatin1(textId); }
    void showWarning(const QString& text) override { warnings << text; }
    bool askYesNo(const QString& text) override {
        questions << text;
        return answerYes;
    }
    // The angle brackets show in an expected text which parts came from the catalogue and which
    // were added around them.
    QString catalogueText(const char* textId) const override {
        return QStringLiteral("<%1>").arg(QString::fromLatin1(textId));
    }
    void setProgressMaximum(int m) override { maximum = m; }
    void setProgressPosition(int p) override { position = p; }
    void setProgressColor(ProgressColor c) override { color = c; }

    // Both choosers return this path; an empty one plays a dialog that was cancelled.
    QString path;
    bool answerYes = false;
    QStringList messages, warnings, questions;
    // -1 marks a bar that was never touched, which the save test relies on. Red below serves the
    // same end: a green bar proves that the colour was set.
    int maximum = -1, position = -1;
    ProgressColor color = ProgressColor::Red;
};

struct FileFixture {
    FileFixture() : file(image, editor, view) {
        // Only the editor starts with a valid module image, so a save works at once while the
        // fixture's own image stays default-built.
        editor.values = imageFrom(sim::buildDefaultModuleImage());
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // The ASSERT macros need a function returning void. A failure here leaves only this helper;
    // the calling test runs on.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that cannot be opened gives an empty array, just like an empty file.
    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // An image with every byte set, to see which bytes an open replaces.
    static ParameterImage marked() {
        ParameterImage image;
        for (int i = 0; i < ParameterImage::kBuffer; ++i)
            image[i] = 0xEE;
        return image;
    }

    QTemporaryDir dir;
    ParameterImage image;
    RecordingEditor editor;
    FileView view;
    // Declared last because members are built in this order: the image, editor and view exist
    // before they are handed to it.
    ParameterFile file;
};

} // namespace

TEST(ParameterFile, SaveThenOpenRoundTripsTheWholeImageWithoutAQuestion) {
    FileFixture f;
    f.view.path = f.path("a.GZD");
    ASSERT_EQ(f.file.saveToFile().outcome, Outcome::Done);
    const QByteArray saved = FileFixture::contents(f.view.path);
    // 2688 bytes are 42 blocks of 64.
    ASSERT_EQ(saved.size(), 2688);
    EXPECT_EQ(saved, f.editor.values.image());
    EXPECT_TRUE(saved.startsWith(ParameterImage::dataStructId()));
    // The identification text fills bytes 0 to 41; the rest of the first 64-byte block, 22 bytes
    // from 42 on, must be zero.
    EXPECT_EQ(saved.mid(42, 22), QByteArray(22, '\0'));
    EXPECT_EQ(f.view.position, -1) << "saving leaves the bar alone";

    // Editor and image are both emptied after this copy, so the equality below can only come from
    // the file.
    const ParameterImage built = f.editor.values;
    f.editor.values = ParameterImage{};
    f.image = ParameterImage{};
    ASSERT_EQ(f.file.openFromFile().outcome, Outcome::Done);
    EXPECT_TRUE(f.view.questions.isEmpty());
    EXPECT_TRUE(f.view.warnings.isEmpty());
    EXPECT_EQ(f.editor.fills, 1);
    EXPECT_EQ(f.editor.values.image(), built.image());
    // The bar's end is 41, one less than the number of blocks, and a finished open stands exactly
    // there.
    EXPECT_EQ(f.view.maximum, 41);
    EXPECT_EQ(f.view.position, 41);
    EXPECT_EQ(f.view.color, ProgressColor::Green);
}

TEST(ParameterFile, FailedSaveKeepsTheOldFileAndNamesItWithTheReason) {
    FileFixture f;
    f.view.path = f.path("keep.GZD");
    const QByteArray old = QByteArray("old contents of the file");
    FileFixture::write(f.view.path, old);

    // A file size limit makes the write fail half way, whoever runs the test.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ would by default end the test program at the limit; ignored, it lets the write
    // return an error instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 1000 bytes is less than the 2688 of an image, so the save cannot complete. Only the soft
    // limit is lowered, which lets the process raise it again without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so it is restored before any check that could leave
    // the test early.
    const auto result = f.file.saveToFile();
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(result.outcome, Outcome::FileError);
    EXPECT_EQ(FileFixture::contents(f.view.path), old);
    ASSERT_EQ(f.view.warnings.size(), 1);
    EXPECT_TRUE(f.view.warnings.first().contains(QStringLiteral("keep.GZD")))
        << f.view.warnings.first().toStdString();
    // The text must exceed the full path by more than three characters, so the path with mere
    // punctuation would not pass.
    EXPECT_GT(f.view.warnings.first().size(), f.view.path.size() + 3) << "and a reason";

    // A folder that does not exist: no file, a message naming it.
    f.view.warnings.clear();
    f.view.path = f.path("missing/x.GZD");
    EXPECT_EQ(f.file.saveToFile().outcome, Outcome::FileError);
    ASSERT_EQ(f.view.warnings.size(), 1);
    EXPECT_TRUE(f.view.warnings.first().contains(QStringLiteral("x.GZD")));
}

TEST(ParameterFile, SaveRefusesAnInvalidImageAndHonoursCancel) {
    FileFixture f;
    // The path is valid here, so the refusal comes from the image alone, and no file may appear.
    f.editor.values = ParameterImage{};
    f.view.path = f.path("never.GZD");
    EXPECT_EQ(f.file.saveToFile().outcome, Outcome::InvalidImage);
    EXPECT_EQ(f.view.messages, QStringList{QStringLiteral("lbTXT_CANNOT_SAVE_DATA")});
    EXPECT_FALSE(QFile::exists(f.view.path));

    // A fresh fixture has a valid image again, which leaves the empty path as the only reason not
    // to save.
    FileFixture g;
    g.view.path.clear();
    EXPECT_EQ(g.file.saveToFile().outcome, Outcome::Cancelled);
    EXPECT_TRUE(g.view.warnings.isEmpty());
}

TEST(ParameterFile, OpenReplacesOnlyTheBytesTheFileHolds) {
    const QByteArray valid = imageFrom(sim::buildDefaultModuleImage()).image();
    struct Case {
        const char* name;
        QByteArray bytes;
        int replaced; // image bytes taken from the file
        Outcome outcome;
    };
    // 2312 filler bytes follow the valid 2688, running past the image buffer to show where copying
    // stops.
    QByteArray longFile = valid + QByteArray(5000 - valid.size(), '\x42');
    // The sizes lie around the limits: 5000 bytes are cut to 4096, and 64 still open, while 40 end
    // inside the 42-byte identification and replace nothing.
    const Case cases[] = {
        {"2688 bytes", valid, 2688, Outcome::Done},
        {"5000 bytes", longFile, 4096, Outcome::Done},
        {"100 bytes", valid.left(100), 100, Outcome::Done},
        {"64 bytes", valid.left(64), 64, Outcome::Done},
        {"40 bytes", valid.left(40), 0, Outcome::ReadError},
        {"empty", QByteArray(), 0, Outcome::ReadError},
    };
    for (const Case& c : cases) {
        FileFixture f;
        f.image = FileFixture::marked();
        f.view.path = f.path("in.GZD");
        FileFixture::write(f.view.path, c.bytes);
        const auto r = f.file.openFromFile();
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        for (int i = 0; i < ParameterImage::kBuffer; ++i) {
            // For "100 bytes", offsets 0 to 99 must match the file and offset 100 onwards must
            // still be 0xEE. The condition also keeps the index inside short files.
            const std::uint8_t want =
                i < c.replaced ? std::uint8_t(c.bytes[i]) : std::uint8_t(0xEE);
            ASSERT_EQ(f.image.at(i), want) << c.name << " offset " << i;
        }
        EXPECT_EQ(f.editor.fills, 1) << c.name << ": the editor is refilled in every case";
        EXPECT_EQ(f.editor.values.image(), f.image.image()) << c.name;
        EXPECT_EQ(f.view.position, 41) << c.name;
        EXPECT_TRUE(f.view.questions.isEmpty()) << c.name;
        if (c.outcome == Outcome::ReadError) {
            EXPECT_EQ(f.view.warnings, QStringList{QStringLiteral("<lbTXT_FAILED_TO_READ_FILE>")})
                << c.name;
        } else {
            EXPECT_TRUE(f.view.warnings.isEmpty()) << c.name;
        }
    }
}

TEST(ParameterFile, ForeignDataStructIdAsksAndNoStillRefillsTheEditor) {
    QByteArray foreign = imageFrom(sim::buildDefaultModuleImage()).image();
    // Offset 40 is the tenths digit of the version, so "PGMv1.10" becomes "PGMv1.20" and all else
    // stays valid.
    foreign[40] = '2';
    for (const bool yes : {false, true}) {
        FileFixture f;
        f.image = FileFixture::marked();
        f.view.answerYes = yes;
        f.view.path = f.path("foreign.GZD");
        FileFixture::write(f.view.path, foreign);
        const auto r = f.file.openFromFile();
        EXPECT_EQ(f.view.questions,
                  QStringList{QStringLiteral("<lbTXT_INCOMPATIBLE_FILE> :  ") +
                              QString::fromLatin1(ParameterImage::dataStructId()) +
                              QStringLiteral("  <-->  KEBO,64,31,Zalvo3 GPRS,DataStruct PGMv1.20"
                                             "   <lbTXT_READ_DATA_ANYHOW>")});
        EXPECT_EQ(r.outcome, yes ? Outcome::Done : Outcome::Declined);
        // After a no, the image must keep every marked byte, yet the editor is still filled once
        // and the bar still runs to 41.
        EXPECT_EQ(f.image.image(), yes ? foreign : FileFixture::marked().image());
        EXPECT_EQ(f.editor.fills, 1);
        EXPECT_EQ(f.view.position, 41);
    }
}

TEST(ParameterFile, CancelOrAnUnreadableFileLeavesImageAndEditorAlone) {
    for (const bool cancel : {true, false}) {
        FileFixture f;
        f.image = FileFixture::marked();
        // The second path names a file never created in the fixture's fresh folder, so opening it
        // fails before any byte is read.
        f.view.path = cancel ? QString() : f.path("does-not-exist.GZD");
        const auto r = f.file.openFromFile();
        EXPECT_EQ(r.outcome, cancel ? Outcome::Cancelled : Outcome::FileError);
        EXPECT_EQ(f.image.image(), FileFixture::marked().image());
        // Unlike a file that opens but is too short, these two cases do not refill the editor.
        EXPECT_EQ(f.editor.fills, 0);
        // The bar goes to 0 and green even on cancel, replacing the view's starting -1 and red.
        EXPECT_EQ(f.view.position, 0);
        EXPECT_EQ(f.view.color, ProgressColor::Green);
        if (cancel) {
            EXPECT_TRUE(f.view.warnings.isEmpty());
        } else {
            ASSERT_EQ(f.view.warnings.size(), 1);
            EXPECT_TRUE(f.view.warnings.first().contains(QStringLiteral("does-not-exist.GZD")));
        }
    }
}
