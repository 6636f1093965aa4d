/*
 * Tests the parameter editor from both ends: values put into the form's controls are built into a
 * parameter image and checked as bytes, and bytes put into an image are loaded and checked in the
 * controls. The fixture gives every test its own window, form and editor, and its helpers find
 * bytes by record name instead of by fixed offset. The tests pin down what happens to empty cells,
 * overlong lengths, out-of-range bytes and missing records, and how typed event codes spread
 * between grids. The last test joins both directions: it fills the pages with generated values,
 * builds an image, overwrites the controls, loads the image again, and compares the controls and
 * then the bytes.
 */
#include <CharGrid.h>
#include <FormLocalizer.h>
#include <LanguageFile.h>
#include <ParameterEditor.h>
#include <ParameterImage.h>
#include <RecordCatalogue.h>

#include "ui_TMainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace zalvo;

namespace {

// Stands for an empty cell or text in expected values. It is not the hexadecimal digit "E", which
// some tests use as cell content.
const QString E;

// The main window's form on a bare widget, with the editor attached and the event codes at
// their defaults, as at main-window creation.
class ParameterEditorTest : public ::testing::Test {
protected:
    // The form must be set up before the editor is made, because the editor works on the widgets
    // that setupUi creates. The default codes are a separate call, and the expected codes in the
    // tests rely on it.
    ParameterEditorTest() {
        form.setupUi(&window);
        editor = std::make_unique<ParameterEditor>(form);
        editor->setDefaultEventCodes();
    }

    // Builds into a fresh image on each call, so two results can be compared without one leaking
    // into the other. Building is not free of side effects: it also normalizes the text of the
    // spin edits.
    ParameterImage built() {
        ParameterImage image;
        editor->buildImageFromEditor(image);
        return image;
    }
    // Gives the position of the record's first data byte. The four bytes before it hold type,
    // count and element size, so callers can step back to the header or forward through the
    // elements.
    static int record(const ParameterImage& image, const char* name) {
        return image.findRecord(QString::fromLatin1(name));
    }
    // The index runs through the data bytes without regard to elements. With three bytes per event
    // in EVENT_CTID, the second code of the third event is index 2 * 3 + 1 = 7.
    static std::uint8_t byteAt(const ParameterImage& image, const char* name, int i) {
        return image.getRecordByteAt(QString::fromLatin1(name), i);
    }
    // The bytes of one phone entry: its length byte, then its characters.
    static QByteArray phoneEntry(const ParameterImage& image, const char* name, int entry) {
        // PHONE_NUMBERS holds the user numbers 1 to 4 in entries 0 to 3 and the centre numbers 1
        // and 2 in entries 4 and 5. The SMS forwarding numbers have a record each and use entry 0.
        const int base = record(image, name) + entry * ParameterLayout::kPhoneEntrySize;
        const int length = image.at(base);
        QByteArray bytes;
        for (int j = 0; j < length; ++j)
            bytes.append(static_cast<char>(image.at(base + 1 + j)));
        return bytes;
    }
    // Writes just the length and the given characters. Whatever followed in the entry stays, which
    // is 0 when the image comes from an untouched editor.
    static void setPhoneEntry(ParameterImage& image, const char* name, int entry,
                              const QByteArray& digits) {
        const int base = record(image, name) + entry * ParameterLayout::kPhoneEntrySize;
        image[base] = static_cast<std::uint8_t>(digits.size());
        for (int j = 0; j < digits.size(); ++j)
            image[base + 1 + j] = static_cast<std::uint8_t>(digits[j]);
    }
    // The length is passed apart from the bytes so that a test can store one that disagrees with
    // the text. All 160 text positions are written, with 0 after the given bytes.
    static void setSmsEntry(ParameterImage& image, int entry, std::uint8_t length,
                            const QByteArray& bytes) {
        const int base = record(image, "EVENT_SMS") + entry * ParameterLayout::kSmsEntrySize;
        image[base] = length;
        for (int p = 0; p < 160; ++p)
            image[base + 1 + p] = p < bytes.size() ? static_cast<std::uint8_t>(bytes[p]) : 0;
    }
    // An image holding only the named one-byte (or word) records, for missing-record cases.
    static ParameterImage imageWith(const std::map<QString, int>& bytes,
                                    const std::map<QString, int>& words = {}) {
        ParameterImage image;
        image.beginImage();
        // A map iterates in name order, so the records land alphabetically, bytes before words,
        // and not in catalogue order. Loading has to find them by name.
        for (const auto& [name, value] : bytes)
            image.addByteRecord(name, static_cast<std::uint8_t>(value));
        for (const auto& [name, value] : words)
            image.addWordRecord(name, static_cast<std::uint16_t>(value));
        image.padImage();
        return image;
    }

