/*
 * Feeds small tables of inputs to the language file reader and to the Windows-1250 codec and
 * compares the results. Bytes go through parse, which decodes them and yields sections, keys and
 * unquoted values; a value that holds a list then goes through splitList as a second step. The
 * writing side, quote, joinList and encode, is checked on fixed forms and by reading its output
 * back. The tests share only constant data and a sample builder, so they can run in any order.
 */
#include <LanguageFile.h>
#include <Windows1250.h>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <set>

using namespace zalvo;

namespace {

// A raw value is a chain of pieces joined into one text: quoted runs, where a doubled quote means
// one quote, and #n character codes between them. Thus "a"#13#10"b" gives a, CR, LF, b, and the
// blank between "a" and "b" is dropped. A code without digits, or one too large for a 16-bit
// character such as 70000, ends the reading, and what came before it is kept.
TEST(LanguageFileTest, Unquote) {
    const std::pair<QString, QString> cases[] = {
        {R"("abc")", "abc"},
        {R"("")", ""},
        {R"(" Date / Time")", " Date / Time"},
        {R"("say ""hi""")", R"(say "hi")"},
        {R"("""")", R"(")"},
        {R"("a"#13#10"b")", "a\r\nb"},
        {R"("a"#13#10"b"#13#10"c")", "a\r\nb\r\nc"},
        {R"(#13#10"b")", "\r\nb"},
        {R"("a"#13#10)", "a\r\n"},
        {R"("tab"#9"x")", "tab\tx"},
        {R"("a" "b")", "ab"},
        {R"("a=b")", "a=b"},
        {"bare", "bare"}, // older files carry unquoted values
        // Malformed: what could be read up to the fault, never a crash.
        {R"("unterminated)", "unterminated"},
        {R"("a"#)", "a"},
        {R"("a"#x"b")", "a"},
        {R"("a"#99999999999999999999"b")", "a"},
        {R"("a"#70000"b")", "a"},
        {"#", ""},
        {R"(")", ""},
    };
    for (const auto& [raw, text] : cases)
        EXPECT_EQ(LanguageFile::unquote(raw), text) << raw.toStdString();
}

// Line breaks leave the quotes and become codes, so a value stays on one line of the file. No
// empty "" is written beside a code at either end: CR LF b becomes #13#10"b". Only the empty text
// is written as a bare pair of quotes.
TEST(LanguageFileTest, QuoteWritesTheFileForm) {
    const std::pair<QString, QString> cases[] = {
        {"abc", R"("abc")"},
        {"", R"("")"},
        {R"(say "hi")", R"("say ""hi""")"},
        {"a\r\nb", R"("a"#13#10"b")"},
        {"\r\nb", R"(#13#10"b")"},
        {"a\r\n", R"("a"#13#10)"},
    };
    for (const auto& [text, raw] : cases)
        EXPECT_EQ(LanguageFile::quote(text), raw) << text.toStdString();
}

// The text "#13 is text here" must keep its # inside the quotes, or it would come back as a
// carriage return.
TEST(LanguageFileTest, QuoteAndUnquoteRoundTrip) {
    const QString texts[] = {
        "",           "plain",  R"(")",    R"(""x"")",         "a\r\nb",
        "\r\n\r\n",   "\tlead", "trail\n", "#13 is text here", QString::fromUtf8("ťčőş Ţ €"),
        "a,b \"c\" d"};
    for (const QString& text : texts)
        EXPECT_EQ(LanguageFile::unquote(LanguageFile::quote(text)), text) << text.toStdString();
}

// Commas split only outside quotes, and each item loses its own quotes. An empty value is a list
// of no items, while "" is a list of one empty item, and a trailing comma adds an empty item. An
// unterminated quote takes the rest of the value, commas included.
TEST(LanguageFileTest, SplitList) {
    const std::pair<QString, QStringList> cases[] = {
        {"sek/10,sek,min", {"sek/10", "sek", "min"}},
        {R"(," Date / Time"," Event",T1)", {"", " Date / Time", " Event", "T1"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {R"("x,y",z)", {"x,y", "z"}},
        {R"("say ""hi""",b)", {R"(say "hi")", "b"}},
        {R"("")", {""}},
        {"single", {"single"}},
        {"", {}},
        {R"("unterminated,b)", {"unterminated,b"}},
    };
    for (const auto& [value, items] : cases)
        EXPECT_EQ(LanguageFile::splitList(value), items) << value.toStdString();
}

// The empty list and the list of one empty item must be written differently, since splitList reads
// an empty value as no items at all.
TEST(LanguageFileTest, JoinAndSplitListRoundTrip) {
    const QStringList lists[] = {
        {},
        {""},
        {"", ""},
        {"", " Date / Time", " Event", "T1"},
        {"a,b", "c"},
        {R"(q"uote)", "x"},
        {"sek/10", "sek", "min"},
        {QString::fromUtf8("Zóna 1"), QString::fromUtf8("ťč")},
        {"trailing", ""},
    };
    for (const QStringList& items : lists) {
        EXPECT_EQ(LanguageFile::splitList(LanguageFile::joinList(items)), items)
            << LanguageFile::joinList(items).toStdString();
    }
    EXPECT_EQ(LanguageFile::joinList({"sek/10", "sek", "min"}), "sek/10,sek,min");
    // An item is quoted only when it needs it: the leading blank of " Date" calls for quotes,
    // while the empty first item is just the comma after it.
    EXPECT_EQ(LanguageFile::joinList({"", " Date", "T1"}), R"(," Date",T1)");
}

// A file as the build writes it: Windows-1250, CR LF.
QByteArray sampleFile() {
    // The column headers are quoted twice: parse removes the outer quotes and halves the doubled
    // ones, leaving a list for splitList. In the lbSK value the letter a is spelled \x61 because a
    // hex escape takes in every hex digit that follows, so a plain a would join the \xE8 before
    // it.
    return QByteArray("[MainForm]\r\n"
                      "Caption=\"GPRS Zalvo3 v1.15\"\r\n"
                      "tsKapcsolat.Caption=\"Connection\"\r\n"
                      "cbZoneUnit1.Items=\"sek/10,sek,min\"\r\n"
                      "lbGone.Caption=\"a component the window no longer has\"\r\n"
                      "\r\n"
                      "[TextContainer]\r\n"
                      "lbTXT_CONFIRM_FIRMWARE.Caption=\"One.\"#13#10\"Two.\"#13#10\"Three.\"\r\n"
                      "lbSK.Caption=\"Pripoji\x9D \xE8\x61s\"\r\n"
                      "lbHU.Caption=\"Els\xF5\"\r\n"
                      "lbRO.Caption=\"Set\xBA \xDE\xFE\"\r\n"
                      "\r\n"
                      "[EventList]\r\n"
                      "cgEvents.ColumnHeaders=\",\"\" Date / Time\"\",\"\" Event\"\",T1\"\r\n");
}

TEST(LanguageFileTest, ParsesTheShippedForm) {
    const LanguageFile file = LanguageFile::parse(sampleFile());
    EXPECT_EQ(file.sections(), QStringList({"MainForm", "TextContainer", "EventList"}));
    EXPECT_EQ(file.keys("MainForm"), QStringList({"Caption", "tsKapcsolat.Caption",
                                                  "cbZoneUnit1.Items", "lbGone.Caption"}));
    EXPECT_EQ(file.value("MainForm", "Caption"), "GPRS Zalvo3 v1.15");
    EXPECT_EQ(file.value("MainForm", "tsKapcsolat.Caption"), "Connection");
    EXPECT_EQ(LanguageFile::splitList(*file.value("MainForm", "cbZoneUnit1.Items")),
              QStringList({"sek/10", "sek", "min"}));
    EXPECT_EQ(file.value("TextContainer", "lbTXT_CONFIRM_FIRMWARE.Caption"),
              "One.\r\nTwo.\r\nThree.");
    EXPECT_EQ(file.value("TextContainer", "lbSK.Caption"), QString::fromUtf8("Pripojiť čas"));
    EXPECT_EQ(file.value("TextContainer", "lbHU.Caption"), QString::fromUtf8("Első"));
    EXPECT_EQ(file.value("TextContainer", "lbRO.Caption"), QString::fromUtf8("Setş Ţţ"));
    EXPECT_EQ(LanguageFile::splitList(*file.value("EventList", "cgEvents.ColumnHeaders")),
              QStringList({"", " Date / Time", " Event", "T1"}));
    // Keys are per section.
    EXPECT_FALSE(file.value("TextContainer", "tsKapcsolat.Caption").has_value());
    EXPECT_FALSE(file.value("NoSuchSection", "Caption").has_value());
    EXPECT_TRUE(file.keys("NoSuchSection").isEmpty());
}

// The replacement touches only the ends of lines. Breaks inside a value are spelled #13#10, so the
// three-line text must come out with CR LF from both forms.
TEST(LanguageFileTest, LineEndsDoNotMatter) {
    QByteArray lf = sampleFile();
    lf.replace("\r\n", "\n");
    const LanguageFile a = LanguageFile::parse(sampleFile());
    const LanguageFile b = LanguageFile::parse(lf);
    for (const QString& section : a.sections()) {
        EXPECT_EQ(a.keys(section), b.keys(section));
        for (const QString& key : a.keys(section))
            EXPECT_EQ(a.value(section, key), b.value(section, key)) << key.toStdString();
    }
}

TEST(LanguageFileTest, MalformedFilesDoNotCrash) {
    // The last entry gives its length, 15, because a NUL inside it would otherwise end the array
    // after 8 bytes. The entry at index 4 is examined again below, so its position matters.
    const QByteArray inputs[] = {
        "",
        "\r\n\r\n",
        "key=\"before any section\"\r\n",
        "[\r\n]\r\n[]\r\nx=\"1\"\r\n",
        "[S]\r\n=\"no key\"\r\nno equals sign\r\nk=\r\nq=\"open\r\nh=\"a\"#\r\n",
        QByteArray(300, '"'),
        QByteArray("[S]\r\nk=") + QByteArray(5000, '#'),
        QByteArray("[S]\r\nk=\"\0\x81\x98\xFF\"\r\n", 15),
    };
    for (const QByteArray& input : inputs) {
        const LanguageFile file = LanguageFile::parse(input);
        for (const QString& section : file.sections()) {
            for (const QString& key : file.keys(section))
                EXPECT_TRUE(file.value(section, key).has_value());
        }
    }
    // An empty value still counts as present, and the open quote of q ends with its line, so h on
    // the next line is read as a key of its own.
    const LanguageFile file = LanguageFile::parse(inputs[4]);
    EXPECT_EQ(file.value("S", "k"), "");
    EXPECT_EQ(file.value("S", "q"), "open");
    EXPECT_EQ(file.value("S", "h"), "a");
    EXPECT_FALSE(file.keys("S").contains(""));
}

TEST(LanguageFileTest, WrittenBackItReadsTheSame) {
    // A file written from what was read (every value quoted) holds the same keys and values.
    // Blanks before the '=' name no key, in the file read and in the file written alike.
    const QByteArray inputs[] = {
        sampleFile(),
        "[S]\r\n  =\"blank key\"\r\nk=\"v\"\r\n\t=x\r\n",
        "[S]\r\n[x=y\r\nbare words=a \"b\" #65\r\n[S]\r\nk2=\"second part\"\r\n",
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        const LanguageFile file = LanguageFile::parse(input);
        QStringList lines;
        for (const QString& section : file.sections()) {
            lines << u'[' + section + u']';
            for (const QString& key : file.keys(section)) {
                EXPECT_FALSE(key.isEmpty());
                // Values come out of parse unquoted, so they need quoting again; a raw line break
                // would split the entry over several lines.
                lines << key + u'=' + LanguageFile::quote(*file.value(section, key));
            }
        }
        // parse expects Windows-1250 bytes; UTF-8 here would turn each accented letter into
        // several characters.
        const LanguageFile again =
            LanguageFile::parse(Windows1250::encode(lines.join(QStringLiteral("\r\n"))));
        EXPECT_EQ(again.sections(), file.sections());
        for (const QString& section : file.sections()) {
            EXPECT_EQ(again.keys(section), file.keys(section));
            for (const QString& key : file.keys(section))
                EXPECT_EQ(again.value(section, key), file.value(section, key));
        }
    }
}

TEST(LanguageFileTest, LoadOfAMissingFileIsNothing) {
    EXPECT_FALSE(LanguageFile::load("/nonexistent/GPRS_Zalvo_v1.15_EN_TMP.lng").has_value());
}

// The five bytes the code page leaves undefined.
const std::set<int> kUndefined{0x81, 0x83, 0x88, 0x90, 0x98};

TEST(Windows1250Test, EveryByteRoundTrips) {
    std::set<char16_t> codePoints;
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, static_cast<char>(b));
        const QString text = Windows1250::decode(byte);
        // An assertion that stops the test, because the next lines read text[0].
        ASSERT_EQ(text.size(), 1);
        EXPECT_NE(text[0].unicode(), 0xFFFD) << b;
        codePoints.insert(text[0].unicode());
        EXPECT_EQ(Windows1250::encode(text), byte) << b;
        EXPECT_TRUE(Windows1250::canEncode(text)) << b;
    }
    EXPECT_EQ(codePoints.size(), 256u) << "no two bytes decode to the same character";
    // A module text may hold the undefined bytes; they stand for the C1 controls of their number.
    for (const int b : kUndefined)
        EXPECT_EQ(Windows1250::decode(QByteArray(1, static_cast<char>(b))), QString(QChar(b)));
}

