// zalvo3ctl show, export and import, end to end on files in a temporary folder.

#include "ImageFixtures.h"

#include <ProgramRunner.h>

#include <ParameterImage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zalvo {
namespace {

using test::ProgramResult;

// Runs the real program as a process of its own, so the tests see what a script sees: exit code,
// standard output and standard error.
ProgramResult ctl(const QStringList& args) {
    return test::runProgram(QStringLiteral("zalvo3ctl"), args);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder of its
// own and the same file names can be used again without clashes.
class ParameterFileCtl : public ::testing::Test {
protected:
    // Only forms the path and creates nothing, so it also serves for files that are meant to be
    // absent and for output files.
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Returns the full path, so a call can stand directly in an argument list. The file is closed
    // when the function returns, which puts the bytes on disk before the program starts. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
    QString write(const char* name, const QByteArray& bytes) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // A file that cannot be opened reads as empty, so a missing output fails the comparison with
    // the expected content instead of needing a check of its own.
    static QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A failure: exit 2 and one line on stderr that says `what`.
    static void expectOneLineError(const ProgramResult& r, const QString& what) {
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(what)) << r.err.toStdString();
        // The count includes the newline that ends the message, so a usage text or a second
        // message after it would fail here.
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    }

    // Deletes the folder with everything in it when the fixture is destroyed.
    QTemporaryDir dir_;
    // The factory image as it would be saved. It is const, so a test that needs a variant changes
    // a copy.
    const QByteArray image_ = test::defaultImage().image();
};

TEST_F(ParameterFileCtl, ExportThenImportGivesTheSameFile) {
    // The way round is image to JSON to image. The export runs twice, once into a file and once to
    // standard output, and both must give the same text before the JSON is turned back into bytes.
    const QString gzd = write("module.GZD", image_);
    const ProgramResult exported = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json"),
                                        QStringLiteral("-o"), path("module.json")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // With -o the JSON goes to the file alone; nothing may be mixed into standard output.
    EXPECT_TRUE(exported.out.isEmpty());

    const ProgramResult toStdout = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json")});
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err.toStdString();
    EXPECT_EQ(toStdout.out.toUtf8(), read(path("module.json")));
    EXPECT_TRUE(toStdout.out.contains(QStringLiteral("\"ZONE_DELAY_IN\"")));

    const ProgramResult imported = ctl({QStringLiteral("import"), path("module.json"),
                                        QStringLiteral("--output"), path("copy.GZD")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    // Compares every byte of the image, so anything that the JSON form failed to carry over would
    // show up here.
    EXPECT_EQ(read(path("copy.GZD")), image_);
}

TEST_F(ParameterFileCtl, ShowPrintsEveryRecord) {
    const ProgramResult r = ctl({QStringLiteral("show"), write("module.GZD", image_)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Going through the catalogue means that a record added to it is checked here without a change
    // to the test.
    for (const RecordShape& shape : kRecordCatalogue)
        EXPECT_TRUE(r.out.contains(QString::fromLatin1(shape.name))) << shape.name;
    EXPECT_TRUE(r.out.contains(QStringLiteral("2688 bytes")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("Image check: valid")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("ZONE_DELAY_IN    zone 1: 30 s (entry delay)")));
}

TEST_F(ParameterFileCtl, ShortLongAndForeignFilesAreShownAsTheConfiguratorReadsThem) {
    // Only the identity text changes, so the records stay readable. This is the case that gets a
    // note about the version and still exits with 0.
    QByteArray foreign = image_;
    foreign[41] = '9';
    // Bytes after the image are filled with 1 and not 0, so that they would be noticed if they
    // were read as content; the image check must still pass.
    QByteArray longer = image_ + QByteArray(5000 - image_.size(), '\x01');
    QByteArray noModule(image_.size(), 'x');
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;
        // Shown, but no parameter file a module could be given: a script must learn that.
        int exitCode = 0;
    };
    // 100 bytes are more than the 64 that a file needs to be accepted at all, so the short file is
    // shown, with its lost records marked as missing. The last case has the right size but no
    // records, which shows that length alone does not make an image valid.
    const Case cases[] = {
        {"short.GZD",
         image_.left(100),
         {QStringLiteral("shorter than the 2688-byte image"),
          QStringLiteral("ZONE_DELAY_IN:    missing from the image"),
          QStringLiteral("Image check: NOT valid")},
         2},
        {"long.GZD",
         longer,
         {QStringLiteral("5000 bytes"), QStringLiteral("longer than the 2688-byte image"),
          QStringLiteral("Image check: valid")}},
        {"foreign.GZD",
         foreign,
         {QStringLiteral("data version mismatch"), QStringLiteral("PGMv1.19"),
          QStringLiteral("ALARMTIME:        5 min")}},
        {"text.GZD", noModule, {QStringLiteral("Image check: NOT valid")}, 2},
    };
    for (const Case& c : cases) {
        const ProgramResult r = ctl({QStringLiteral("show"), write(c.name, c.bytes)});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << r.err.toStdString();
        // Exit 2 comes with one line on standard error, exit 0 with none. The expected texts are
        // looked for on standard output in both cases, as a file that fails the check is still
        // shown.
        EXPECT_EQ(r.err.count(u'\n'), c.exitCode ? 1 : 0) << c.name << r.err.toStdString();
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
    // Written before the replacement below, so this file stays valid; in the case with the absent
    // folder only the output path can then be the reason for the failure.
    const QString goodJson = write("good.json", json.toUtf8());
    // Relies on the exact spacing of the export. If the text were not found, the JSON would stay
    // valid, the import would succeed and the range case would fail. 30 is above the upper limit
    // of 25.
    json.replace(QStringLiteral("\"ALARMTIME\": 5"), QStringLiteral("\"ALARMTIME\": 30"));
    const QString rangeJson = write("range.json", json.toUtf8());
    // The content is no parameter image on purpose: any write to the file, even of a correct
    // image, would show in the comparison at the end.
    const QString existing = write("existing.GZD", "keep me");

    struct Case {
        QStringList args;
        QString message;
    };
    // The cases go from content to arguments to files: JSON that cannot be parsed or is out of
    // range, options or file names missing or too many, then inputs that are absent or under 64
    // bytes and an output folder that does not exist.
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
        // The calls write different output files or none, so the order of the cases does not
        // matter.
        expectOneLineError(ctl(c.args), c.message);
    }
    // A failed import writes nothing: no new file, an existing one unchanged.
    EXPECT_FALSE(QFile::exists(path("new.GZD")));
    EXPECT_EQ(read(existing), QByteArray("keep me"));
}

// A full disk (here: a file size limit of zero) must not turn the old file into an empty one.
TEST_F(ParameterFileCtl, AWriteThatFailsLeavesThePreviousFile) {
    const QString gzd = write("module.GZD", image_);
    // Exported through standard output and written by the test itself, because the import below
    // needs valid JSON and the program is not yet limited here.
    const ProgramResult exported = ctl({QStringLiteral("export"), gzd, QStringLiteral("--json")});
    ASSERT_EQ(exported.exitCode, 0);
    const QString json = write("module.json", exported.out.toUtf8());
    const QString oldJson = write("old.json", "previous export");
    const QString oldGzd = write("old.GZD", "previous parameters");
    const QStringList commands[] = {
        {QStringLiteral("export"), gzd, QStringLiteral("--json"), QStringLiteral("-o"), oldJson},
        {QStringLiteral("import"), json, QStringLiteral("-o"), oldGzd},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // The limit is handed to the started program, while the test itself can still write files.
        // Reading is not affected, so both commands get as far as saving their output.
        const ProgramResult r =
            test::runProgram(QStringLiteral("zalvo3ctl"), args, 20000, {}, test::limitFileSize(0));
        // "old." fits old.json as well as old.GZD: the message must name the file that could not
        // be written.
        expectOneLineError(r, QStringLiteral("old."));
    }
    EXPECT_EQ(read(oldJson), QByteArray("previous export"));
    EXPECT_EQ(read(oldGzd), QByteArray("previous parameters"));
    // The four are module.GZD, module.json, old.json and old.GZD. Hidden files are counted too, as
    // a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << "no temporary file stays behind";
}

// Opening a FIFO waits for a writer for ever; a folder is no file either.
TEST_F(ParameterFileCtl, OnlyRegularFilesAreOpened) {
    const QString fifo = path("pipe.GZD");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString json = path("pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(json).constData(), 0600), 0);
    // Each command that reads a file is tried with a pipe, and show also with a folder. For write
    // and compare the port does not exist either, so a complaint about the file shows that it was
    // checked first.
    const QStringList commands[] = {
        {QStringLiteral("show"), fifo},
        {QStringLiteral("export"), fifo, QStringLiteral("--json")},
        {QStringLiteral("import"), json, QStringLiteral("-o"), path("x.GZD")},
        {QStringLiteral("show"), dir_.path()},
        // Checked before any module is looked for.
        {QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo"),
         QStringLiteral("write"), fifo},
        {QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo"),
         QStringLiteral("compare"), fifo},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const ProgramResult r = test::runProgram(QStringLiteral("zalvo3ctl"), args, 10000);
        // Must come before the exit code: a program stuck in opening the pipe never gets as far as
        // returning one. ASSERT ends the test at the first such command, so the rest do not hang
        // as well.
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("not a regular file")) ||
                    r.err.contains(QStringLiteral("is a folder")))
            << r.err.toStdString();
    }
}

// Texts from a file reach the terminal with their control characters escaped.
TEST_F(ParameterFileCtl, ControlCharactersAreShownEscaped) {
    ParameterImage image;
    image.loadBytes(image_);
    const int sms = image.findRecord(QStringLiteral("EVENT_SMS"));
    // The data follows the record's header and so cannot start at 0; a negative result means that
    // the record was not found.
    ASSERT_GT(sms, 0);
    const QByteArray text("\x1b]0;owned\x07\x1b[2J");
    // Stored like any SMS text, length byte first: 14 here, then the 14 characters from sms + 1
    // on.
    image[sms] = static_cast<std::uint8_t>(text.size());
    for (int i = 0; i < text.size(); ++i)
        image[sms + 1 + i] = static_cast<std::uint8_t>(text[i]);
    const ProgramResult shown = ctl({QStringLiteral("show"), write("esc.GZD", image.image())});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    // 1B starts a terminal command and 07 ends the one that sets the window title, so neither may
    // reach the output as it is.
    EXPECT_FALSE(shown.out.contains(QChar(0x1B)));
    EXPECT_FALSE(shown.out.contains(QChar(0x07)));
    EXPECT_TRUE(shown.out.contains(QStringLiteral("\\x1b]0;owned\\x07\\x1b[2J")))
        << shown.out.toStdString();

    // A foreign identity header with an escape sequence, in the note and in the error of write.
    QByteArray foreign = image_;
    // Four bytes replace four, so the length and the position of all records stay the same and
    // only the identity text is foreign.
    foreign.replace(0, 4, "\x1b[5m");
    const QString foreignFile = write("foreign.GZD", foreign);
    const ProgramResult note = ctl({QStringLiteral("show"), foreignFile});
    EXPECT_FALSE(note.out.contains(QChar(0x1B)));
    EXPECT_TRUE(note.out.contains(QStringLiteral("\\x1b[5m"))) << note.out.toStdString();
    // The identity is quoted although the port does not exist, so write refuses the file before it
    // tries to reach a module.
    const ProgramResult refused =
        ctl({QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo"),
             QStringLiteral("write"), foreignFile});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(refused.err.contains(QChar(0x1B)));
    EXPECT_TRUE(refused.err.contains(QStringLiteral("\\x1b[5m"))) << refused.err.toStdString();
}

TEST_F(ParameterFileCtl, DiffNamesEveryDifferingParameterWithBothValues) {
    ParameterImage changed = test::defaultImage();
    // findRecord gives the first data byte, which is the element of zone 1; its factory value is
    // 30.
    changed[changed.findRecord(QStringLiteral("ZONE_DELAY_IN"))] = 99;
    // Flips the flag whatever its factory value is, so a difference is certain. The check of this
    // row below looks only at its beginning for that reason.
    changed[changed.findRecord(QStringLiteral("REL1_BEEP"))] ^= 1;
    const QString a = write("a.GZD", image_);
    const QString b = write("b.GZD", changed.image());

    const ProgramResult r = ctl({QStringLiteral("diff"), a, b});
    // As with the usual diff tools, 1 means that the files differ and is no error: standard error
    // stays empty. Equal files give 0 and failures 2.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Two lines that name the files, one for each of the two differences, and the total. Empty
    // lines are dropped by the split.
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "A: " + a.toStdString());
    EXPECT_EQ(lines[1].toStdString(), "B: " + b.toStdString());
    EXPECT_EQ(lines[2].toStdString(), "ZONE_DELAY_IN    zone 1: A 30 s | B 99 s (entry delay)");
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("REL1_BEEP:        A ")))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4].toStdString(), "2 parameters differ");
}