    // Members are destroyed in reverse order, so the editor goes first, while the form's widgets,
    // which belong to the window, still exist. Keep the window above the editor.
    QWidget window;
    Ui::TMainForm form;
    std::unique_ptr<ParameterEditor> editor;
};

TEST_F(ParameterEditorTest, StartValuesBuildTheDefaultImage) {
    const ParameterImage image = built();
    EXPECT_TRUE(image.validateImage());
    EXPECT_EQ(image.writePosition(), ParameterImage::kSize);

    // Every record of the catalogue, in catalogue order, with the catalogue's shape.
    int previous = 0;
    // The position must grow from record to record, which proves the catalogue order. This is an
    // ASSERT because the header checks below read up to four bytes before the position.
    for (const RecordShape& shape : kRecordCatalogue) {
        SCOPED_TRACE(shape.name);
        const int data = record(image, shape.name);
        ASSERT_GT(data, previous);
        EXPECT_EQ(image.at(data - 4), static_cast<std::uint8_t>(shape.type));
        EXPECT_EQ(image.at(data - 3), shape.count);
        // The element size is stored high byte first: 0x01 and 0x02 would read as 0x0102, or 258.
        EXPECT_EQ(image.at(data - 2) << 8 | image.at(data - 1), shape.elementSize);
        previous = data;
    }
    EXPECT_EQ(image.getRecordByte("ALARMTIME"), 5);
    EXPECT_EQ(image.getRecordByte("CENTRAL_MODE"), 0);
    // One row per event, so row 0 belongs to event grid 1 and row 10 to event grid 11. The codes
    // of grids 12 and 13 are checked on the grids themselves in the next test.
    const std::uint8_t codes[11][3] = {{1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                       {1, 3, 0}, {1, 3, 0}, {1, 3, 0}, {1, 3, 0},
                                       {4, 0, 1}, {4, 0, 1}, {6, 0, 2}};
    for (int e = 0; e < 11; ++e) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(byteAt(image, "EVENT_CTID", e * 3 + c), codes[e][c]) << e << "/" << c;
    }
    // Everything else is 0: every data byte outside ALARMTIME and EVENT_CTID.
    for (const RecordShape& shape : kRecordCatalogue) {
        const QString name = QString::fromLatin1(shape.name);
        // These two records have non-zero start values and were compared above.
        if (name == "ALARMTIME" || name == "EVENT_CTID")
            continue;
        for (int i = 0; i < shape.size(); ++i)
            EXPECT_EQ(byteAt(image, shape.name, i), 0) << shape.name << "[" << i << "]";
    }
}

TEST_F(ParameterEditorTest, DefaultCodesIncludeTheBatteryRows) {
    EXPECT_EQ(editor->eventGrid(12).cells(), (QStringList{"3", "0", "2"}));
    EXPECT_EQ(editor->eventGrid(13).cells(), (QStringList{"3", "0", "2"}));
    EXPECT_EQ(editor->eventGrid(10).cells(), (QStringList{"4", "0", "1"}));
    EXPECT_EQ(editor->accountGrid().cells(), (QStringList{E, E, E, E}));
}

TEST_F(ParameterEditorTest, GridsHaveTheirModesAndSizes) {
    // Grid numbers start at 1, while the entries and rows in the image start at 0.
    for (int e = 1; e <= 13; ++e) {
        EXPECT_EQ(editor->eventGrid(e).mode(), CharGridMode::Hexadecimal);
        EXPECT_EQ(editor->eventGrid(e).cellCount(), 3);
    }
    EXPECT_EQ(editor->accountGrid().cellCount(), 4);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(editor->userPhoneGrid(n).mode(), CharGridMode::DialDigits);
        EXPECT_EQ(editor->userPhoneGrid(n).cellCount(), 16);
    }
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(editor->centrePhoneGrid(n).mode(), CharGridMode::DialDigits);
        EXPECT_EQ(editor->smsForwardGrid(n).mode(), CharGridMode::DialDigits);
        EXPECT_EQ(editor->smsForwardGrid(n).cellCount(), 16);
    }
    // The restore and disarming grids only follow their partners.
    for (int e : {2, 4, 6, 8, 10})
        EXPECT_FALSE(editor->eventGrid(e).isEnabled()) << e;
    // The odd grids up to 9 each drive the even grid after them. Grid 11 is open to typing too but
    // has no partner.
    for (int e : {1, 3, 5, 7, 9, 11})
        EXPECT_TRUE(editor->eventGrid(e).isEnabled()) << e;
}

TEST_F(ParameterEditorTest, TypedAlarmCodeShowsInThePartnerOnKeyRelease) {
    CharGrid& alarm = editor->eventGrid(3);
    // Typing starts at the current cell and moves on after each character, so the cell is set
    // first. keyClicks sends a press and a release for each character, and the last release brings
    // over the complete code.
    alarm.setCurrentCell(0);
    QTest::keyClicks(&alarm, "250");
    EXPECT_EQ(editor->eventGrid(4).cells(), (QStringList{"2", "5", "0"}));

    // Arming drives disarming; the test report has no partner (12 keeps its own code).
    editor->eventGrid(9).setCurrentCell(0);
    QTest::keyClicks(&editor->eventGrid(9), "a");
    // The lower-case letter arrives as "A". The other two cells still hold the default 0 and 1 of
    // grid 9, so a partly changed code is mirrored whole.
    EXPECT_EQ(editor->eventGrid(10).cells(), (QStringList{"A", "0", "1"}));
    editor->eventGrid(11).setCurrentCell(0);
    QTest::keyClicks(&editor->eventGrid(11), "f");
    EXPECT_EQ(editor->eventGrid(11).cells(), (QStringList{"F", "0", "2"}));
    EXPECT_EQ(editor->eventGrid(12).cells(), (QStringList{"3", "0", "2"}));
}