// Fixes the actual mapping in both directions. The round trip over every byte would still pass if
// two characters had swapped their bytes.
TEST(Windows1250Test, CharactersOfTheLanguages) {
    const std::pair<const char*, unsigned char> cases[] = {
        {"ť", 0x9D}, {"č", 0xE8}, {"ő", 0xF5}, {"ű", 0xFB}, {"ş", 0xBA},
        {"Ş", 0xAA}, {"ţ", 0xFE}, {"Ţ", 0xDE}, {"ă", 0xE3}, {"€", 0x80},
    };
    for (const auto& [utf8, byte] : cases) {
        const QString c = QString::fromUtf8(utf8);
        EXPECT_EQ(Windows1250::encode(c), QByteArray(1, static_cast<char>(byte))) << utf8;
        EXPECT_EQ(Windows1250::decode(QByteArray(1, static_cast<char>(byte))), c) << utf8;
    }
}

// One character outside the page is enough for canEncode to refuse a whole text: "ö ş ș" fails on
// its last letter alone, as the ş with a cedilla has the byte 0xBA.
TEST(Windows1250Test, CharactersOutsideTheCodePage) {
    // Romanian comma-below letters exist only in later code pages.
    for (const char* utf8 : {"ș", "ț", "Ș", "Ț", "ö ş ș", "→", "😀"}) {
        const QString text = QString::fromUtf8(utf8);
        EXPECT_FALSE(Windows1250::canEncode(text)) << utf8;
    }
    // encode does not refuse such a text; it puts the substitute byte, '?' unless another is
    // given, in place of the character. Only canEncode tells beforehand that something would be
    // lost.
    EXPECT_EQ(Windows1250::encode(QString::fromUtf8("aș")), "a?");
    EXPECT_EQ(Windows1250::encode(QString::fromUtf8("aș"), '_'), "a_");
    EXPECT_EQ(Windows1250::encode(QString(QChar(0xFFFD))), "?") << "no byte for the gap marker";
    EXPECT_TRUE(Windows1250::canEncode(""));
}

} // namespace