TEST_F(ParameterFileCtl, DiffInALanguageUsesTheEditorsWords) {
    ParameterImage changed = test::defaultImage();
    changed[changed.findRecord(QStringLiteral("ZONE_DELAY_IN"))] = 99;
    changed[changed.findRecord(QStringLiteral("INCALL_CLIP")) + 1] = 2;
    // The offset is used for both images, which holds because both come from defaultImage and have
    // the same layout.
    const int beep = changed.findRecord(QStringLiteral("REL1_BEEP"));
    changed[beep] = 0;
    ParameterImage original = test::defaultImage();
    // Set on both sides, here to 1 and above to 0, so that the words for checked and not checked
    // do not depend on the factory value.
    original[beep] = 1;
    // Element 1 is the second phone number. Its values 0 and 2 stand for choices whose wording
    // changes with the language.
    original[original.findRecord(QStringLiteral("INCALL_CLIP")) + 1] = 0;
    const QString a = write("a.GZD", original.image());
    const QString b = write("b.GZD", changed.image());

    // The editor's label, the zone's column, the unit, the choice and the check box in the
    // language's words; the record's name stays in brackets.
    const struct {
        const char* code;
        const char* delay;
        const char* clip;
        const char* beep;
    } cases[] = {
        {"hu", "Belépési késleltetés Z1: A 30 másodperc | B 99 másodperc (ZONE_DELAY_IN)",
         "Hívószám azonosítás 2. Telefonszám: A 0-  nincs | B 2-  relé 2 vezérlés (INCALL_CLIP)",
         "RELÉ1: Rövid jelzés élesítéskor és kikapcsoláskor: A bejelölve | B nincs bejelölve "
         "(REL1_BEEP)"},
        {"en", "Entry delay      Z1: A 30 seconds | B 99 seconds (ZONE_DELAY_IN)",
         "Caller ID        Phone number 2: A 0-  none | B 2-  relay 2 control (INCALL_CLIP)",
         "RELAY1: Short signal at arming and disarming: A checked | B not checked (REL1_BEEP)"},
        {"sk", "Vstupné oneskorenie Z1: A 30 sekundy | B 99 sekundy (ZONE_DELAY_IN)",
         "Identifikácia volajúceho 2. telefónne číslo: A 0-  nič | B 2-  ovládanie relé 2 "
         "(INCALL_CLIP)",
         "RELÉ1: Krátky signál pri zakódovaní a odkódovaní: A zaškrtnuté | B nezaškrtnuté "
         "(REL1_BEEP)"},
        {"ro", "Întârziere la intrare Z1: A 30 secunde | B 99 secunde (ZONE_DELAY_IN)",
         "Identificare apelant Număr de telefon 2: A 0-  nimic | B 2-  comandă releu 2 "
         "(INCALL_CLIP)",
         "RELEU1: Semnal scurt la armare și dezarmare: A bifat | B nebifat (REL1_BEEP)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const ProgramResult r = ctl({QStringLiteral("diff"), a, b, QStringLiteral("--language"),
                                     QString::fromLatin1(c.code)});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // Two file lines, three differences and the total. The first two and the last are the same
        // in every language; only the rows between them are translated.
        ASSERT_EQ(lines.size(), 6) << r.out.toStdString();
        EXPECT_EQ(lines[0].toStdString(), "A: " + a.toStdString());
        EXPECT_EQ(lines[1].toStdString(), "B: " + b.toStdString());
        // Whole lines are compared as UTF-8, so accents, the padding after the label and the
        // brackets around the record's name all count.
        EXPECT_EQ(lines[2].toStdString(), c.delay);
        EXPECT_EQ(lines[3].toStdString(), c.clip);
        EXPECT_EQ(lines[4].toStdString(), c.beep);
        EXPECT_EQ(lines[5].toStdString(), "3 parameters differ");
    }
}

