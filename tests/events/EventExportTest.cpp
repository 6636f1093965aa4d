// The exports of the event list: file names, CSV quoting, the fixed-width text and the
// workbook, each written whole or not at all.

#include "ZipReader.h"

#include <EventExport.h>
#include <EventLog.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace zalvo;
using namespace zalvo::event_export;

namespace {

// A file that cannot be opened reads as empty, which is why compareWithData insists on a non-empty
// expected file before it compares.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The macro must expand to a string literal, since it is joined with the slash at compile time.
QString dataFile(const char* name) {
    return QStringLiteral(ZALVO_EVENT_TEST_DATA "/") + QString::fromLatin1(name);
}

// A small fixed event list as the long grid shows it: the header, four events and two rows
// not (yet) received. Event 3's caption holds a comma and quotes to exercise the quoting.
QList<QStringList> fixedList() {
    const HungarianTexts texts;
    // Only type 10 gets the special caption and the other types keep the built-in one. The
    // replacement needs its own four-character number prefix, because the row shows a caption from
    // the fifth character on.
    const FunctionEventCaptions captions([](int type) {
        return type == 10 ? QStringLiteral("11. Teszt, \"napi\" jelentés")
                          : BuiltInEventCaptions().eventCaption(type);
    });
    struct Event {
        std::uint8_t type;
        std::array<std::uint8_t, 12> channels;
        std::array<std::uint8_t, 6> time;
        std::uint8_t qualifier;
    };
    // Together the four rows show all seven marks. The last event has only zero channel bytes, so
    // its marks are all dashes and its state is empty.
    const Event events[] = {
        {0, {0x7A, 0x6E, 0, 0, 0, 0, 0x7F, 0, 0, 0, 0x76, 0x7A}, {24, 5, 17, 18, 42, 7}, 0x11},
        {9, {0x5E, 0, 0, 0, 0, 0, 0xFE, 0, 0, 0, 0, 0}, {24, 5, 17, 9, 3, 0}, 0x14},
        {10, {0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {23, 12, 31, 23, 59, 59}, 0x16},
        {8, {}, {9, 3, 7, 14, 5, 9}, 0x34},
    };
    // Seven rows are the header, four events and two rows that stay unfilled, so the exports also
    // meet rows without an event.
    EventTable table(7);
    table.setHeader(eventHeaders(false));
    int number = 1;
    for (const Event& e : events) {
        // The record starts zeroed, so the bytes not set below, such as 13 to 16 and 32 to 35, are
        // the same on each run and the expected files stay stable.
        std::array<std::uint8_t, 36> r{};
        std::copy(e.channels.begin(), e.channels.end(), r.begin() + 1);
        r[17] = e.type;
        r[18] = 0x12;
        r[19] = 0x34;
        r[20] = 0x18;
        // The high digit of this byte becomes the letter and the low digit starts the event code:
        // 0x34 followed by 0x30 reads R 430, and 0x16 followed by 0x02 reads E 602.
        r[21] = e.qualifier;
        r[22] = e.type == 10 ? 0x02 : 0x30;
        r[23] = 0x01;
        r[24] = 0x00;
        // Only the high half of this byte is shown, as the last of three zone digits. Type 9 gives
        // 10 shifted to 0xA0, so the zone reads 00A.
        r[25] = static_cast<std::uint8_t>((e.type + 1) << 4);
        std::copy(e.time.begin(), e.time.end(), r.begin() + 26);
        table.setEventRow(number, event_log::fillEventRow(number, r.data(), captions, texts));
        ++number;
    }
    return table.cells();
}

// Set ZALVO_WRITE_EVENT_DATA=1 once to write the expected files, then review them by eye.
void compareWithData(const QByteArray& written, const char* name) {
    // With the variable set the expected file is overwritten and nothing is compared, so such a
    // run proves nothing about the export.
    if (qEnvironmentVariableIsSet("ZALVO_WRITE_EVENT_DATA")) {
        QFile file(dataFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written);
        return;
    }
    const QByteArray expected = readAll(dataFile(name));
    // A failed assertion here leaves only this helper, and the calling test carries on.
    ASSERT_FALSE(expected.isEmpty()) << name;
    EXPECT_EQ(written, expected) << name << ":\n" << written.toStdString();
}

TEST(EventExport, FileNameGetsTheFormatsExtension) {
    struct Case {
        QString chosen;
        Format format;
        QString written;
    };
    // Only a dot inside the last path part starts an extension, and both kinds of slash end a
    // folder name. A dot at the very start belongs to the name, so .list becomes .list.csv, and a
    // trailing dot is replaced together with its empty extension.
    const Case cases[] = {
        {QStringLiteral("list.xls"), Format::Csv, QStringLiteral("list.csv")},
        {QStringLiteral("list.xls"), Format::Excel, QStringLiteral("list.xlsx")},
        {QStringLiteral("/home/u/list"), Format::Text, QStringLiteral("/home/u/list.txt")},
        {QStringLiteral("/home/u/my.list.txt"), Format::Csv, QStringLiteral("/home/u/my.list.csv")},
        {QStringLiteral("/home/u.v/list"), Format::Csv, QStringLiteral("/home/u.v/list.csv")},
        {QStringLiteral("/home/u/.list"), Format::Csv, QStringLiteral("/home/u/.list.csv")},
        {QStringLiteral("C:\\Users\\a.b\\list"), Format::Excel,
         QStringLiteral("C:\\Users\\a.b\\list.xlsx")},
        {QStringLiteral("list."), Format::Text, QStringLiteral("list.txt")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileNameFor(c.chosen, c.format), c.written) << c.chosen.toStdString();

    EXPECT_EQ(dialogFilters(),
              (QStringList{QStringLiteral("Excel (*.xlsx)"), QStringLiteral("CSV (*.csv)"),
                           QStringLiteral("Text (*.txt)")}));
    // The numeric value of each format must be the index of its filter in dialogFilters, so
    // reordering either one alone breaks this round trip.
    for (const Format f : {Format::Excel, Format::Csv, Format::Text})
        EXPECT_EQ(formatOfFilter(dialogFilters()[static_cast<int>(f)]), f);
}

TEST(EventExport, CsvQuotesOnlyCellsThatNeedIt) {
    struct Case {
        QString cell;
        QByteArray written;
    };
    // A comma, a quote or a line break calls for quoting, while a leading space or a slash does
    // not. Quotes inside are doubled, so a cell holding one quote is written as four.
    const Case cases[] = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral(" Dátum / Idő"), " Dátum / Idő"},
        {QStringLiteral("a,b"), "\"a,b\""},
        {QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\""},
        {QStringLiteral("\""), "\"\"\"\""},
        {QStringLiteral("two\nlines"), "\"two\nlines\""},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        // The cell stands between two plain neighbours, so the separators on both sides and the CR
        // LF at the row's end are checked as well.
        const QByteArray csv = csvText({{QStringLiteral("x"), c.cell, QStringLiteral("y")}});
        EXPECT_EQ(csv, "x," + c.written + ",y\r\n") << c.cell.toStdString();
    }
}

TEST(EventExport, FixedWidthPadsEachColumnToItsLongestCellPlusOne) {
    // The longest cells have 3, 1 and 1 characters, so the columns are 4, 2 and 2 wide. The
    // accented letter counts as one character although it takes two bytes in UTF-8. The last
    // column is padded too, and rows end in a bare line feed.
    const QByteArray text =
        fixedWidthText({{QStringLiteral("a"), QStringLiteral("ő"), QStringLiteral("")},
                        {QStringLiteral("abc"), QString(), QStringLiteral("x")}});
    EXPECT_EQ(text, QByteArray("a   ő   \nabc   x \n"));
}

TEST(EventExport, CsvAndTextMatchTheReviewedFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto rows = fixedList();
    // The chosen name ends in .xls on purpose: the export replaces the extension, so the file must
    // be read back under the name in the result.
    const Result csv = exportRows(rows, dir.filePath(QStringLiteral("list.xls")), Format::Csv);
    ASSERT_TRUE(csv.ok) << csv.error.toStdString();
    EXPECT_EQ(csv.fileName, dir.filePath(QStringLiteral("list.csv")));
    compareWithData(readAll(csv.fileName), "events.csv");

    const Result text = exportRows(rows, dir.filePath(QStringLiteral("list")), Format::Text);
    ASSERT_TRUE(text.ok) << text.error.toStdString();
    EXPECT_EQ(text.fileName, dir.filePath(QStringLiteral("list.txt")));
    compareWithData(readAll(text.fileName), "events.txt");
}

TEST(EventExport, WorkbookOpensAndHoldsTheGrid) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto rows = fixedList();
    const Result result = exportRows(rows, dir.filePath(QStringLiteral("list.xls")), Format::Excel);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.fileName, dir.filePath(QStringLiteral("list.xlsx")));
    // Hidden files are listed too, because a leftover temporary file might have a name that starts
    // with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("list.xlsx")})
        << "no temporary file is left behind";

    const auto members = test::readZip(readAll(result.fileName));
    ASSERT_TRUE(members.has_value());
    for (const char* part : {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                             "xl/sharedStrings.xml"})
        ASSERT_TRUE(members->contains(QString::fromLatin1(part))) << part;
    for (auto it = members->cbegin(); it != members->cend(); ++it) {
        if (!it.key().endsWith(QStringLiteral(".xml")) &&
            !it.key().endsWith(QStringLiteral(".rels")))
            continue;
        QXmlStreamReader xml(it.value());
        // The reader also counts as being at the end after a parse error, so a malformed part ends
        // the loop and is reported below.
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError())
            << it.key().toStdString() << ": " << xml.errorString().toStdString();
    }

    // Every text cell of the grid is among the shared strings, the event numbers are numbers.
    QStringList strings;
    QXmlStreamReader shared(members->value(QStringLiteral("xl/sharedStrings.xml")));
    // readNextStartElement returns false when it stops at an end tag, even though more strings
    // follow, hence the second condition. The plain readNext below then steps over to the next
    // entry.
    while (shared.readNextStartElement() || !shared.atEnd()) {
        if (shared.isStartElement() && shared.name() == QStringLiteral("t"))
            strings << shared.readElementText();
        else
            shared.readNext();
    }
    for (const QStringList& row : rows) {
        // Column 0 is left out because it holds the event numbers, which are looked up in the
        // sheet further down.
        for (qsizetype c = 1; c < row.size(); ++c) {
            if (!row[c].isEmpty()) {
                EXPECT_TRUE(strings.contains(row[c])) << row[c].toStdString();
            }
        }
    }
    const QString sheet =
        QString::fromUtf8(members->value(QStringLiteral("xl/worksheets/sheet1.xml")));
    // The grid has seven rows, so the count of five shows that the two without an event are left
    // out.
    EXPECT_EQ(sheet.count(QStringLiteral("<row ")), 5) << "header and four events";
    // The header takes row 1 of the sheet, so event 4 stands in cell A5.
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"A5\"[^>]*><v>4</v></c>"))))
        << sheet.toStdString();
}