TEST_F(ParameterEditorTest, MirroringFillsEmptyCellsWithZero) {
    CharGrid& alarm = editor->eventGrid(7);
    alarm.setCells({"E", E, E});
    // The window is never shown, so no real focus change takes place here. Emitting the signal by
    // hand runs the same handling as leaving the grid would.
    emit alarm.focusLeft();
    EXPECT_EQ(alarm.cells(), (QStringList{"E", "0", "0"}));
    EXPECT_EQ(editor->eventGrid(8).cells(), (QStringList{"E", "0", "0"}));

    editor->eventGrid(11).setCells({E, "1", E});
    // Empty cells are filled on key release as well as on leaving, and also in a grid without a
    // partner.
    emit editor->eventGrid(11).keyReleased();
    EXPECT_EQ(editor->eventGrid(11).cells(), (QStringList{"0", "1", "0"}));
}

TEST_F(ParameterEditorTest, LoadingShowsCodesAsStoredWithoutMirroring) {
    ParameterImage image = built();
    const int codes = record(image, "EVENT_CTID");
    // 0x1B & 0x0F is 0x0B, shown as "B". The next two bytes keep the default 3 and 0.
    image[codes + 0] = 0x1B; // low four bits only
    // Bytes 3 to 5 are the codes of event grid 2. They differ from those of grid 1 on purpose: if
    // loading mirrored, the second grid would show B30 instead of 777.
    image[codes + 3] = 7;
    image[codes + 4] = 7;
    image[codes + 5] = 7;
    editor->fillEditorFromImage(image);
    EXPECT_EQ(editor->eventGrid(1).cells(), (QStringList{"B", "3", "0"}));
    EXPECT_EQ(editor->eventGrid(2).cells(), (QStringList{"7", "7", "7"}));
}

TEST_F(ParameterEditorTest, PhoneNumbersCloseUpOnSaveAndFillFromTheFirstCellOnLoad) {
    // The gap at the fourth cell disappears on saving, giving "+361" with length 4. In the next
    // number the "x" is no dialling character and vanishes along with the empty first cell, which
    // leaves "061".
    editor->userPhoneGrid(1).setCells({"+", "3", "6", E, "1"});
    editor->centrePhoneGrid(2).setCells({E, "0", "6", "x", "1"});
    editor->smsForwardGrid(1).setCells({"1", E, E, "2"});
    const ParameterImage image = built();
    EXPECT_EQ(phoneEntry(image, "PHONE_NUMBERS", 0), QByteArray("+361"));
    EXPECT_EQ(phoneEntry(image, "PHONE_NUMBERS", 5), QByteArray("061"));
    EXPECT_EQ(phoneEntry(image, "SMSFW_NUMBER1", 0), QByteArray("12"));
    EXPECT_EQ(phoneEntry(image, "SMSFW_NUMBER2", 0), QByteArray());
    // Bytes after the number stay 0.
    const int entry0 = record(image, "PHONE_NUMBERS");
    // The length byte and four characters take up positions 0 to 4, so the unused part begins at
    // 5.
    for (int j = 5; j < ParameterLayout::kPhoneEntrySize; ++j)
        EXPECT_EQ(image.at(entry0 + j), 0) << j;

    // With all 16 cells filled beforehand, the load must also empty the cells after the loaded
    // number, not just write its four characters.
    editor->userPhoneGrid(1).setCells(QStringList(16, "9"));
    editor->fillEditorFromImage(image);
    QStringList expected(16, E);
    expected[0] = "+";
    expected[1] = "3";
    expected[2] = "6";
    expected[3] = "1";
    EXPECT_EQ(editor->userPhoneGrid(1).cells(), expected);
    EXPECT_EQ(editor->centrePhoneGrid(2).cells().mid(0, 4), (QStringList{"0", "6", "1", E}));
    EXPECT_EQ(editor->smsForwardGrid(1).cells().mid(0, 3), (QStringList{"1", "2", E}));
}

TEST_F(ParameterEditorTest, HashAndStarSurviveOnlyInUserNumbers) {
    ParameterImage image = built();
    setPhoneEntry(image, "PHONE_NUMBERS", 0, "12#*");
    // Entry 4 is the first centre number, where "#" is not kept, unlike in the user number of
    // entry 0.
    setPhoneEntry(image, "PHONE_NUMBERS", 4, "12#3");
    setPhoneEntry(image, "SMSFW_NUMBER2", 0, "*5");
    editor->fillEditorFromImage(image);
    EXPECT_EQ(editor->userPhoneGrid(1).cells().mid(0, 5), (QStringList{"1", "2", "#", "*", E}));
    // The dropped character leaves its cell empty; saving then closes the gap.
    EXPECT_EQ(editor->centrePhoneGrid(1).cells().mid(0, 5), (QStringList{"1", "2", E, "3", E}));
    EXPECT_EQ(editor->smsForwardGrid(2).cells().mid(0, 3), (QStringList{E, "5", E}));

    const ParameterImage again = built();
    EXPECT_EQ(phoneEntry(again, "PHONE_NUMBERS", 0), QByteArray("12#*"));
    EXPECT_EQ(phoneEntry(again, "PHONE_NUMBERS", 4), QByteArray("123"));
    EXPECT_EQ(phoneEntry(again, "SMSFW_NUMBER2", 0), QByteArray("5"));
}

