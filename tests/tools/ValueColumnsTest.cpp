// Values set by name (zalvo3ctl set, the value columns of plans and bench values files): what
// the module will hold is what the installer is told, and a spreadsheet's empty row is no
// module.

#include <BenchValues.h>
#include <DefaultModuleImage.h>
#include <ParameterText.h>
#include <ParameterValues.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

// Gives each caller its own image built from the emulator's defaults, so a value set in one case
// cannot reach the next.
ParameterImage factoryImage() {
    const sim::ModuleImage bytes = sim::buildDefaultModuleImage();
    ParameterImage image;
    image.loadBytes(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size())));
    return image;
}

// Reads a value back through the JSON export instead of from raw offsets. `index` counts from 0
// and is ignored for a record with a single value. An unknown record or an index past the end
// gives an undefined value, which toInt() turns into 0 and toString() into an empty text.
QJsonValue valueOf(const ParameterImage& image, const QString& record, int index = 0) {
    const QJsonValue value =
        imageToJson(image).object().value(QStringLiteral("records")).toObject().value(record);
    return value.isArray() ? value.toArray().at(index) : value;
}

// Letters the module lacks are replaced by their plain form and the installer is told: "Riasztás ő
// €" becomes "Riasztas o €". The € stays, so a character outside ASCII is not replaced merely for
// being that.
TEST(ParameterValues, ATextTheModuleKeepsOtherwiseIsSaidWithTheStoredText) {
    struct Case {
        const char* name;
        QString value;
        QString stored;  // as the module holds it
        QString note;    // empty: kept as given
        QString refusal; // non-empty: refused, the image untouched
    };
    const Case cases[] = {
        {"EVENT_SMS.1",
         QStringLiteral("Riasztás ő €"),
         QStringLiteral("Riasztas o €"),
         QStringLiteral("stored as \"Riasztas o €\""),
         {}},
        {"EVENT_SMS.2", QStringLiteral("Alarm zone 1"), QStringLiteral("Alarm zone 1"), {}, {}},
        // Not in the module's character set at all: refused, never guessed.
        {"EVENT_SMS.3",
         QStringLiteral("Alarm ✓"),
         {},
         {},
         QStringLiteral("cannot be stored in an SMS text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterImage image = factoryImage();
        // Taken before the call, so that a refusal can be shown to leave every byte of the image
        // as it was.
        const QByteArray before = image.image();
        // Filled beforehand on purpose: for "Alarm zone 1" the expected note is empty, which holds
        // only if setParameterValue clears what the caller passed in.
        QString note = QStringLiteral("left over");
        const auto problem = setParameterValue(image, QString::fromLatin1(c.name), c.value, &note);
        if (!c.refusal.isEmpty()) {
            ASSERT_TRUE(problem.has_value());
            EXPECT_TRUE(problem->contains(c.refusal)) << problem->toStdString();
            EXPECT_EQ(image.image(), before);
            continue;
        }
        // The text after << is evaluated only when the assertion fails, so the empty optional is
        // not dereferenced on success.
        ASSERT_FALSE(problem.has_value()) << problem->toStdString();
        const QString name = QString::fromLatin1(c.name);
        // Names count from 1 and the JSON array from 0: "EVENT_SMS.2" gives "2" and then index 1.
        const int index = name.section(u'.', 1).toInt() - 1;
        EXPECT_EQ(valueOf(image, name.section(u'.', 0, 0), index).toString(), c.stored);
        EXPECT_EQ(note, c.note);
    }
}

// A choice can be given as its word in either case ("No"), as its number ("1") or as both together
// ("1 - yes"). The words belong to the record: "yes" is 1 for REL1_BEEP and no value for
// ZONE_CIRCUIT.1.
TEST(ParameterValues, ChoicesTakeTheWordsShowPrintsAndRangesSayTheirUnit) {
    struct Case {
        const char* name;
        const char* value;
        int number;          // as stored, when taken
        const char* refusal; // non-null: refused with this text
    };
    // The refused numbers lie above their ranges, two of them by just one: 26 against 5..25 min
    // and 24 against 0..23. The last has no unit, so its message ends with the range. REL2_TIME
    // shows a word that stands for a large stored number, 255.
    const Case cases[] = {
        {"REL1_BEEP", "yes", 1, nullptr},
        {"REL1_BEEP", "No", 0, nullptr},
        {"REL1_BEEP", "1 - yes", 1, nullptr},
        {"ZONE_24H.2", "24-hour zone", 1, nullptr},
        {"REL2_TIME", "bistable, switched off only by phone", 255, nullptr},
        {"INCALL_CLIP.1", "relay 2 control", 2, nullptr},
        {"CENTRAL_MODE", "1", 1, nullptr},
        {"REL1_BEEP", "maybe", 0, "\"maybe\" is not a whole number"},
        // A word of another record's choices is no value here.
        {"ZONE_CIRCUIT.1", "yes", 0, "\"yes\" is not a whole number"},
        {"ZONE_DELAY_IN.3", "300", 0, "300 is outside 0..254 s"},
        {"ALARMTIME", "26", 0, "26 is outside 5..25 min"},
        {"TEST_TIME_H", "24", 0, "24 is outside 0..23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ParameterImage image = factoryImage();
        const QString name = QString::fromLatin1(c.name);
        // No note is passed here; the argument is optional.
        const auto problem = setParameterValue(image, name, QString::fromUtf8(c.value));
        if (c.refusal) {
            ASSERT_TRUE(problem.has_value());
            // Compared as a whole, unlike the SMS refusal above, so the range, its unit and the
            // quoted input are all part of what is fixed.
            EXPECT_EQ(*problem, QString::fromUtf8(c.refusal));
            continue;
        }
        ASSERT_FALSE(problem.has_value()) << problem->toStdString();
        // A name without a dot, such as ALARMTIME, has no number to take off and uses index 0.
        const int index = name.contains(u'.') ? name.section(u'.', 1).toInt() - 1 : 0;
        EXPECT_EQ(valueOf(image, name.section(u'.', 0, 0), index).toInt(), c.number);
    }
}

TEST(BenchValues, ASpreadsheetsEmptyRowIsSkippedWithANote) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("values.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CTID_ACCOUNT;PHONE_NUMBERS.5;EVENT_SMS.1;label\r\n"
               "0A01;+3611;Riaszt\xc3\xa1s;Bolt\r\n"
               ";;;\r\n"
               "  ;  ; ;\r\n"
               "\r\n"
               "0A02;+3622;Alarm;Iroda\r\n");
    // Closing flushes the buffered text; the reader opens the file by its path and must find all
    // of it.
    file.close();
    auto read = readBenchValues(path, factoryImage());
    // std::get<QString> would throw on a successful read, but the message is built only when the
    // assertion fails.
    ASSERT_TRUE(std::holds_alternative<BenchValues>(read)) << std::get<QString>(read).toStdString();
    const BenchValues& values = std::get<BenchValues>(read);
    ASSERT_EQ(values.rows.size(), 2u) << "two modules, not three or four";
    EXPECT_EQ(values.rows[0].line, 2);
    // Skipped rows still count, so the line number is the one a user sees in the spreadsheet or
    // editor.
    EXPECT_EQ(values.rows[1].line, 6);
    EXPECT_EQ(values.rows[1].values.label, QStringLiteral("Iroda"));
    EXPECT_EQ(
        values.notes,
        (QStringList{path + QStringLiteral(":3: a row with no value in any column is skipped"),
                     path + QStringLiteral(":4: a row with no value in any column is skipped"),
                     path + QStringLiteral(":2: column EVENT_SMS.1: stored as \"Riasztas\"")}));
}

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. The file is closed
// when `file` goes out of scope on return, so the caller can read it at once; `dir` has to outlive
// that reading.
QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("values.csv"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(BenchValues, EveryBadRowIsNamedInOnePass) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "CTID_ACCOUNT,ALARMTIME\n"
                                        "0A01,5\n"
                                        "0A0G,5\n"
                                        "0A03,5\n"
                                        "0A04,30\n"
                                        "0A05,5,extra\n");
    auto read = readBenchValues(path, factoryImage());
    ASSERT_TRUE(std::holds_alternative<QString>(read));
    const QStringList problems = std::get<QString>(read).split(u'\n');
    ASSERT_EQ(problems.size(), 3) << std::get<QString>(read).toStdString();
    EXPECT_TRUE(problems[0].startsWith(path + QStringLiteral(":3: column CTID_ACCOUNT: ")));
    EXPECT_EQ(problems[1], path + QStringLiteral(":5: column ALARMTIME: 30 is outside 5..25 min"));
    EXPECT_TRUE(problems[2].startsWith(path + QStringLiteral(":6: 3 columns, the header has 2")));
}

// A spreadsheet reads "+36301234567" as a number and writes it back without its "+".
TEST(BenchValues, APhoneNumberThatLostItsPlusIsWarnedOf) {
    QTemporaryDir dir;
    // Of the six numbers two are warned of, both starting with 36 and no plus. Numbers with a
    // plus, and those starting with 06, pass without a note.
    const QString path = writeFile(dir, "PHONE_NUMBERS.5,PHONE_NUMBERS.1,SMSFW_NUMBER1\n"
                                        "36301234567,+36301234567,06301234567\n"
                                        "+3611,0611234567,36201112222\n");
    auto read = readBenchValues(path, factoryImage());
    // A lost plus is only a note: the read still succeeds and yields values.
    ASSERT_TRUE(std::holds_alternative<BenchValues>(read)) << std::get<QString>(read).toStdString();
    const QStringList notes = std::get<BenchValues>(read).notes;
    ASSERT_EQ(notes.size(), 2) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes[0].startsWith(
        path + QStringLiteral(":2: column PHONE_NUMBERS.5: \"36301234567\" has no leading +")));
    EXPECT_TRUE(notes[1].startsWith(
        path + QStringLiteral(":3: column SMSFW_NUMBER1: \"36201112222\" has no leading +")));
}

} // namespace