TEST(EventExport, FailureKeepsTheOldFileAndNamesFileAndReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto rows = fixedList();
    for (const Format format : {Format::Excel, Format::Csv, Format::Text}) {
        SCOPED_TRACE(extensionOf(format).toStdString());
        // A folder that does not exist.
        const QString missing = dir.filePath(QStringLiteral("nowhere/list"));
        const Result bad = exportRows(rows, missing, format);
        EXPECT_FALSE(bad.ok);
        EXPECT_TRUE(bad.error.startsWith(QDir::toNativeSeparators(fileNameFor(missing, format)) +
                                         QStringLiteral(": ")))
            << bad.error.toStdString();
        // The extra 2 stands for the colon and the space, so a longer message must contain a
        // reason after them.
        EXPECT_GT(bad.error.size(), fileNameFor(missing, format).size() + 2);

        // The name is taken by a folder: nothing is left behind, not even a temporary file.
        const QString sub = dir.filePath(QStringLiteral("in") + extensionOf(format).mid(1));
        // This creates a folder under the very name the export wants, for example incsv/list.csv.
        ASSERT_TRUE(QDir().mkpath(sub + QStringLiteral("/list") + extensionOf(format)));
        const Result taken =
            write(rows, sub + QStringLiteral("/list") + extensionOf(format), format);
        EXPECT_FALSE(taken.ok);
        EXPECT_EQ(QDir(sub).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("list") + extensionOf(format)});

        // A folder that may not be written: the file already there stays as it was. (Root
        // writes anyway; then there is nothing to see.)
        const QString locked = dir.filePath(QStringLiteral("ro") + extensionOf(format).mid(1));
        ASSERT_TRUE(QDir().mkpath(locked));
        const QString target = locked + QStringLiteral("/list") + extensionOf(format);
        {
            // The inner block closes the file, so its contents are on disk before the folder is
            // locked and the export runs.
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        const Result refused = write(rows, target, format);
        // The rights are restored before anything is checked, because the temporary folder can
        // only be cleaned up if its subfolders are writable.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!refused.ok) {
            EXPECT_EQ(readAll(target), QByteArray("old contents"));
            EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("list") + extensionOf(format)});
        }
    }
}

TEST(EventExport, ReplacingAnExistingExportKeepsItsAccessRights) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("list.xlsx"));
    ASSERT_TRUE(write(fixedList(), target, Format::Excel).ok);
    // The owner may read and write and the group may read. The user flags describe the current
    // user, who owns the file and so has the owner's rights in what permissions returns.
    const auto rights = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser |
                        QFile::WriteUser;
    QFile::setPermissions(target, rights);
    ASSERT_TRUE(write(fixedList(), target, Format::Excel).ok);
    // The rights of others are masked out, so only those of owner, user and group are compared.
    EXPECT_EQ(QFile::permissions(target) &
                  ~(QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              rights);
}

} // namespace