TEST_F(ParameterEditorTest, OverlongPhoneEntryLoadsEmpty) {
    ParameterImage image = built();
    const int base = record(image, "PHONE_NUMBERS") + 2 * ParameterLayout::kPhoneEntrySize;
    // One more than the 16 cells of the grid. The entry is not cut to 16 characters but dropped as
    // a whole. The bytes after the length are valid digits, so the length alone decides the
    // result.
    image[base] = 17;
    for (int j = 1; j < ParameterLayout::kPhoneEntrySize; ++j)
        image[base + j] = '5';
    // A leftover digit shows whether the load really empties the grid or merely skips the entry.
    editor->userPhoneGrid(3).setCells({"1"});
    editor->fillEditorFromImage(image);
    EXPECT_EQ(editor->userPhoneGrid(3).cells(), QStringList(16, E));
}

TEST_F(ParameterEditorTest, SmsTextsLoad) {
    ParameterImage image = built();
    // 200 exceeds the 160 text positions, so the text loads empty although readable characters are
    // stored.
    setSmsEntry(image, 0, 200, "Riasztas");
    // The two trailing spaces count in the stored length but are trimmed on loading.
    setSmsEntry(image, 1, 7, "Hello  ");
    // The 0 byte and the 0xFF byte are skipped, so six stored bytes become "ABCD". The explicit
    // size keeps the 0 inside the array, and the literal is split because "C" would otherwise be
    // read as part of the hexadecimal escape.
    setSmsEntry(image, 2, 6,
                QByteArray("A\0B\xff"
                           "C",
                           5) +
                    "D");
    // Length 3 covers 0xF5, "r" and the space. The space is trimmed, and the fourth byte lies past
    // the length and must not appear.
    setSmsEntry(image, 3, 3, "\xf5r \x8a"); // Windows-1250: "őr" then the limit
    // 160 is the largest accepted length and fills the entry completely.
    setSmsEntry(image, 4, 160, QByteArray(160, 'x'));
    for (int e = 1; e <= 11; ++e)
        form.PageControl1->findChild<QLineEdit*>(QStringLiteral("edSMS%1").arg(e))->setText("old");
    editor->fillEditorFromImage(image);
    const auto sms = [this](int e) {
        return form.PageControl1->findChild<QLineEdit*>(QStringLiteral("edSMS%1").arg(e))->text();
    };
    EXPECT_EQ(sms(1), E);
    EXPECT_EQ(sms(2), "Hello");
    EXPECT_EQ(sms(3), "ABCD");
    EXPECT_EQ(sms(4), QString::fromUtf8("őr"));
    EXPECT_EQ(sms(5), QString(160, u'x'));
    // Entry 5 has length 0, so the old text has to be replaced by an empty one.
    EXPECT_EQ(sms(6), E);

    // A missing record empties the texts as well.
    form.edSMS6->setText("old");
    editor->fillEditorFromImage(imageWith({{"ALARMTIME", 7}}));
    EXPECT_EQ(form.edSMS6->text(), E);
}

TEST_F(ParameterEditorTest, SmsTextsSaveAsWindows1250WithLength) {
    form.edSMS2->setText("Betörés # Z1");
    form.edSMS11->setText("Teszt");
    const ParameterImage image = built();
    const int base = record(image, "EVENT_SMS");
    const int second = base + ParameterLayout::kSmsEntrySize;
    EXPECT_EQ(image.at(base), 0);
    // The text has 12 characters and takes 12 bytes, since each accented letter becomes a single
    // byte. Encoded as UTF-8 it would take 14.
    EXPECT_EQ(image.at(second), 12);
    QByteArray stored;
    for (int p = 1; p <= 12; ++p)
        stored.append(static_cast<char>(image.at(second + p)));
    EXPECT_EQ(stored, QByteArray("Betores # Z1")); // accents folded by the image
    EXPECT_EQ(image.at(second + 13), 0);
    // Entry 10 belongs to event 11, whose text "Teszt" has five characters.
    EXPECT_EQ(image.at(base + 10 * ParameterLayout::kSmsEntrySize), 5);
}

TEST_F(ParameterEditorTest, BytesTheCodePageLeavesUndefinedSurviveARoundTrip) {
    // Another tool may have stored them; reading and saving must not turn them into '?'.
    const QByteArray text("x\x81y\x83\x88\x90\x98z", 8);
    ParameterImage image = built();
    setSmsEntry(image, 0, static_cast<std::uint8_t>(text.size()), text);
    editor->fillEditorFromImage(image);
    const ParameterImage again = built();
    const int base = record(again, "EVENT_SMS");
    QByteArray stored;
    // Reading as many bytes as the stored length says makes a lost or added character show up in
    // the comparison too.
    for (int p = 1; p <= again.at(base); ++p)
        stored.append(static_cast<char>(again.at(base + p)));
    EXPECT_EQ(stored, text);
}

