/*
 * Carries the module's settings between the form's controls and a ParameterImage, in both
 * directions. The constructor finds the controls by name and keeps them in arrays, which the build
 * and fill methods then walk by index. buildImageFromEditor() settles typed spin box texts,
 * appends the records one after another and pads the image; fillEditorFromImage() looks records up
 * by name. The test time lives in testHour_ and testMinute_, which the two arrow controls update
 * and the image is written from. Odd-numbered event grids copy their code to the next grid.
 */
#include "ParameterEditor.h"

#include "CharGrid.h"
#include "ui_TMainForm.h"

#include <ParameterImage.h>
#include <Windows1250.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <stdexcept>

namespace zalvo {
namespace {

// The longest text in an EVENT_SMS entry, not counting the length byte in front of it.
constexpr int kSmsWidth = 160;
// The most characters in one phone entry, not counting the length byte. Writing drops what goes
// beyond it, and reading takes a larger stored length as no number.
constexpr int kPhoneDigits = 16;

// A Contact ID or account digit as the module stores it.
std::uint8_t hexValue(const QString& cell) {
    // An empty cell, a lower-case letter or a foreign character counts as 0, so the result stays
    // within 0 to 15; 'B' gives 11.
    if (cell.isEmpty())
        return 0;
    const QChar c = cell.front();
    if (c >= u'0' && c <= u'9')
        return static_cast<std::uint8_t>(c.unicode() - u'0');
    if (c >= u'A' && c <= u'F')
        return static_cast<std::uint8_t>(c.unicode() - u'A' + 10);
    return 0;
}

// The low four bits of a stored digit, shown as one upper-case hexadecimal digit.
QString hexDigit(std::uint8_t value) {
    return QString(QChar(u"0123456789ABCDEF"[value & 0x0F]));
}

// Characters a phone number may hold: user numbers also keep '#' and '*'.
bool allowedInNumber(char16_t c, bool userNumber) {
    return (c >= u'0' && c <= u'9') || c == u'+' || (userNumber && (c == u'#' || c == u'*'));
}

// One PhoneEntry from a grid: the allowed characters closed up, behind their count.
void writePhoneEntry(ParameterImage& image, int offset, const CharGrid& grid, bool userNumber) {
    // The count is raised before each store, so the first character lands just behind the length
    // byte at offset. Cells '3', empty, '6' give the bytes 2, '3', '6'. The length byte is written
    // last, when the number of accepted characters is known.
    int count = 0;
    for (const QString& cell : grid.cells()) {
        if (cell.isEmpty() || count >= kPhoneDigits)
            continue;
        const char16_t c = cell.front().unicode();
        if (!allowedInNumber(c, userNumber))
            continue;
        ++count;
        image[offset + count] = static_cast<std::uint8_t>(c);
    }
    image[offset] = static_cast<std::uint8_t>(count);
}

// One PhoneEntry into a grid, position by position: a character the grid does not take
// leaves its cell empty rather than closing the gap.
void readPhoneEntry(const ParameterImage& image, const QString& record, int entry, CharGrid& grid,
                    bool userNumber) {
    // Clearing comes first so that a missing record or an impossible length leaves an empty grid,
    // not the previous number.
    grid.clearCells();
    if (image.findRecord(record) < 0)
        return;
    // The entry's length byte sits at base and character j at base + 1 + j, the layout
    // writePhoneEntry() produces.
    const int base = entry * ParameterLayout::kPhoneEntrySize;
    const int length = image.getRecordByteAt(record, base);
    if (length > kPhoneDigits)
        return;
    for (int j = 0; j < length; ++j) {
        const char16_t c = image.getRecordByteAt(record, base + 1 + j);
        if (allowedInNumber(c, userNumber))
            grid.setCellText(j, QString(QChar(c)));
    }
}

// An SmsTextEntry as the edit shows it.
QString smsText(const ParameterImage& image, int entry) {
    const QString record = QStringLiteral("EVENT_SMS");
    if (image.findRecord(record) < 0)
        return {};
    const int base = entry * ParameterLayout::kSmsEntrySize;
    const int length = image.getRecordByteAt(record, base);
    // A length above the text width, such as 255, is taken as no text rather than read past the
    // entry.
    if (length > kSmsWidth)
        return {};
    QByteArray bytes;
    for (int p = 1; p <= length; ++p) {
        const std::uint8_t b = image.getRecordByteAt(record, base + p);
        // Bytes 0x00 and 0xFF are left out wherever they stand, and the characters around them
        // close up.
        if (b != 0x00 && b != 0xFF)
            bytes.append(static_cast<char>(b));
    }
    QString text = Windows1250::decode(bytes);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

int radioItem(const QGroupBox* group) {
    // Buttons are found by the group's name plus _0, _1 and so on. The search ends at the first
    // missing number, so the numbering must have no gaps. The result is -1 when no button is
    // checked.
    for (int i = 0;; ++i) {
        const auto* button =
            group->findChild<QRadioButton*>(group->objectName() + u'_' + QString::number(i));
        if (!button)
            return -1;
        if (button->isChecked())
            return i;
    }
}

void setRadioItem(QGroupBox* group, int item) {
    // An item without a button leaves the current choice as it is.
    if (auto* button =
            group->findChild<QRadioButton*>(group->objectName() + u'_' + QString::number(item)))
        button->setChecked(true);
}

} // namespace

template <class T> T* ParameterEditor::control(const QString& name) const {
    auto* widget = root_->findChild<T*>(name);
    // A control renamed or removed in the form stops construction with its name in the message,
    // instead of leaving a null pointer for later use.
    if (!widget)
        throw std::logic_error("parameter editor control missing: " + name.toStdString());
    return widget;
}

ParameterEditor::ParameterEditor(Ui::TMainForm& form, QObject* parent)
    : QObject(parent), form_(form), root_(form.PageControl1) {
    const auto n = [](const char* pattern, int i) { return QString::fromLatin1(pattern).arg(i); };
    // Control names count from 1 and the arrays from 0, so index 0 belongs to the control ending
    // in 1.
    for (int i = 0; i < kZones; ++i) {
        zoneCircuit_[i] = control<QGroupBox>(n("rgZonaBek%1", i + 1));
        zoneSense_[i] = control<QSpinBox>(n("seZonaErz%1", i + 1));
        zoneDelayIn_[i] = control<QSpinBox>(n("seZonaBeKesl%1", i + 1));
        zoneDelayOut_[i] = control<QSpinBox>(n("seZonaKiKesl%1", i + 1));
        zone24h_[i] = control<QCheckBox>(n("cb24h%1", i + 1));
        clip_[i] = control<QComboBox>(n("cmbCLIP%1", i + 1));
        zoneUnit_[i] = control<QComboBox>(n("cbZoneUnit%1", i + 1));
        userPhones_[i] = control<CharGrid>(n("acgTel%1", i + 1));
    }
    for (int e = 1; e <= 13; ++e)
        eventGrids_[e - 1] = control<CharGrid>(n("acgEvent%1", e));
    for (int e = 1; e <= kEvents; ++e) {
        sms_[e - 1] = control<QLineEdit>(n("edSMS%1", e));
        // The boxes are numbered by channel first, then by event: event 1 has boxes 41, 52, 63, 74
        // and 85 for channels 0 to 4, and event 2 has the next number in each run.
        const int first[5] = {40, 51, 62, 73, 84};
        for (int ch = 0; ch < 5; ++ch)
            report_[e - 1][ch] = control<QCheckBox>(n("CheckBox%1", first[ch] + e));
    }
    for (int k = 0; k < kRelayEvents; ++k) {
        // Relay 1 counts its boxes from 106 and relay 2 from 118, so relay event 3 is box 109 for
        // the first and 121 for the second.
        relay_[0][k] = control<QCheckBox>(n("CheckBox%1", 106 + k));
        relay_[1][k] = control<QCheckBox>(n("CheckBox%1", 118 + k));
    }
    for (int i = 0; i < 2; ++i) {
        centrePhones_[i] = control<CharGrid>(n("acgTelCentr%1", i + 1));
        smsForward_[i] = control<CharGrid>(n("acgSMSFW%1", i + 1));
    }
    for (CharGrid* grid : userPhones_)
        grid->setMode(CharGridMode::DialDigits);
    for (CharGrid* grid : centrePhones_)
        grid->setMode(CharGridMode::DialDigits);
    for (CharGrid* grid : smsForward_)
        grid->setMode(CharGridMode::DialDigits);
    for (CharGrid* grid : eventGrids_)
        grid->setMode(CharGridMode::Hexadecimal);
    form_.acgUserAccount->setMode(CharGridMode::Hexadecimal);

    // normalizeSpinEdits() walks this list, so a new numeric field must be added here for its
    // typed text to be settled before an image is built. The test-time arrows stay out, as their
    // value is kept in testHour_ and testMinute_.
    spins_.insert(spins_.end(), zoneSense_.begin(), zoneSense_.end());
    spins_.insert(spins_.end(), zoneDelayIn_.begin(), zoneDelayIn_.end());
    spins_.insert(spins_.end(), zoneDelayOut_.begin(), zoneDelayOut_.end());
    spins_.insert(spins_.end(),
                  {form_.seREL1time, form_.seREL2time, form_.seOnOffMode, form_.seAlarmMax,
                   form_.seTesztGyak, form_.seZoneAlarmMax, form_.seZoneAlarmMaxHour});

    // The alarm grids (odd events and the test report) carry their partner in their Tag.
    for (int e = 1; e <= kEvents; e += 2) {
        CharGrid* grid = eventGrids_[e - 1];
        // A Tag already set in the form wins; otherwise the grid gets its own event number, which
        // mirrorEventCode() uses to find the partner.
        if (!grid->property("Tag").isValid())
            grid->setProperty("Tag", e);
        connect(grid, &CharGrid::keyReleased, this, [this, grid] { mirrorEventCode(*grid); });
        connect(grid, &CharGrid::focusLeft, this, [this, grid] { mirrorEventCode(*grid); });
    }

    // The test-time arrows are bare up-down controls: the time shows in T_Time only.
    for (QSpinBox* arrows : {form_.T_ud, form_.T_udh}) {
        if (auto* text = arrows->findChild<QLineEdit*>())
            text->setReadOnly(true);
    }
    // The set functions for the time positions call these same two handlers, so user changes and
    // loaded values take one path.
    connect(form_.T_ud, &QSpinBox::valueChanged, this, &ParameterEditor::onTestTimeChanging);
    connect(form_.T_udh, &QSpinBox::valueChanged, this, &ParameterEditor::onTestHourChanging);

    connect(form_.btTestNow, &QPushButton::clicked, this, &ParameterEditor::testNowClicked);
    connect(form_.btOnOffMode, &QPushButton::clicked, this, &ParameterEditor::onOffModeClicked);
}

// Numbers count from 1 in this accessor and the grid accessors below. The range check of at() also
// catches 0, because -1 becomes a huge index, and throws.
CharGrid& ParameterEditor::eventGrid(int event) const {
    return *eventGrids_.at(static_cast<std::size_t>(event - 1));
}
CharGrid& ParameterEditor::userPhoneGrid(int n) const {
    return *userPhones_.at(static_cast<std::size_t>(n - 1));
}
CharGrid& ParameterEditor::centrePhoneGrid(int n) const {
    return *centrePhones_.at(static_cast<std::size_t>(n - 1));
}
CharGrid& ParameterEditor::smsForwardGrid(int n) const {
    return *smsForward_.at(static_cast<std::size_t>(n - 1));
}
CharGrid& ParameterEditor::accountGrid() const {
    return *form_.acgUserAccount;
}
// The event counts from 1 but the channel from 0, matching the channel's bit in EVENT_MATRIX.
QCheckBox& ParameterEditor::reportBox(int event, int channel) const {
    return *report_.at(static_cast<std::size_t>(event - 1)).at(static_cast<std::size_t>(channel));
}
QCheckBox& ParameterEditor::relayBox(int relay, int relayEvent) const {
    return *relay_.at(static_cast<std::size_t>(relay - 1)).at(static_cast<std::size_t>(relayEvent));
}

void ParameterEditor::setDefaultEventCodes() {
    // Both grids of a pair are written directly, 9 and 10 with the same code for example, so the
    // pairs agree without a call to mirrorEventCode().
    for (int e = 1; e <= 13; ++e) {
        const char* code = e <= 8 ? "130" : e <= 10 ? "401" : e == 11 ? "602" : "302";
        CharGrid& grid = eventGrid(e);
        for (int c = 0; c < 3; ++c)
            grid.setCellText(c, QString(QChar::fromLatin1(code[c])));
    }
}

void ParameterEditor::normalizeSpinEdits() {
    for (QSpinBox* spin : spins_) {
        bool number = false;
        // The text is read rather than value(), because typing may not have been taken over yet.
        // An empty or unreadable text falls back to the minimum, and setValue() pulls a number
        // outside the range to the nearest limit.
        int value = spin->cleanText().trimmed().toInt(&number);
        if (!number)
            value = spin->minimum();
        // Setting the value also rewrites the text, so a refused text does not stay shown.
        spin->setValue(value);
    }
}

void ParameterEditor::buildImageFromEditor(ParameterImage& image) {
    // Keeps the low eight bits only: 300 would be stored as 44, and the -1 of a group or list with
    // no choice as 255.
    const auto low = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    image.beginImage();
    // This must run before any spin box is read below, or a half-entered value would be missing
    // from the image.
    normalizeSpinEdits();

    // addBlock() returns where the record's data begins, and the indexes that follow are relative
    // to that position. It is fetched anew for each record.
    int data = image.addBlock(QStringLiteral("ZONE_CIRCUIT"), RecordType::Bytes, kZones, 1);
    for (int i = 0; i < kZones; ++i)
        image[data + i] = low(radioItem(zoneCircuit_[i]));
    const std::pair<const char*, const std::array<QSpinBox*, kZones>*> zoneSpins[] = {
        {"ZONE_SENSE_TIME", &zoneSense_},
        {"ZONE_DELAY_IN", &zoneDelayIn_},
        {"ZONE_DELAY_OUT", &zoneDelayOut_}};
    for (const auto& [name, spins] : zoneSpins) {
        data = image.addBlock(QString::fromLatin1(name), RecordType::Bytes, kZones, 1);
        for (int i = 0; i < kZones; ++i)
            image[data + i] = low((*spins)[i]->value());
    }
    data = image.addBlock(QStringLiteral("ZONE_24H"), RecordType::Bytes, kZones, 1);
    for (int i = 0; i < kZones; ++i)
        image[data + i] = zone24h_[i]->isChecked() ? 1 : 0;

    data = image.addBlock(QStringLiteral("EVENT_CTID"), RecordType::Bytes, kEvents, 3);
    for (int e = 0; e < kEvents; ++e) {
        // Each event takes three bytes, one digit value per byte, so the event at index 2 fills
        // bytes 6 to 8.
        for (int c = 0; c < 3; ++c)
            image[data + e * 3 + c] = hexValue(eventGrids_[e]->cellText(c));
    }
    data = image.addBlock(QStringLiteral("EVENT_MATRIX"), RecordType::Bytes, kEvents, 2);
    for (int e = 0; e < kEvents; ++e) {
        // Each channel is one bit: channels 0 and 2 checked give 1 + 4 = 5. The mask goes into the
        // second byte of the pair, where fillEditorFromImage() looks for it, and the first byte is
        // 0.
        int mask = 0;
        for (int ch = 0; ch < 5; ++ch)
            mask |= report_[e][ch]->isChecked() ? 1 << ch : 0;
        image[data + e * 2] = 0;
        image[data + e * 2 + 1] = low(mask);
    }
    // Only the header is written here and the texts are appended behind it, so exactly kEvents
    // texts have to follow before another record begins.
    image.putRecordHeader(QStringLiteral("EVENT_SMS"), RecordType::Bytes, kEvents,
                          ParameterLayout::kSmsEntrySize);
    for (QLineEdit* sms : sms_)
        image.putText(Windows1250::encode(sms->text()), kSmsWidth);

    // Entries 0 to 3 are the user numbers and 4 and 5 the centre numbers. Loading relies on the
    // same split, and only the user numbers keep '#' and '*'.
    data = image.addBlock(QStringLiteral("PHONE_NUMBERS"), RecordType::Phone, 6,
                          ParameterLayout::kPhoneEntrySize);
    for (int i = 0; i < 4; ++i)
        writePhoneEntry(image, data + i * ParameterLayout::kPhoneEntrySize, *userPhones_[i], true);
    for (int i = 0; i < 2; ++i)
        writePhoneEntry(image, data + (4 + i) * ParameterLayout::kPhoneEntrySize, *centrePhones_[i],
                        false);
    for (int i = 0; i < 2; ++i) {
        data = image.addBlock(QStringLiteral("SMSFW_NUMBER%1").arg(i + 1), RecordType::Phone, 1,
                              ParameterLayout::kPhoneEntrySize);
        writePhoneEntry(image, data, *smsForward_[i], false);
    }
    data = image.addBlock(QStringLiteral("CTID_ACCOUNT"), RecordType::Bytes, 1, 4);
    for (int c = 0; c < 4; ++c)
        image[data + c] = hexValue(form_.acgUserAccount->cellText(c));
    data = image.addBlock(QStringLiteral("INCALL_CLIP"), RecordType::Bytes, kZones, 1);
    for (int i = 0; i < kZones; ++i)
        image[data + i] = low(clip_[i]->currentIndex());
    // Only the first button is tested, so having neither button checked is stored as 1.
    image.addByteRecord(QStringLiteral("CENTRAL_MODE"), form_.rbCentralMode1->isChecked() ? 0 : 1);

    for (int r = 0; r < 2; ++r) {
        // Bit k stands for relay event k, the same order in which the constructor collected the
        // boxes.
        int mask = 0;
        for (int k = 0; k < kRelayEvents; ++k)
            mask |= relay_[r][k]->isChecked() ? 1 << k : 0;
        image.addWordRecord(QStringLiteral("REL%1_ACT").arg(r + 1),
                            static_cast<std::uint16_t>(mask));
        image.addByteRecord(QStringLiteral("REL%1_TIME").arg(r + 1),
                            low((r == 0 ? form_.seREL1time : form_.seREL2time)->value()));
    }
    image.addFlagRecord(QStringLiteral("REL1_DEACTOFF"), form_.cbRel1OffAtDisarm->isChecked());
    image.addFlagRecord(QStringLiteral("REL2_DEACTOFF"), form_.cbRel2OffAtDisarm->isChecked());
    image.addFlagRecord(QStringLiteral("REL1_BEEP"), form_.cbRel1Beep->isChecked());
    image.addByteRecord(QStringLiteral("ALARMTIME"), low(form_.seAlarmMax->value()));
    image.addByteRecord(QStringLiteral("TESTHOURS"), low(form_.seTesztGyak->value()));
    // The time comes from these fields and not from the hour arrows, which do not follow when the
    // minutes run over into another hour.
    image.addByteRecord(QStringLiteral("TEST_TIME_H"), low(testHour_));
    image.addByteRecord(QStringLiteral("TEST_TIME_M"), low(testMinute_));
    image.addByteRecord(QStringLiteral("ONOFF_MODE"), low(form_.seOnOffMode->value()));
    image.addFlagRecord(QStringLiteral("NOARM_IF_ACTIVE"), form_.cbNoOnOffIfActive->isChecked());
    image.addByteRecord(QStringLiteral("ALARM_MAX"), low(form_.seZoneAlarmMax->value()));
    image.addFlagRecord(QStringLiteral("REL2_GSMERR"), form_.cbREL2GSM_Error->isChecked());
    // Padding closes the image, so new records belong above this call.
    image.padImage();
}

void ParameterEditor::fillEditorFromImage(const ParameterImage& image) {
    const auto byteAt = [&image](const char* name, int i) {
        return image.getRecordByteAt(QString::fromLatin1(name), i);
    };
    const auto byte = [&image](const char* name) {
        return image.getRecordByte(QString::fromLatin1(name));
    };
    const auto flag = [&image](const char* name) {
        return image.getRecordFlag(QString::fromLatin1(name));
    };
    const auto present = [&image](const char* name) {
        return image.findRecord(QString::fromLatin1(name)) >= 0;
    };

    for (int i = 0; i < kZones; ++i) {
        // A stored value above 1 selects item 1, so a byte such as 255 still gives a definite
        // choice.
        setRadioItem(zoneCircuit_[i], std::min<int>(byteAt("ZONE_CIRCUIT", i), 1));
        zoneSense_[i]->setValue(byteAt("ZONE_SENSE_TIME", i));
        zoneDelayIn_[i]->setValue(byteAt("ZONE_DELAY_IN", i));
        zoneDelayOut_[i]->setValue(byteAt("ZONE_DELAY_OUT", i));
        zone24h_[i]->setChecked(byteAt("ZONE_24H", i) == 1);
    }

    // Without its record, the code grids or report boxes keep what they show. The text fields
    // differ: smsText() returns an empty string for a missing record, which clears them.
    const bool codes = present("EVENT_CTID");
    const bool matrix = present("EVENT_MATRIX");
    for (int e = 0; e < kEvents; ++e) {
        if (codes) {
            for (int c = 0; c < 3; ++c)
                eventGrids_[e]->setCellText(c, hexDigit(byteAt("EVENT_CTID", e * 3 + c)));
        }
        if (matrix) {
            const std::uint8_t mask = byteAt("EVENT_MATRIX", e * 2 + 1);
            for (int ch = 0; ch < 5; ++ch)
                report_[e][ch]->setChecked((mask >> ch) & 1);
        }
        sms_[e]->setText(smsText(image, e));
    }

    const QString phones = QStringLiteral("PHONE_NUMBERS");
    for (int i = 0; i < 4; ++i)
        readPhoneEntry(image, phones, i, *userPhones_[i], true);
    for (int i = 0; i < 2; ++i)
        readPhoneEntry(image, phones, 4 + i, *centrePhones_[i], false);
    for (int i = 0; i < 2; ++i)
        readPhoneEntry(image, QStringLiteral("SMSFW_NUMBER%1").arg(i + 1), 0, *smsForward_[i],
                       false);

    if (present("CTID_ACCOUNT")) {
        for (int c = 0; c < 4; ++c) {
            // 7 shows as '7' and 12 as 'C'; 16 would show as 'G', which hexValue() turns into 0
            // when the image is built again.
            const std::uint8_t b = byteAt("CTID_ACCOUNT", c);
            // Only 0..15 come from the editor; larger bytes still show as some character.
            const char16_t shown = b <= 9 ? char16_t(u'0' + b) : char16_t(u'A' + (b - 10));
            form_.acgUserAccount->setCellText(c, QString(QChar(shown)));
        }
    }

    for (int i = 0; i < kZones; ++i)
        clip_[i]->setCurrentIndex(byteAt("INCALL_CLIP", i));

    // A value other than 0 or 1 leaves both buttons as they were.
    switch (byte("CENTRAL_MODE")) {
    case 0:
        form_.rbCentralMode1->setChecked(true);
        break;
    case 1:
        form_.rbCentralMode2->setChecked(true);
        break;
    default:
        break;
    }

    for (int r = 0; r < 2; ++r) {
        const QByteArray name = QStringLiteral("REL%1_ACT").arg(r + 1).toLatin1();
        if (!present(name.constData()))
            continue;
        // The word is stored high byte first: bytes 0x02 and 0x01 give 0x0201, which checks relay
        // events 0 and 9.
        const int mask = byteAt(name.constData(), 0) << 8 | byteAt(name.constData(), 1);
        for (int k = 0; k < kRelayEvents; ++k)
            relay_[r][k]->setChecked((mask >> k) & 1);
    }
    form_.seREL1time->setValue(byte("REL1_TIME"));
    form_.seREL2time->setValue(byte("REL2_TIME"));
    form_.cbRel1OffAtDisarm->setChecked(flag("REL1_DEACTOFF"));
    form_.cbRel2OffAtDisarm->setChecked(flag("REL2_DEACTOFF"));
    form_.cbRel1Beep->setChecked(flag("REL1_BEEP"));
    form_.seAlarmMax->setValue(byte("ALARMTIME"));
    form_.seTesztGyak->setValue(byte("TESTHOURS"));

    // The hour arrows take the stored hour as their own position; the time itself is then
    // set from the stored hour and minute (within the arrows' 23:58 limit).
    const int hour = byte("TEST_TIME_H");
    const int minute = byte("TEST_TIME_M");
    // The minute must be in place before the hour arrows are set, because that call combines the
    // hour with testMinute_. The last call uses the stored values again, in case the hour arrows
    // limited theirs: 7 and 30 give position 450, which splits back into 07:30.
    testHour_ = hour;
    testMinute_ = minute;
    setTestHourPosition(hour);
    setTestTimePosition(hour * 60 + minute);

    form_.seOnOffMode->setValue(byte("ONOFF_MODE"));
    form_.cbNoOnOffIfActive->setChecked(flag("NOARM_IF_ACTIVE"));
    form_.seZoneAlarmMax->setValue(byte("ALARM_MAX"));
    form_.cbREL2GSM_Error->setChecked(flag("REL2_GSMERR"));
}

std::array<int, ParameterEditor::kZones> ParameterEditor::clipModes() const {
    return {clip_[0]->currentIndex(), clip_[1]->currentIndex(), clip_[2]->currentIndex(),
            clip_[3]->currentIndex()};
}

// The zone units are not part of the image: neither the build nor the fill method touches them.
// They leave the editor through this method and return through restoreZoneUnits().
std::array<int, ParameterEditor::kZones> ParameterEditor::zoneUnits() const {
    return {zoneUnit_[0]->currentIndex(), zoneUnit_[1]->currentIndex(),
            zoneUnit_[2]->currentIndex(), zoneUnit_[3]->currentIndex()};
}

// The arguments are in zone order, the order clipModes() returns them in.
void ParameterEditor::restoreClipModes(int m1, int m2, int m3, int m4) {
    const int modes[] = {m1, m2, m3, m4};
    for (int i = 0; i < kZones; ++i)
        clip_[i]->setCurrentIndex(modes[i]);
}

void ParameterEditor::restoreZoneUnits(int u1, int u2, int u3, int u4) {
    const int units[] = {u1, u2, u3, u4};
    for (int i = 0; i < kZones; ++i)
        zoneUnit_[i]->setCurrentIndex(units[i]);
}

int ParameterEditor::onOffMode() const {
    return form_.seOnOffMode->value();
}

void ParameterEditor::setOnOffMode(int mode) {
    form_.seOnOffMode->setValue(mode);
}

void ParameterEditor::mirrorEventCode(CharGrid& grid) {
    // Empty cells become 0 before the copy, so the partner receives a complete code. This happens
    // for a grid with an unsuitable Tag as well.
    for (int c = 0; c < grid.cellCount(); ++c) {
        if (grid.cellText(c).isEmpty())
            grid.setCellText(c, QStringLiteral("0"));
    }
    // Only 1, 3, 5, 7 and 9 have a partner, the next higher number: grid 3 writes to grid 4. A
    // missing Tag reads as 0 and ends here.
    const int tag = grid.property("Tag").toInt();
    if (tag < 1 || tag > 9 || tag % 2 == 0)
        return;
    eventGrid(tag + 1).setCells(grid.cells());
}

void ParameterEditor::setTestTimePosition(int minutesOfDay) {
    {
        // The blocker keeps setValue() from calling the handler, which is then called once by
        // hand. That matters when the position is unchanged, since no signal would come and T_Time
        // would not be refreshed. Reading value() back picks up any limit the control applied.
        const QSignalBlocker block(form_.T_ud);
        form_.T_ud->setValue(minutesOfDay);
    }
    onTestTimeChanging(form_.T_ud->value());
}

void ParameterEditor::setTestHourPosition(int hour) {
    {
        // Blocked for the same reason; the handler called afterwards goes on to set the minute
        // arrows as well.
        const QSignalBlocker block(form_.T_udh);
        form_.T_udh->setValue(hour);
    }
    onTestHourChanging(form_.T_udh->value());
}

void ParameterEditor::onTestTimeChanging(int position) {
    // A negative position is ignored and the time stays as it was.
    if (position < 0)
        return;
    // Position 450 gives hour 7 and minute 30.
    testHour_ = position / 60;
    testMinute_ = position % 60;
    showTestTime();
}

void ParameterEditor::onTestHourChanging(int hour) {
    if (hour < 0)
        return;
    // The minute is kept while the hour changes: hour 8 with minute 15 becomes position 495. The
    // result passes through the minute arrows, so their limits apply to it too.
    setTestTimePosition(hour * 60 + testMinute_);
}

void ParameterEditor::showTestTime() {
    // Both parts are padded to two digits, so 7 and 5 show as 07:05.
    form_.T_Time->setText(QStringLiteral("%1:%2")
                              .arg(testHour_, 2, 10, QChar(u'0'))
                              .arg(testMinute_, 2, 10, QChar(u'0')));
}

} // namespace zalvo
