// The Contact ID code table and what it says of an event: the shipped table's coverage, the
// loader's treatment of bad lines, meanings and qualifiers in each language.

#include <ContactIdMeanings.h>

#include <QSet>

#include <map>
#include <set>

#include <gtest/gtest.h>

#include <utility>

using namespace zalvo;

namespace {

// Shares one table among the tests of the fixture, since building it is needed only once. The
// tests reach it through a const reference, so none of them can change what a later one sees, and
// their order doesn't matter.
class ContactIdTable : public ::testing::Test {
protected:
    // Runs once before the first test of the fixture. The table lives on the heap behind a static
    // pointer, because a static hook has no fixture object to keep it in.
    static void SetUpTestSuite() { table_ = new ContactIdMeanings(ContactIdMeanings::builtIn()); }
    static void TearDownTestSuite() {
        // Clearing the pointer after the delete keeps it from dangling. If the suite is run again
        // in the same process, SetUpTestSuite fills it anew.
        delete table_;
        table_ = nullptr;
    }
    // Dereferences without a check, so it may be called only between SetUpTestSuite and
    // TearDownTestSuite: from test bodies, not from static initialisers.
    static const ContactIdMeanings& table() { return *table_; }

private:
    static ContactIdMeanings* table_;
};
ContactIdMeanings* ContactIdTable::table_ = nullptr;

// The order is that of the text columns: position l here belongs to texts[l] of an entry and to
// the l-th string of the expected arrays below. Loops run l up to kUiLanguages and index this
// array, so a new language needs its place here and in those arrays alike.
constexpr UiLanguage kLanguages[] = {UiLanguage::Hungarian, UiLanguage::English, UiLanguage::Slovak,
                                     UiLanguage::Romanian};

// The standard groups, as ranges of codes that must all be present.
TEST_F(ContactIdTable, HoldsEveryStandardGroup) {
    // Both ends of a pair belong to the range, so {129, 129} is one code. The gaps, such as 103 to
    // 109, are not asked for, and a code of the table that lies in a gap does not fail this test.
    const std::pair<int, int> ranges[] = {
        {100, 102}, {110, 118}, {120, 126}, {129, 129}, {130, 139}, {140, 147},
        {150, 159}, {161, 162}, {200, 206}, {300, 313}, {320, 327}, {330, 339},
        {341, 344}, {350, 357}, {370, 378}, {380, 389}, {400, 409}, {411, 414},
        {421, 429}, {441, 441}, {451, 459}, {461, 466}, {501, 501}, {520, 527},
        {551, 553}, {570, 577}, {601, 609}, {611, 616}, {621, 629}, {631, 632}};
    for (const auto& [first, last] : ranges) {
        for (int code = first; code <= last; ++code)
            EXPECT_TRUE(table().entries().contains(code)) << code;
    }
}

TEST_F(ContactIdTable, EveryCodeHasFourDistinctlyWrittenTexts) {
    for (const auto& [code, texts] : table().entries()) {
        for (const QString& text : texts) {
            EXPECT_FALSE(text.isEmpty()) << code;
            // The tab separates the columns of the lines that parse() reads, so one left inside a
            // text means that a row was split in the wrong place.
            EXPECT_FALSE(text.contains(u'\t')) << code;
        }
        // A row whose columns were shifted or copied shows the same text twice; only an
        // abbreviation like "CO2" may read alike in other languages.
        const QSet<QString> distinct(texts.begin(), texts.end());
        // Two distinct texts are enough: a row with one text in all four columns gives a set of
        // size 1 and fails, while a row where two languages share a word gives 3 and passes.
        EXPECT_GE(distinct.size(), 2) << code;
    }
}

TEST_F(ContactIdTable, KnownMeaningsInEachLanguage) {
    struct Case {
        const char* code;
        std::array<const char*, kUiLanguages> texts; // hu, en, sk, ro
    };
    const Case cases[] = {
        {"130", {"Betörés", "Burglary", "Vlámanie", "Efracție"}},
        {"110", {"Tűzriasztás", "Fire alarm", "Požiarny poplach", "Alarmă de incendiu"}},
        {"401",
         {"Nyitás/zárás felhasználó által", "Open/close by user",
          "Otvorenie/zatvorenie používateľom", "Deschidere/închidere de către utilizator"}},
        {"602",
         {"Periodikus tesztjelentés", "Periodic test report", "Periodická testovacia správa",
          "Raport de test periodic"}},
        {"301",
         {"Hálózati táp kiesés", "AC loss", "Výpadok sieťového napájania",
          "Lipsă tensiune de rețea"}},
        {"302",
         {"Alacsony akkumulátorfeszültség", "Low system battery", "Slabý akumulátor systému",
          "Acumulator de sistem descărcat"}},
    };
    for (const Case& c : cases) {
        // The codes are plain ASCII and go through fromLatin1. The texts hold letters beyond
        // Latin-1, such as the ő of "Betörés" rows' neighbours or the ț of "Efracție", and must go
        // through fromUtf8 or the comparison would fail.
        for (int l = 0; l < kUiLanguages; ++l) {
            const auto meaning = table().meaning(QString::fromLatin1(c.code), kLanguages[l]);
            // ASSERT and not EXPECT, because the next line dereferences the optional, which is
            // undefined when the code has no meaning.
            ASSERT_TRUE(meaning.has_value()) << c.code;
            EXPECT_EQ(*meaning, QString::fromUtf8(c.texts[static_cast<std::size_t>(l)]))
                << c.code << " language " << l;
        }
    }
}

// The full text is the code's meaning, a spaced en dash and the words for the qualifier.
// Qualifiers 1 and 3 depend on the code: 1 with 130 is "new event", with 401 "opening (disarm)".
// Qualifier 6 has the same words for both kinds, and a value without words of its own, here 0 and
// 2, is shown as its number.
TEST_F(ContactIdTable, QualifiersReadAsTheCodeGroupMeansThem) {
    struct Case {
        int qualifier;
        const char* code;
        UiLanguage language;
        const char* full;
    };
    // 406, 421 and 461 are here because they lie in the same hundred as 401 but are neither
    // openings nor closings. Choosing the words by the first digit of the code would turn "Cancel
    // – new event" into an opening.
    const Case cases[] = {
        {1, "130", UiLanguage::English, "Burglary – new event"},
        {3, "130", UiLanguage::English, "Burglary – restore"},
        {6, "130", UiLanguage::English,
         "Burglary – previously reported condition still present (status report)"},
        {1, "401", UiLanguage::English, "Open/close by user – opening (disarm)"},
        {3, "401", UiLanguage::English, "Open/close by user – closing (arm)"},
        {1, "130", UiLanguage::Hungarian, "Betörés – új esemény"},
        {3, "130", UiLanguage::Hungarian, "Betörés – visszaállás"},
        {3, "401", UiLanguage::Hungarian, "Nyitás/zárás felhasználó által – zárás (élesítés)"},
        {6, "602", UiLanguage::Hungarian,
         "Periodikus tesztjelentés – korábban jelentett állapot továbbra is fennáll "
         "(állapotjelentés)"},
        {1, "130", UiLanguage::Slovak, "Vlámanie – nová udalosť"},
        {3, "110", UiLanguage::Slovak, "Požiarny poplach – obnovenie"},
        {1, "401", UiLanguage::Slovak,
         "Otvorenie/zatvorenie používateľom – otvorenie (odkódovanie)"},
        {1, "130", UiLanguage::Romanian, "Efracție – eveniment nou"},
        {3, "130", UiLanguage::Romanian, "Efracție – restabilire"},
        {6, "301", UiLanguage::Romanian,
         "Lipsă tensiune de rețea – stare raportată anterior încă prezentă (raport de stare)"},
        {6, "130", UiLanguage::Slovak,
         "Vlámanie – predtým hlásený stav stále trvá (správa o stave)"},
        {2, "130", UiLanguage::English, "Burglary – qualifier 2"},
        {0, "130", UiLanguage::Hungarian, "Betörés – minősítő: 0"},
        {2, "130", UiLanguage::Romanian, "Efracție – calificator 2"},
        {1, "406", UiLanguage::English, "Cancel – new event"},
        {1, "461", UiLanguage::English, "Wrong code entry – new event"},
        {3, "421", UiLanguage::Hungarian, "Hozzáférés megtagadva – visszaállás"},
    };
    for (const Case& c : cases) {
        // Compares the whole string, so the dash, the spaces around it and the brackets count too.
        // An ASCII hyphen in place of the en dash fails.
        EXPECT_EQ(table().fullMeaning(c.qualifier, QString::fromLatin1(c.code), c.language),
                  QString::fromUtf8(c.full));
    }
}

TEST_F(ContactIdTable, CodesOutsideTheTableAreUnknownInEachLanguage) {
    const std::array<const char*, kUiLanguages> unknown{"Ismeretlen kód", "Unknown code",
                                                        "Neznámy kód", "Cod necunoscut"};
    // 749 and 790 are the direct neighbours of the user-assigned range 750 to 789 and catch a
    // bound that is off by one. "13" and "1300" must not be padded or cut to 130, and "1A0", "abc"
    // and the empty string must come back as unknown although they are no decimal numbers.
    for (const char* code : {"999", "000", "749", "790", "1A0", "13", "1300", "", "abc"}) {
        for (int l = 0; l < kUiLanguages; ++l) {
            // meaning() tells an unknown code by an empty optional, while meaningOrUnknown() puts
            // a text in its place. A caller that has to tell the two cases apart needs the first.
            EXPECT_FALSE(table().meaning(QString::fromLatin1(code), kLanguages[l])) << code;
            EXPECT_EQ(table().meaningOrUnknown(QString::fromLatin1(code), kLanguages[l]),
                      QString::fromUtf8(unknown[static_cast<std::size_t>(l)]))
                << code;
        }
    }
    // The qualifier is worded even when the code is unknown, and 999 is treated as a code that is
    // no opening or closing.
    EXPECT_EQ(table().fullMeaning(1, QStringLiteral("999"), UiLanguage::English),
              QStringLiteral("Unknown code – new event"));
}

TEST_F(ContactIdTable, CodesLeftToTheInstallerReadUserAssigned) {
    const std::array<const char*, kUiLanguages> assigned{
        "Felhasználó által kiosztott kód", "User-assigned code", "Kód pridelený používateľom",
        "Cod atribuit de utilizator"};
    // Both ends are included, so all 40 codes from 750 to 789 must give the same text in each
    // language, and not the one for unknown codes.
    for (int code = 750; code <= 789; ++code) {
        for (int l = 0; l < kUiLanguages; ++l) {
            EXPECT_EQ(table().meaningOrUnknown(QString::number(code), kLanguages[l]),
                      QString::fromUtf8(assigned[static_cast<std::size_t>(l)]))
                << code;
        }
    }
    // With qualifier 3 a user-assigned code reads "restore", not "closing (arm)": it does not
    // count as an opening or closing.
    EXPECT_EQ(table().fullMeaning(3, QStringLiteral("760"), UiLanguage::English),
              QStringLiteral("User-assigned code – restore"));
}

// Every code of the table with the three qualifiers a module sends, in every language: only
// the codes that are openings and closings read as disarm and arm; every other code, the
// rest of the 4xx range among them, reads new event and restore.
TEST_F(ContactIdTable, EveryCodeReadsItsQualifiersAsItsKindMeansThem) {
    // Written out by hand so that the test doesn't lean on the rule it checks. The set has holes
    // on purpose of the rule: 406 is missing between 405 and 407, and 453 to 455 between 452 and
    // 456, so no simple range can stand for it.
    const std::set<int> openClose{400, 401, 402, 403, 404, 405, 407, 408,
                                  409, 441, 442, 450, 451, 452, 456, 459};
    // For language l, words[l][0] goes with qualifier 1 and words[l][1] with qualifier 3 of an
    // opening or closing code; words[l][2] goes with qualifier 3 of the other codes. Their
    // qualifier 1 takes its words from newEvent.
    const std::array<std::array<const char*, 3>, kUiLanguages> words{{
        {"nyitás (kikapcsolás)", "zárás (élesítés)", "visszaállás"},
        {"opening (disarm)", "closing (arm)", "restore"},
        {"otvorenie (odkódovanie)", "zatvorenie (zakódovanie)", "obnovenie"},
        {"deschidere (dezarmare)", "închidere (armare)", "restabilire"},
    }};
    const std::array<const char*, kUiLanguages> newEvent{"új esemény", "new event", "nová udalosť",
                                                         "eveniment nou"};
    const std::array<const char*, kUiLanguages> status{
        "korábban jelentett állapot továbbra is fennáll (állapotjelentés)",
        "previously reported condition still present (status report)",
        "predtým hlásený stav stále trvá (správa o stave)",
        "stare raportată anterior încă prezentă (raport de stare)"};
    int openCloseSeen = 0;
    for (const auto& [code, texts] : table().entries()) {
        // QString::number adds no leading zeros, so this is the three-digit form that the lookup
        // expects for codes from 100 up.
        const QString c = QString::number(code);
        const bool isOpenClose = openClose.contains(code);
        // Counts the codes of the set that the table really holds, for the check after the loop.
        openCloseSeen += isOpenClose ? 1 : 0;
        for (int l = 0; l < kUiLanguages; ++l) {
            const auto li = static_cast<std::size_t>(l);
            const auto& w = words[li];
            // The first half comes from the table itself, so this test looks at the qualifier
            // words alone; whether the meanings are right is for KnownMeaningsInEachLanguage.
            const QString meaning = texts[li] + QStringLiteral(" – ");
            EXPECT_EQ(table().fullMeaning(1, c, kLanguages[l]),
                      meaning + QString::fromUtf8(isOpenClose ? w[0] : newEvent[li]))
                << code << " language " << l;
            EXPECT_EQ(table().fullMeaning(3, c, kLanguages[l]),
                      meaning + QString::fromUtf8(isOpenClose ? w[1] : w[2]))
                << code << " language " << l;
            EXPECT_EQ(table().fullMeaning(6, c, kLanguages[l]),
                      meaning + QString::fromUtf8(status[li]))
                << code << " language " << l;
        }
    }
    // The loop visits only codes that are in the table, so a missing opening or closing code would
    // go unchecked there. The count must reach 16, the size of the set. This also demands 442 and
    // 450, which the ranges of HoldsEveryStandardGroup leave out.
    EXPECT_EQ(openCloseSeen, static_cast<int>(openClose.size()));
}

// Two codes with one text in a language would tell the operator the same thing of an alarm and
// of a trouble (141 and 331, 144 and 383...) or of a late and a missed closing.
TEST_F(ContactIdTable, NoTwoCodesReadAlikeInALanguage) {
    for (int l = 0; l < kUiLanguages; ++l) {
        // A fresh map for each language, since two languages may share a text. emplace() leaves an
        // existing entry alone, so when fresh is false, it->second is the code that had the text
        // first and the message can name both.
        std::map<QString, int> seen;
        for (const auto& [code, texts] : table().entries()) {
            const auto [it, fresh] = seen.emplace(texts[static_cast<std::size_t>(l)], code);
            EXPECT_TRUE(fresh) << code << " and " << it->second << " read alike in language " << l;
        }
    }
    // Each pair is an alarm code and the trouble code that is easily taken for it. Being different
    // is not enough here: the alarm text must hold the language's word for alarm and the trouble
    // text must not.
    const std::pair<int, int> alarmTrouble[] = {
        {141, 331}, {142, 332}, {143, 333}, {144, 383}, {145, 341}};
    // The search is case-sensitive and finds the word inside a longer one too: "riasztás" is found
    // in "Tűzriasztás", but a text that only begins with "Alarmă" does not count as holding
    // "alarmă".
    const std::array<const char*, kUiLanguages> alarm{"riasztás", "alarm", "poplach", "alarmă"};
    for (const auto& [alarmCode, troubleCode] : alarmTrouble) {
        for (int l = 0; l < kUiLanguages; ++l) {
            const auto li = static_cast<std::size_t>(l);
            EXPECT_TRUE(table().entries().at(alarmCode)[li].contains(QString::fromUtf8(alarm[li])))
                << alarmCode << " language " << l;
            EXPECT_FALSE(
                table().entries().at(troubleCode)[li].contains(QString::fromUtf8(alarm[li])))
                << troubleCode << " language " << l;
        }
    }
}

// A bad line costs only itself: parse() reports it and goes on, and the good lines before and
// after it reach the table. A good line is a code of three decimal digits and four non-empty
// texts, with tabs between them.
TEST(ContactIdTableLoader, DropsMalformedLinesAndNamesThem) {
    const QByteArray tsv = "# comment\n"
                           "\n"
                           "130\tBetörés\tBurglary\tVlámanie\tEfracție\r\n"
                           "131\tKerület\tPerimeter\tObvod\n"                 // line 4: 4 columns
                           "13\ta\tb\tc\td\n"                                 // line 5: 2 digits
                           "1A0\ta\tb\tc\td\n"                                // line 6: hex
                           "130\tx\ty\tz\tw\n"                                // line 7: twice
                           "132\tBelső\t\tInteriér\tInterior\n"               // line 8: empty text
                           "133\ta\tb\tc\td\te\n"                             // line 9: 6 columns
                           "134\tBe-/kilépési\tEntry/exit\tVstup\tIntrare\n"; // good
    const auto parsed = ContactIdMeanings::parse(tsv);
    // Must stop the test when the count is wrong, because the lines below index problems from 0 to
    // 5.
    ASSERT_EQ(parsed.problems.size(), 6) << parsed.problems.join(u'\n').toStdString();
    const char* expected[] = {"line 4:", "line 5:", "line 6:", "line 7:", "line 8:", "line 9:"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(parsed.problems[i].startsWith(QLatin1String(expected[i])))
            << parsed.problems[i].toStdString();
    EXPECT_TRUE(parsed.problems[3].contains(QStringLiteral("twice")));
    EXPECT_EQ(parsed.table.entries().size(), 2u);
    // The first of two lines for a code stands; a CR LF line end is no part of the text.
    EXPECT_EQ(parsed.table.meaning(QStringLiteral("130"), UiLanguage::Romanian),
              QStringLiteral("Efracție"));
    EXPECT_FALSE(parsed.table.meaning(QStringLiteral("132"), UiLanguage::English));
    EXPECT_TRUE(parsed.table.meaning(QStringLiteral("134"), UiLanguage::Slovak));
}

TEST(ContactIdTableLoader, BinaryGarbageGivesProblemsNotACrash) {
    QByteArray garbage;
    // 37 is odd, so i * 37 modulo 256 runs through all 256 byte values before it repeats, and 4096
    // bytes hold each value 16 times. Line feeds, tabs, zeros and invalid UTF-8 are therefore all
    // present, and the input is the same on every run.
    for (int i = 0; i < 4096; ++i)
        garbage.append(static_cast<char>((i * 37) & 0xFF));
    const auto parsed = ContactIdMeanings::parse(garbage);
    EXPECT_FALSE(parsed.problems.isEmpty());
    EXPECT_TRUE(parsed.table.entries().empty());
}

// The same event in its two forms: the bytes of a record and the text "1234 18 E 130 01 001",
// which is the first case below. Both must give qualifier 1 and code 130.
TEST(ContactIdFieldsTest, TheGridTextAndTheRecordAgree) {
    // The fields are packed as hex digits, two to a byte, and do not all start at a byte boundary.
    // Byte 21 is split: its high digit is the qualifier, its low digit 1 begins the code, and 0x30
    // in byte 22 completes "130". The zone is byte 24 and the high digit of byte 25: "00" and "1"
    // give "001".
    std::uint8_t record[36] = {};
    record[18] = 0x12;
    record[19] = 0x34;
    record[20] = 0x18;
    record[21] = 0x11; // qualifier 1, code 1..
    record[22] = 0x30;
    record[23] = 0x01;
    record[24] = 0x00;
    record[25] = 0x10; // zone 001
    const ContactIdFields fromRecord = ContactIdFields::fromRecord(record);
    EXPECT_EQ(fromRecord.account, QStringLiteral("1234"));
    EXPECT_EQ(fromRecord.messageType, QStringLiteral("18"));
    EXPECT_EQ(fromRecord.qualifier, 1);
    EXPECT_EQ(fromRecord.code, QStringLiteral("130"));
    EXPECT_EQ(fromRecord.partition, QStringLiteral("01"));
    EXPECT_EQ(fromRecord.zone, QStringLiteral("001"));

    struct Case {
        const char* text;
        int qualifier; // -1: not a Contact ID text
        const char* code;
    };
    // A text has six parts: account, message type, qualifier, code, partition and zone. E stands
    // for 1, R for 3, and a digit for itself. "1A0" is accepted because hex digits are allowed
    // here, although the table knows no such code; the G in "12G4", a two-digit code or a missing
    // zone makes the whole text invalid.
    const Case cases[] = {
        {"1234 18 E 130 01 001", 1, "130"},
        {"1234 18 R 401 01 003", 3, "401"},
        {"1234 18 6 602 00 000", 6, "602"},
        {"ABCD 18 0 1A0 0F 0FF", 0, "1A0"},
        {"1234 18 E 130 01", -1, ""},
        {"1234 18 X 130 01 001", -1, ""},
        {"1234 18 E 13 01 001", -1, ""},
        {"12G4 18 E 130 01 001", -1, ""},
        {"", -1, ""},
        {" ", -1, ""},
    };
    for (const Case& c : cases) {
        const auto fields = ContactIdFields::fromText(QString::fromLatin1(c.text));
        // The marker is -1 because 0 is a qualifier that a valid text can carry, as the "ABCD"
        // case shows.
        if (c.qualifier < 0) {
            EXPECT_FALSE(fields.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(fields.has_value()) << c.text;
        EXPECT_EQ(fields->qualifier, c.qualifier) << c.text;
        EXPECT_EQ(fields->code, QString::fromLatin1(c.code)) << c.text;
    }
}

// These indices do not follow kLanguages: 0 is English here, while Hungarian stands first there.
// An index outside 0 to 2, on either side, falls back to Hungarian, so the function has no failure
// result.
TEST(UiLanguageTest, IndicesAndCodes) {
    EXPECT_EQ(uiLanguageOfIndex(-1), UiLanguage::Hungarian);
    EXPECT_EQ(uiLanguageOfIndex(0), UiLanguage::English);
    EXPECT_EQ(uiLanguageOfIndex(1), UiLanguage::Slovak);
    EXPECT_EQ(uiLanguageOfIndex(2), UiLanguage::Romanian);
    EXPECT_EQ(uiLanguageOfIndex(7), UiLanguage::Hungarian);
    // Letter case does not matter for a code. Unlike an index, an unknown or null code gives no
    // language at all, so the caller can refuse it instead of silently getting Hungarian.
    EXPECT_EQ(uiLanguageOfCode(QStringLiteral("RO")), UiLanguage::Romanian);
    EXPECT_EQ(uiLanguageOfCode(QStringLiteral("hu")), UiLanguage::Hungarian);
    EXPECT_FALSE(uiLanguageOfCode(QStringLiteral("de")));
    EXPECT_FALSE(uiLanguageOfCode(QString()));
}

} // namespace