TEST_F(ParameterEditorTest, MissingRecordsLeaveOrZeroTheirControls) {
    // The first relay gets a pattern and the second all boxes on, so that a box left alone can be
    // told from one that was cleared or set by the load.
    for (int k = 0; k < 12; ++k) {
        editor->relayBox(1, k).setChecked(k % 3 == 0);
        editor->relayBox(2, k).setChecked(true);
    }
    form.seREL1time->setValue(7);
    form.seREL2time->setValue(9);
    for (int ch = 0; ch < 5; ++ch)
        editor->reportBox(4, ch).setChecked(true);
    editor->accountGrid().setCells({"1", "2", "3", "4"});
    editor->eventGrid(5).setCells({"9", "9", "9"});
    form.rbCentralMode2->setChecked(true);
    form.cmbCLIP2->setCurrentIndex(3);
    form.cb24h1->setChecked(true);

    // Only REL2_ACT (bits 0 and 11) and REL2_TIME are in the image.
    editor->fillEditorFromImage(imageWith({{"REL2_TIME", 30}}, {{"REL2_ACT", 0x0801}}));
    // Bit k of the relay word belongs to box k: 0x0801 is 0x0800 + 0x0001, bits 11 and 0. The
    // first relay's word is missing, so its pattern must still be there.
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(editor->relayBox(1, k).isChecked(), k % 3 == 0) << k;
        EXPECT_EQ(editor->relayBox(2, k).isChecked(), k == 0 || k == 11) << k;
    }
    // Missing records are handled in two ways. Relay boxes, report boxes, account cells and event
    // codes keep their state, while the times, radio buttons, combo boxes and 24-hour boxes load
    // as if the byte were 0, and the phone grids are emptied.
    EXPECT_EQ(form.seREL1time->value(), 0);
    EXPECT_EQ(form.seREL2time->value(), 30);
    EXPECT_EQ(form.seAlarmMax->value(), 5); // 0 kept at the minimum
    for (int ch = 0; ch < 5; ++ch)
        EXPECT_TRUE(editor->reportBox(4, ch).isChecked());
    EXPECT_EQ(editor->accountGrid().cells(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(editor->eventGrid(5).cells(), (QStringList{"9", "9", "9"}));
    EXPECT_TRUE(form.rbCentralMode1->isChecked()); // missing reads as 0
    EXPECT_EQ(form.cmbCLIP2->currentIndex(), 0);
    EXPECT_FALSE(form.cb24h1->isChecked());
    EXPECT_EQ(editor->userPhoneGrid(1).cells(), QStringList(16, E));
}

TEST_F(ParameterEditorTest, OutOfRangeBytesLoadAsTheControlsAllow) {
    ParameterImage image = built();
    // Writes straight into the data bytes, so values can be stored that the controls could not
    // produce.
    const auto set = [&image](const char* name, int i, std::uint8_t value) {
        image[image.findRecord(QString::fromLatin1(name)) + i] = value;
    };
    set("ZONE_CIRCUIT", 0, 2);
    set("ZONE_CIRCUIT", 1, 1);
    set("ZONE_24H", 0, 2);
    set("ZONE_24H", 1, 1);
    set("ZONE_SENSE_TIME", 2, 255);
    set("INCALL_CLIP", 0, 4);
    set("INCALL_CLIP", 1, 3);
    set("CENTRAL_MODE", 0, 2);
    set("ALARMTIME", 0, 40);
    set("ONOFF_MODE", 0, 9);
    set("ALARM_MAX", 0, 200);
    set("CTID_ACCOUNT", 0, 0x0C);
    set("CTID_ACCOUNT", 1, 0x10);
    set("EVENT_MATRIX", 1, 0xFF);
    // Chosen before the load, because a CENTRAL_MODE of 2 must leave the selection alone. With the
    // first button selected, falling back to 0 would go unnoticed.
    form.rbCentralMode2->setChecked(true);

    editor->fillEditorFromImage(image);
    // For the zone circuit, 2 selects the second button just as 1 does, and 0 selects the first.
    EXPECT_TRUE(form.rgZonaBek1->findChild<QRadioButton*>("rgZonaBek1_1")->isChecked());
    EXPECT_TRUE(form.rgZonaBek2->findChild<QRadioButton*>("rgZonaBek2_1")->isChecked());
    EXPECT_TRUE(form.rgZonaBek3->findChild<QRadioButton*>("rgZonaBek3_0")->isChecked());
    // The 24-hour flag is stricter: 1 checks the box, and 2 leaves it unchecked.
    EXPECT_FALSE(form.cb24h1->isChecked());
    EXPECT_TRUE(form.cb24h2->isChecked());
    EXPECT_EQ(form.seZonaErz3->value(), 254);
    // The highest item index is 3, so 4 leaves the combo box with no selection.
    EXPECT_EQ(form.cmbCLIP1->currentIndex(), -1);
    EXPECT_EQ(form.cmbCLIP2->currentIndex(), 3);
    EXPECT_TRUE(form.rbCentralMode2->isChecked()); // 2 changes nothing
    // This spin edit is fed by ALARMTIME, where 40 is held at the maximum of 25. The ALARM_MAX
    // record feeds seZoneAlarmMax instead, so the names are easily confused.
    EXPECT_EQ(form.seAlarmMax->value(), 25);
    EXPECT_EQ(form.seOnOffMode->value(), 5);
    EXPECT_EQ(form.seZoneAlarmMax->value(), 25);
    // Account bytes are not cut to four bits as the event codes are: 0x0C shows as "C", and 0x10,
    // or 16, runs on to "G", six letters after the "A" for 10.
    EXPECT_EQ(editor->accountGrid().cells(), (QStringList{"C", "G", "0", "0"}));
    for (int ch = 0; ch < 5; ++ch)
        EXPECT_TRUE(editor->reportBox(1, ch).isChecked());

    // No selected item builds as 255; the account's odd character as 0.
    const ParameterImage again = built();
    EXPECT_EQ(byteAt(again, "INCALL_CLIP", 0), 255);
    EXPECT_EQ(byteAt(again, "INCALL_CLIP", 1), 3);
    EXPECT_EQ(byteAt(again, "CTID_ACCOUNT", 0), 12);
    EXPECT_EQ(byteAt(again, "CTID_ACCOUNT", 1), 0);
    EXPECT_EQ(byteAt(again, "CENTRAL_MODE", 0), 1);
    // Five boxes stand for the byte, so the upper three bits of 0xFF are lost and 0x1F comes back.
    EXPECT_EQ(byteAt(again, "EVENT_MATRIX", 1), 0x1F);
    // The stored 2 was shown as the second button and therefore builds as 1.
    EXPECT_EQ(byteAt(again, "ZONE_CIRCUIT", 0), 1);
}

TEST_F(ParameterEditorTest, SpinEditsAreNormalizedBeforeBuilding) {
    // Setting the text of the inner line edit bypasses the spin box's validator, so text can be
    // left there that typing would not allow.
    const auto text = [](QSpinBox* spin, const QString& value) {
        spin->findChild<QLineEdit*>()->setText(value);
    };
    text(form.seZonaErz1, "300");
    text(form.seAlarmMax, "abc");
    text(form.seTesztGyak, "");
    text(form.seREL2time, "42");
    const ParameterImage image = built();
    // 300 is above the maximum and is brought down to 254.
    EXPECT_EQ(byteAt(image, "ZONE_SENSE_TIME", 0), 254);
    EXPECT_EQ(image.getRecordByte("ALARMTIME"), 5);
    EXPECT_EQ(image.getRecordByte("TESTHOURS"), 0);
    EXPECT_EQ(image.getRecordByte("REL2_TIME"), 42);
    // The normalized value is also written back to the control, so the form shows what was built.
    EXPECT_EQ(form.seZonaErz1->text(), "254");
    EXPECT_EQ(form.seAlarmMax->text(), "5");
    // Every spin edit of the pages takes part, the disabled one too.
    EXPECT_EQ(editor->spinEdits().size(), 19u);
}

TEST_F(ParameterEditorTest, TestTimeArrows) {
    EXPECT_EQ(form.T_Time->text(), "00:00");
    // The position counts minutes from midnight: 7 * 60 + 5 = 425 gives 07:05.
    editor->setTestTimePosition(7 * 60 + 5);
    EXPECT_EQ(form.T_Time->text(), "07:05");

    // Position 1437 is one step below the upper end. The first step up reaches 1438, or 23:58, and
    // the second has no effect.
    editor->setTestTimePosition(23 * 60 + 57);
    EXPECT_EQ(form.T_Time->text(), "23:57");
    form.T_ud->stepUp();
    EXPECT_EQ(form.T_Time->text(), "23:58");
    form.T_ud->stepUp();
    EXPECT_EQ(form.T_Time->text(), "23:58");
    EXPECT_EQ(editor->testHour(), 23);
    EXPECT_EQ(editor->testMinute(), 58);
    form.T_ud->stepDown();
    EXPECT_EQ(form.T_Time->text(), "23:57");

    // The hour arrows step from their own position, not from the hour shown.
    editor->setTestHourPosition(5);
    // Setting the time does not move the hour arrows, which stay at 5. The next step up therefore
    // gives 6, not 11, and keeps the 30 minutes.
    editor->setTestTimePosition(10 * 60 + 30);
    form.T_udh->stepUp();
    EXPECT_EQ(form.T_Time->text(), "06:30");
    form.T_udh->stepDown();
    EXPECT_EQ(form.T_Time->text(), "05:30");

    const ParameterImage image = built();
    EXPECT_EQ(image.getRecordByte("TEST_TIME_H"), 5);
    EXPECT_EQ(image.getRecordByte("TEST_TIME_M"), 30);
}

TEST_F(ParameterEditorTest, LoadedTestTimeSetsBothArrows) {
    editor->fillEditorFromImage(imageWith({{"TEST_TIME_H", 10}, {"TEST_TIME_M", 45}}));
    EXPECT_EQ(form.T_Time->text(), "10:45");
    EXPECT_EQ(form.T_udh->value(), 10);
    // 10 * 60 + 45 = 645. Unlike setTestTimePosition, a load sets the hour arrows as well, so the
    // step below goes on from the hour shown.
    EXPECT_EQ(form.T_ud->value(), 645);
    form.T_udh->stepUp();
    EXPECT_EQ(form.T_Time->text(), "11:45");

    // Past the arrows' range the time stops at 23:58.
    editor->fillEditorFromImage(imageWith({{"TEST_TIME_H", 23}, {"TEST_TIME_M", 59}}));
    // 23 * 60 + 59 = 1439, one past the last position.
    EXPECT_EQ(form.T_Time->text(), "23:58");
    // The hour arrows end at 22, so here they differ from the displayed hour of 23.
    EXPECT_EQ(form.T_udh->value(), 22);
    editor->fillEditorFromImage(imageWith({{"TEST_TIME_H", 255}, {"TEST_TIME_M", 255}}));
    EXPECT_EQ(form.T_Time->text(), "23:58");
    editor->fillEditorFromImage(imageWith({}));
    EXPECT_EQ(form.T_Time->text(), "00:00");
    EXPECT_EQ(form.T_udh->value(), 0);
}

TEST_F(ParameterEditorTest, ButtonsAndArmingMethod) {
    // A spy records signals from its creation on, so both must exist before the clicks.
    QSignalSpy testNow(editor.get(), &ParameterEditor::testNowClicked);
    QSignalSpy onOff(editor.get(), &ParameterEditor::onOffModeClicked);
    form.btTestNow->click();
    form.btOnOffMode->click();
    EXPECT_EQ(testNow.count(), 1);
    EXPECT_EQ(onOff.count(), 1);
    editor->setOnOffMode(4);
    EXPECT_EQ(editor->onOffMode(), 4);
    EXPECT_EQ(built().getRecordByte("ONOFF_MODE"), 4);
    // 9 is held at the maximum of 5, the same limit that applies when the byte is loaded.
    editor->setOnOffMode(9);
    EXPECT_EQ(editor->onOffMode(), 5);
}

TEST_F(ParameterEditorTest, SelectionsComeBackAfterNewItemTexts) {
    form.cmbCLIP1->setCurrentIndex(2);
    form.cmbCLIP4->setCurrentIndex(1);
    // The selections are taken before the items are replaced, because writing a new item list
    // clears the current index, as the check after the loop shows.
    const auto clips = editor->clipModes();
    const auto units = editor->zoneUnits();
    EXPECT_EQ(clips, (std::array<int, 4>{2, 0, 0, 1}));
    for (int i = 1; i <= 4; ++i) {
        for (const char* name : {"cmbCLIP%1", "cbZoneUnit%1"}) {
            QWidget* combo =
                form.PageControl1->findChild<QComboBox*>(QString::fromLatin1(name).arg(i));
            // The same texts are written back, so what is tested is the replacement itself and not
            // a translation.
            const QStringList items = FormLocalizer::read(combo, "Items")->toStringList();
            FormLocalizer::write(combo, "Items", LanguageFile::joinList(items));
        }
    }
    EXPECT_EQ(form.cmbCLIP1->currentIndex(), -1);
    editor->restoreClipModes(clips[0], clips[1], clips[2], clips[3]);
    editor->restoreZoneUnits(units[0], units[1], units[2], units[3]);
    EXPECT_EQ(editor->clipModes(), clips);
    EXPECT_EQ(editor->zoneUnits(), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(form.cbZoneUnit1->currentText(), "sec/10");
}

TEST_F(ParameterEditorTest, UnboundControlsAreDisabled) {
    for (const char* name :
         {"cbZoneUnit1", "cbZoneUnit2", "cbZoneUnit3", "cbZoneUnit4", "seZoneAlarmMaxHour",
          "PanelAkkuHiba", "PanelAkkuOK", "cbR1x13", "cbR2x13", "cbR1x14", "cbR2x14"}) {
        QWidget* widget = form.PageControl1->findChild<QWidget*>(name);
        // An ASSERT, since the next line dereferences the pointer. A renamed widget then fails
        // with its name instead of crashing.
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_FALSE(widget->isEnabled()) << name;
    }
    for (const char* name : {"acgEvent12", "acgEvent13", "edSMS12", "edSMS13", "cb12x5", "cb13x9"})
        EXPECT_FALSE(form.PageControl1->findChild<QWidget*>(name)->isEnabled()) << name;
    EXPECT_TRUE(form.T_Time->isReadOnly());
}

// ---------------------------------------------------------------------------------------
// Save/open-like round trip over every control of the five pages.

// Controls that are not bound to the image, and the arrows whose state follows the time.
bool unbound(const QWidget* w) {
    static const QStringList names{"seZoneAlarmMaxHour", "T_ud", "T_udh"};
    if (names.contains(w->objectName()))
        return true;
    // Walks up through the parents, so that everything inside the two panels counts as unbound
    // without being listed by name.
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->objectName() == "PanelAkkuHiba" || p->objectName() == "PanelAkkuOK")
            return true;
    }
    // Matches the whole object name: the zone unit boxes, and the relay boxes of rows 13 and 14
    // for both relays.
    static const QRegularExpression fixed("^(cbZoneUnit\\d|cbR[12]x1[34])$");
    return fixed.match(w->objectName()).hasMatch();
}