// Sets of check boxes, an empty text and the arming method in the words the configurator's
// difference window shows for them (its GUI test holds the same words).
TEST_F(ParameterFileCtl, DiffInALanguageWordsChoicesAndCheckBoxesAsTheEditor) {
    ParameterImage original = test::defaultImage();
    // The offsets are taken from the original and used for its copy too, which has the same
    // layout.
    const auto at = [&](const char* record) {
        return original.findRecord(QString::fromLatin1(record));
    };
    // The factory values are cleared before the copy is made, so that the A side shows the wording
    // for nothing checked, an empty text and mode 0. Each later change to the copy then gives
    // exactly one row.
    original[at("EVENT_MATRIX") + 1] = 0;
    original[at("REL1_ACT")] = 0;
    original[at("REL1_ACT") + 1] = 0;
    original[at("EVENT_SMS")] = 0;
    original[at("ONOFF_MODE")] = 0;
    ParameterImage changed = original;
    // The second byte of the word is the low one. 16 is bit 4, the centre.
    changed[at("EVENT_MATRIX") + 1] = 16; // event 1 to the centre
    // 1 | 8 = 9 sets bits 0 and 3, which appear as the entries 00 and 03 of the list of relay
    // events.
    changed[at("REL1_ACT") + 1] = 1 | 8;  // a phone call and event 03
    changed[at("EVENT_SMS")] = 5;
    for (int i = 0; i < 5; ++i)
        changed[at("EVENT_SMS") + 1 + i] = static_cast<std::uint8_t>("Teszt"[i]);
    changed[at("ONOFF_MODE")] = 3;
    const QString a = write("a.GZD", original.image());
    const QString b = write("b.GZD", changed.image());

    const struct {
        const char* code;
        const char* channels;
        const char* text;
        const char* relay;
        const char* arming;
    } cases[] = {
        {"en", "A none checked | B Center", "A (empty) | B \"Teszt\"",
         "A none checked | B 00. Remote control by phone, 03. Z2 Alarm",
         "A 0 - Always armed | B 3 - With a single pulse: IN4 short pulse = Arm/Disarm"},
        {"sk", "A nič nezaškrtnuté | B Záložný GSM", "A (prázdne) | B \"Teszt\"",
         "A nič nezaškrtnuté | B 00. Diaľkové ovládanie telefónom, 03. Z2 Poplach",
         "A 0 - Vždy zakódované | B 3 - Jedným druhom impulzu: IN4 skratový impulz = "
         "Zakódovanie/Odkódovanie"},
        {"ro", "A nimic bifat | B GSM de rezervă", "A (gol) | B \"Teszt\"",
         "A nimic bifat | B 00. Telecomandă prin telefon, 03. Z2 Alarmă",
         "A 0 - Armat permanent | B 3 - Cu un singur tip de impuls: IN4 impuls de scurtcircuit = "
         "Armare/Dezarmare"},
        {"hu", "A egyik sincs bejelölve | B Tartalék GSM", "A (üres) | B \"Teszt\"",
         "A egyik sincs bejelölve | B 00. Telefonos távvezérlés, 03. Z2 Riasztás",
         "A 0 - Mindig élesítve | B 3 - Egyféle impulzussal: IN4 rövidzár impulzus = "
         "Élesítés/Kikapcsolás"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const ProgramResult r = ctl({QStringLiteral("diff"), a, b, QStringLiteral("--language"),
                                     QString::fromLatin1(c.code)});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // Two file lines, four differences and the total.
        ASSERT_EQ(lines.size(), 7) << r.out.toStdString();
        const struct {
            int line;
            const char* values;
            // The line numbers follow the order of the records in the image, not the order in
            // which they were changed above.
            const char* record;
        } expected[] = {{2, c.channels, "EVENT_MATRIX"},
                        {3, c.text, "EVENT_SMS"},
                        {4, c.relay, "REL1_ACT"},
                        {5, c.arming, "ONOFF_MODE"}};
        for (const auto& e : expected) {
            // Only the end of the line is compared, values and record name; the label in front of
            // it differs from language to language and is left out. Both placeholders are filled
            // in one call, so a percent sign in the values could not be taken for one.
            const QString want =
                QStringLiteral(" %1 (%2)").arg(QString::fromUtf8(e.values), e.record);
            EXPECT_TRUE(lines[e.line].endsWith(want))
                << lines[e.line].toStdString() << "\n  wanted the end " << want.toStdString();
        }
    }
}

TEST_F(ParameterFileCtl, AnUnknownLanguageIsAUsageError) {
    const QString a = write("a.GZD", image_);
    for (const char* language : {"de", "english", ""}) {
        SCOPED_TRACE(language);
        // The file is compared with itself, so without the check of the language the run would end
        // with 0; the error can only come from the option.
        const ProgramResult diff = ctl({QStringLiteral("diff"), a, a, QStringLiteral("--language"),
                                        QString::fromLatin1(language)});
        expectOneLineError(diff, QStringLiteral("diff: --language takes hu, en, sk or ro"));
        EXPECT_TRUE(diff.out.isEmpty()) << diff.out.toStdString();
        // Refused before any module is looked for.
        expectOneLineError(ctl({QStringLiteral("--port"), QStringLiteral("/dev/nonexistent-zalvo"),
                                QStringLiteral("compare"), a, QStringLiteral("--all"),
                                QStringLiteral("--language"), QString::fromLatin1(language)}),
                           QStringLiteral("compare: --language takes hu, en, sk or ro"));
    }
}

TEST_F(ParameterFileCtl, DiffOfEqualFilesSaysSoAndExitsZero) {
    const ProgramResult r =
        ctl({QStringLiteral("diff"), write("a.GZD", image_), write("b.GZD", image_)});
    // Two files with different names and the same bytes: what counts is the content.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("are equal"))) << r.out.toStdString();
}

TEST_F(ParameterFileCtl, DiffOfAnUnreadableFileIsAnError) {
    const QString good = write("good.GZD", image_);
    // The bad file stands once first and once second, so both arguments must be checked. 20 bytes
    // are too few for a parameter file, and a single name gives the usage line.
    const struct {
        QStringList args;
        QString what;
    } cases[] = {
        {{good, write("short.GZD", image_.left(20))}, QStringLiteral("short.GZD")},
        {{path("absent.GZD"), good}, QStringLiteral("absent.GZD")},
        {{good, dir_.path()}, dir_.path()},
        {{good}, QStringLiteral("usage: diff A.GZD B.GZD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramResult r = ctl(QStringList{QStringLiteral("diff")} + c.args);
        expectOneLineError(r, c.what);
        // The lines that name A and B must not be printed until both files have been read.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(ParameterFileCtl, AllGoesOnlyWithCompare) {
    expectOneLineError(ctl({QStringLiteral("diff"), write("a.GZD", image_), write("b.GZD", image_),
                            QStringLiteral("--all")}),
                       QStringLiteral("--all goes with compare"));
}

TEST_F(ParameterFileCtl, NoVerifyGoesOnlyWithWrite) {
    // These commands do not write to a module, so there is nothing to verify. --simulate spares
    // them a real port, and the option must be refused even so.
    for (const char* command : {"compare", "read", "show"}) {
        SCOPED_TRACE(command);
        expectOneLineError(ctl({QStringLiteral("--simulate"), QString::fromLatin1(command),
                                write("a.GZD", image_), QStringLiteral("--no-verify")}),
                           QStringLiteral("--no-verify goes with write"));
    }
}

} // namespace
} // namespace zalvo