// Every bound input control's state, by object name.
std::map<QString, QString> controlStates(QWidget* pages) {
    std::map<QString, QString> states;
    for (QWidget* w : pages->findChildren<QWidget*>()) {
        // Names starting with "qt_" belong to widgets that Qt creates itself, such as the line
        // edit inside a spin box. Several share one name and would overwrite each other in the
        // map.
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || unbound(w))
            continue;
        QString state;
        // The first matching type decides how the state is written. Widgets of other types, such
        // as labels and panels, are left out by the final branch.
        if (auto* grid = qobject_cast<CharGrid*>(w))
            state = grid->cells().join(u'|');
        else if (auto* spin = qobject_cast<QSpinBox*>(w))
            state = QString::number(spin->value());
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            state = check->isChecked() ? "on" : "off";
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            state = radio->isChecked() ? "on" : "off";
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            state = QString::number(combo->currentIndex());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            state = edit->text();
        else
            continue;
        states[w->objectName()] = state;
    }
    return states;
}

TEST_F(ParameterEditorTest, EveryControlSurvivesASaveAndOpen) {
    // A different, non-default value for each control, from a simple generator.
    std::uint32_t seed = 12345;
    // The fixed seed gives the same values on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the low eight bits are dropped because they
    // repeat after short periods. The modulus must be above 0, and results run from 0 to modulo -
    // 1.
    const auto next = [&seed](int modulo) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(modulo));
    };
    QWidget* pages = form.PageControl1;
    for (QWidget* w : pages->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || unbound(w))
            continue;
        if (auto* grid = qobject_cast<CharGrid*>(w)) {
            QStringList cells;
            // "#" and "*" are left out here because the centre and forwarding numbers drop them on
            // loading. A user number gets them further down.
            const QString digits = grid->dialDigits() ? "0123456789+" : "0123456789ABCDEF";
            for (int c = 0; c < grid->cellCount(); ++c)
                cells << QString(digits[next(static_cast<int>(digits.size()))]);
            grid->setCells(cells);
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            // Avoids the minimum: with a range of 0 to 254, next(254) gives 0 to 253 and the value
            // lies between 1 and 254.
            spin->setValue(spin->minimum() + 1 + next(spin->maximum() - spin->minimum()));
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            check->setChecked(next(2) == 1);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Index 0 is skipped because it is the start selection, which would not show whether
            // anything was loaded.
            combo->setCurrentIndex(1 + next(combo->count() - 1));
        }
    }
    // Radio buttons are left out of the loop, since checking one unchecks its neighbours. The
    // second zone keeps its first button, so both circuit values occur.
    form.rgZonaBek1_1->setChecked(true);
    form.rgZonaBek3_1->setChecked(true);
    form.rbCentralMode2->setChecked(true);
    for (int e = 1; e <= 11; ++e)
        pages->findChild<QLineEdit*>(QStringLiteral("edSMS%1").arg(e))
            ->setText(QStringLiteral("Event %1 # text, ok!").arg(e).repeated(e % 3 + 1));
    // The generated texts reach at most 60 characters, so one text is put at the 160-character
    // limit separately.
    form.edSMS3->setText(QString(160, u'z'));
    editor->userPhoneGrid(2).setCells(QStringList{"#", "1", "*", "2"} + QStringList(12, "5"));
    // Both positions use hour 13, because a load sets the hour arrows and the time from the same
    // stored hour.
    editor->setTestHourPosition(13);
    editor->setTestTimePosition(13 * 60 + 47);

    const std::map<QString, QString> before = controlStates(pages);
    ASSERT_GT(before.size(), 100u); // the pages are really there
    const ParameterImage saved = built();
    ASSERT_TRUE(saved.validateImage());

    // Different values everywhere before opening.
    for (QWidget* w : pages->findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || unbound(w))
            continue;
        // The bare E empties dialling grids, while the quoted "E" puts that hexadecimal digit into
        // every cell of the others.
        if (auto* grid = qobject_cast<CharGrid*>(w))
            grid->setCells(QStringList(grid->cellCount(), grid->dialDigits() ? E : "E"));
        else if (auto* spin = qobject_cast<QSpinBox*>(w))
            spin->setValue(spin->minimum());
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            check->setChecked(!check->isChecked());
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            combo->setCurrentIndex(0);
        else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit != form.T_Time)
            edit->setText("cleared");
    }
    // The radio buttons need switching by hand: the first two zones and the central mode now show
    // the opposite of what was saved.
    form.rgZonaBek1_0->setChecked(true);
    form.rgZonaBek2_1->setChecked(true);
    form.rbCentralMode1->setChecked(true);
    editor->setTestTimePosition(0);
    // Without a real difference at this point, a load that did nothing would pass the comparison
    // below.
    ASSERT_NE(controlStates(pages), before);

    editor->fillEditorFromImage(saved);
    const std::map<QString, QString> after = controlStates(pages);
    // at() throws if a control has disappeared from the second map, so a missing control fails the
    // test as well as a changed one.
    for (const auto& [name, value] : before)
        EXPECT_EQ(after.at(name), value) << name.toStdString();
    EXPECT_EQ(editor->testHour(), 13);
    EXPECT_EQ(editor->testMinute(), 47);

    const ParameterImage again = built();
    // Comparing the whole image also covers headers and unused bytes, which the controls cannot
    // show.
    EXPECT_EQ(again.image(), saved.image());
}

} // namespace
