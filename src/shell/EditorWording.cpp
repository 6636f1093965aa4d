#include "EditorWording.h"

#include "LanguageFile.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstring>
#include <functional>
#include <optional>

namespace zalvo {
namespace {

// What a caller-ID combo box stores when none of its items is selected.
constexpr int kNoSelection = 255;

enum class Value {
    Keep,
    Number,
    Flag,
    ZoneCircuit,
    Clip,
    CentralMode,
    SenseTime,    // a number in the unit the zone's unit box shows
    Channels,     // the report channels checked in an event's row
    RelayEvents,  // the events checked in a relay's column
    Text,         // a text or a phone number, which may be empty
    ArmingMethod, // a choice of the arming method window
};

struct Wording {
    const char* record;
    const char* labels[2]; // the parameter's label(s); two read "first / second"
    Value value = Value::Keep;
    const char* unit = nullptr;   // the label of a number's unit
    const char* prefix = nullptr; // a label put before the parameter (which relay)
    const char* joiner = " ";     // between two labels
};

// One entry per record the editor shows.
constexpr Wording kWordings[] = {
    {"ZONE_CIRCUIT",
     {"lbNormallyOpen", "lbNormallyClosed"},
     Value::ZoneCircuit,
     nullptr,
     nullptr,
     " / "},
    {"ZONE_SENSE_TIME", {"lbZoneSense", nullptr}, Value::SenseTime},
    {"ZONE_DELAY_IN", {"lbDelayIn", nullptr}, Value::Number, "lbDelayInUnit"},
    {"ZONE_DELAY_OUT", {"lbDelayOut", nullptr}, Value::Number, "lbDelayOutUnit"},
    {"ZONE_24H", {"lb24h", nullptr}, Value::Flag},
    {"EVENT_CTID", {"lbCidHead", "lbCidHead2"}, Value::Keep},
    {"EVENT_MATRIX", {"lbEventS1", "lbEventCentre"}, Value::Channels, nullptr, nullptr, " … "},
    {"EVENT_SMS", {"lbEventSms", nullptr}, Value::Text},
    {"PHONE_NUMBERS", {nullptr, nullptr}, Value::Text},
    {"SMSFW_NUMBER1", {"lbSMSFW1", nullptr}, Value::Text},
    {"SMSFW_NUMBER2", {"lbSMSFW2", nullptr}, Value::Text},
    {"CTID_ACCOUNT", {"lbUserAccount", nullptr}, Value::Keep},
    {"INCALL_CLIP", {"lbClipHead", nullptr}, Value::Clip},
    {"CENTRAL_MODE", {"gbCentral", nullptr}, Value::CentralMode},
    {"REL1_ACT", {"lbRelay1Col", nullptr}, Value::RelayEvents},
    {"REL1_TIME", {"lbRel1Time", nullptr}, Value::Number, "lbRel1TimeUnit", "lbRelay1Col"},
    {"REL2_ACT", {"lbRelay2Col", nullptr}, Value::RelayEvents},
    {"REL2_TIME", {"lbRel2Time", nullptr}, Value::Number, "lbRel2TimeUnit", "lbRelay2Col"},
    {"REL1_DEACTOFF", {"cbRel1OffAtDisarm", nullptr}, Value::Flag, nullptr, "lbRelay1Col"},
    {"REL2_DEACTOFF", {"cbRel2OffAtDisarm", nullptr}, Value::Flag, nullptr, "lbRelay2Col"},
    {"REL1_BEEP", {"cbRel1Beep", nullptr}, Value::Flag, nullptr, "lbRelay1Col"},
    {"ALARMTIME", {"lbAlarmMax", nullptr}, Value::Number, "lbAlarmMaxUnit"},
    {"TESTHOURS", {"lbTesztGyak", nullptr}, Value::Number, "lbTesztGyakUnit"},
    {"TEST_TIME_H", {"lbTestTime", nullptr}, Value::Keep, nullptr},
    {"TEST_TIME_M", {"lbTestTime", nullptr}, Value::Keep, nullptr},
    {"ONOFF_MODE", {"lbOnOffMode", nullptr}, Value::ArmingMethod},
    {"NOARM_IF_ACTIVE", {"cbNoOnOffIfActive", nullptr}, Value::Flag},
    {"ALARM_MAX", {"lbZoneAlarmMax", nullptr}, Value::Number, "lbZoneAlarmMaxUnit"},
    {"REL2_GSMERR", {"cbREL2GSM_Error", nullptr}, Value::Flag, nullptr, "lbRelay2Col"},
};

// A label's words without the layout marks around them: the colon at the end, the star of a
// footnote, the spaces of a group box's frame.
QString tidy(QString text) {
    text = text.trimmed();
    while (text.endsWith(u':') || text.endsWith(u'*'))
        text = text.chopped(1).trimmed();
    return text;
}

// The text a control shows; nullopt when the editor has no such control.
std::optional<QString> shown(const EditorCaptions& editor, const char* name) {
    if (!name)
        return std::nullopt;
    const auto text = editor.caption(QString::fromLatin1(name));
    if (!text)
        return std::nullopt;
    return tidy(*text);
}

// What a number's unit label says: its unit, and the value it names on its own, if any:
// "(másodperc)" -> "másodperc"; "mp (255 = bistabil)" -> "mp", 255 "bistabil";
// "(0 = korlátlan)" -> no unit, 0 "korlátlan"; "perc (5-25)" -> "perc".
struct UnitLabel {
    QString word;
    std::optional<int> special;
    QString specialWords;
};

UnitLabel unitOf(const QString& label) {
    static const QRegularExpression named(
        QStringLiteral("^(.*?)\\s*\\(\\s*(\\d+)\\s*=\\s*([^)]*)\\)\\s*$"));
    if (const auto m = named.match(label); m.hasMatch())
        return {m.captured(1).trimmed(), m.captured(2).toInt(), m.captured(3).trimmed()};
    QString text = label;
    if (text.startsWith(u'('))
        text = text.mid(1).section(u')', 0, 0);
    else
        text = text.section(QStringLiteral(" ("), 0, 0);
    return {text.trimmed(), std::nullopt, {}};
}

std::optional<int> leadingNumber(const QString& value) {
    static const QRegularExpression number(QStringLiteral("^(\\d+)( |$)"));
    const auto m = number.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// The element's row or column in the editor: "zone 2" -> "Z2", "event 11 test report" ->
// "11. Tesztjelentés", "user 2" -> "2. Telefonszám", "monitoring station 1" -> "1. Központ...".
QString elementWords(const QString& element, const EditorCaptions& editor) {
    static const QRegularExpression owner(
        QStringLiteral("^(zone|event|user|monitoring station) (\\d+)"));
    const auto m = owner.match(element);
    if (!m.hasMatch())
        return element;
    const QString kind = m.captured(1);
    const int n = m.captured(2).toInt();
    QString name;
    if (kind == QLatin1String("zone"))
        name = QStringLiteral("lbZoneHead%1").arg(n);
    else if (kind == QLatin1String("event"))
        name = QStringLiteral("EventLabel%1").arg(n);
    else if (kind == QLatin1String("user"))
        name = QStringLiteral("lbTel%1").arg(n);
    else
        name = QStringLiteral("lbTelCentr%1").arg(n);
    return shown(editor, name.toLatin1().constData()).value_or(element);
}

// The words the listing uses where the editor shows a control's state rather than a value.
const QString kMissing = QStringLiteral("missing from the image");
const QString kEmpty = QStringLiteral("(none)");
const QString kNoChoice = QStringLiteral("none");

// Every label of a set of check boxes, joined; nullopt when one is not a known member or the
// editor lacks its label. `labelOf` gives the label's object name of one listed member.
std::optional<QString> checkedWords(const QString& value, const QString& separator,
                                    const std::function<const char*(const QString&)>& labelOf,
                                    const EditorCaptions& editor, const Texts& texts) {
    // Bits no control stands for keep the listing's note: the editor cannot show them at all.
    const qsizetype unused = value.indexOf(QStringLiteral(" + unused bits "));
    const QString members = unused < 0 ? value : value.left(unused);
    const QString rest = unused < 0 ? QString() : value.mid(unused);
    if (members == kNoChoice)
        return texts.text("lbTXT_DIFF_NOTHING_CHECKED") + rest;
    QStringList words;
    for (const QString& member : members.split(separator)) {
        const char* name = labelOf(member);
        const auto label = name ? shown(editor, name) : std::nullopt;
        if (!label)
            return std::nullopt;
        words << *label;
    }
    return words.join(QStringLiteral(", ")) + rest;
}

// The label of an event row's report channel ("S1" ... "S4", "centre").
const char* channelLabel(const QString& channel) {
    static const char* const names[][2] = {{"S1", "lbEventS1"},
                                           {"S2", "lbEventS2"},
                                           {"S3", "lbEventS3"},
                                           {"S4", "lbEventS4"},
                                           {"centre", "lbEventCentre"}};
    for (const auto& n : names) {
        if (channel == QLatin1String(n[0]))
            return n[1];
    }
    return nullptr;
}

// The label of a relay column's row: "phone call" or "event 09 arming".
const char* relayEventLabel(const QString& event) {
    static const QByteArray names[] = {
        "lbRelEvent0", "lbRelEvent1", "lbRelEvent2", "lbRelEvent3", "lbRelEvent4",  "lbRelEvent5",
        "lbRelEvent6", "lbRelEvent7", "lbRelEvent8", "lbRelEvent9", "lbRelEvent10", "lbRelEvent11"};
    if (event == QLatin1String("phone call"))
        return names[0].constData();
    static const QRegularExpression numbered(QStringLiteral("^event (\\d+) "));
    const auto m = numbered.match(event);
    const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
    return n >= 1 && n <= 11 ? names[n].constData() : nullptr;
}

QString valueWords(const Wording& w, const QString& value, const QString& element,
                   const EditorCaptions& editor, const Texts& texts) {
    if (value == kMissing)
        return texts.text("lbTXT_DIFF_MISSING");
    switch (w.value) {
    case Value::Text:
        return value == kEmpty ? texts.text("lbTXT_DIFF_EMPTY") : value;
    case Value::Channels:
        return checkedWords(value, QStringLiteral(" "), channelLabel, editor, texts)
            .value_or(value);
    case Value::RelayEvents:
        return checkedWords(value, QStringLiteral(", "), relayEventLabel, editor, texts)
            .value_or(value);
    default:
        break;
    }
    const auto number = leadingNumber(value);
    if (!number)
        return value;
    // A choice or a check box the value is none of: the editor shows the number at most.
    const QString plainNumber = QString::number(*number);
    switch (w.value) {
    case Value::Keep:
    case Value::Text:
    case Value::Channels:
    case Value::RelayEvents:
        return value;
    case Value::Number: {
        const auto label = shown(editor, w.unit);
        if (!label)
            return value;
        const UnitLabel unit = unitOf(*label);
        if (unit.special == *number)
            return QStringLiteral("%1 = %2").arg(*number).arg(unit.specialWords);
        return unit.word.isEmpty() ? plainNumber
                                   : QStringLiteral("%1 %2").arg(*number).arg(unit.word);
    }
    case Value::SenseTime: {
        // The zone's unit box is fixed at its first item.
        static const QRegularExpression zone(QStringLiteral("^zone (\\d+)"));
        const auto m = zone.match(element);
        const QStringList units = editor.items(
            QStringLiteral("cbZoneUnit%1").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("1")));
        return units.isEmpty() ? value
                               : QStringLiteral("%1 %2").arg(*number).arg(units[0].trimmed());
    }
    case Value::Flag:
        if (*number > 1)
            return plainNumber;
        return texts.text(*number ? "lbTXT_DIFF_CHECKED" : "lbTXT_DIFF_UNCHECKED");
    case Value::ZoneCircuit:
        if (*number > 1)
            return plainNumber;
        return shown(editor, *number ? "lbNormallyClosed" : "lbNormallyOpen").value_or(value);
    case Value::CentralMode:
        if (*number > 1)
            return plainNumber;
        return shown(editor, *number ? "rbCentralMode2" : "rbCentralMode1").value_or(value);
    case Value::Clip: {
        static const QRegularExpression user(QStringLiteral("^user (\\d+)"));
        const auto m = user.match(element);
        const QStringList choices = editor.items(
            QStringLiteral("cmbCLIP%1").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("1")));
        if (*number == kNoSelection)
            return texts.text("lbTXT_DIFF_NO_SELECTION");
        if (*number >= choices.size())
            return choices.isEmpty() ? value : plainNumber;
        return choices[*number].trimmed();
    }
    case Value::ArmingMethod: {
        // The arming method window lays its choices out with runs of spaces.
        const auto choice = editor.caption(QStringLiteral("rgOnOffMode_%1").arg(*number));
        return choice ? choice->simplified() : plainNumber;
    }
    }
    return value;
}

// Where the readable forms agree, the listing adds the first differing byte; it stays with the
// worded value, or the row would no longer show a difference.
QString wordedValue(const Wording& w, const QString& value, const QString& element,
                    const EditorCaptions& editor, const Texts& texts) {
    static const QRegularExpression byteNote(QStringLiteral(" \\[byte \\d+: [0-9a-f]{2}\\]$"));
    const auto m = byteNote.match(value);
    if (!m.hasMatch())
        return valueWords(w, value, element, editor, texts);
    return valueWords(w, value.left(m.capturedStart()), element, editor, texts) + m.captured(0);
}

} // namespace

ParameterDifference inEditorWords(const ParameterDifference& d, const EditorCaptions& editor,
                                  const Texts& texts) {
    const Wording* wording = nullptr;
    for (const Wording& w : kWordings) {
        if (d.parameter == QLatin1String(w.record))
            wording = &w;
    }
    if (!wording || d.element == QLatin1String("record header"))
        return d;
    ParameterDifference out = d;
    if (std::strcmp(wording->record, "PHONE_NUMBERS") == 0) {
        // The editor groups the numbers by whom they call: the users or the monitoring station.
        const bool station = d.element.startsWith(QLatin1String("monitoring station"));
        out.parameter = shown(editor, station ? "gbCentral" : "gbUserPhones").value_or(d.parameter);
    } else if (const auto first = shown(editor, wording->labels[0])) {
        QString name = *first;
        if (const auto second = shown(editor, wording->labels[1]))
            name += QString::fromUtf8(wording->joiner) + *second;
        if (const auto prefix = shown(editor, wording->prefix))
            name = *prefix + QStringLiteral(": ") + name;
        if (std::strcmp(wording->record, "TEST_TIME_H") == 0 ||
            std::strcmp(wording->record, "TEST_TIME_M") == 0) {
            const auto step = shown(editor, std::strcmp(wording->record, "TEST_TIME_H") == 0
                                                ? "lbTestHourStep"
                                                : "lbTestMinuteStep");
            if (step)
                name += QStringLiteral(" (%1)").arg(*step);
        }
        out.parameter = name;
    }
    out.element = elementWords(d.element, editor);
    out.valueA = wordedValue(*wording, d.valueA, d.element, editor, texts);
    out.valueB = wordedValue(*wording, d.valueB, d.element, editor, texts);
    return out;
}

} // namespace zalvo

namespace zalvo {
namespace {

// The text of the <string> inside the <property> the reader stands on.
QString propertyString(QXmlStreamReader& xml) {
    QString text;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("string"))
            text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
    return text;
}

// An <item> of a combo box: its text property.
QString itemText(QXmlStreamReader& xml) {
    QString text;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("property") &&
            xml.attributes().value(QLatin1String("name")) == QLatin1String("text"))
            text = propertyString(xml);
        else
            xml.skipCurrentElement();
    }
    return text;
}

} // namespace

DesignCaptions::DesignCaptions(const QByteArray& design, const LanguageFile* language) {
    addWindow(design, QStringLiteral("MainForm"), language);
}

void DesignCaptions::addWindow(const QByteArray& design, const QString& section,
                               const LanguageFile* language) {
    // Reads each <widget>'s own text or title and combo items; the widgets nested in it (in
    // layouts, their items) are read as they come.
    QXmlStreamReader xml(design);
    QStringList open;   // the names of the open elements, innermost last
    QStringList owners; // the object name of each open <widget>, innermost last
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty() && open.takeLast() == QLatin1String("widget") && !owners.isEmpty())
                owners.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const bool inWidget = !open.isEmpty() && open.last() == QLatin1String("widget");
        const QString element = xml.name().toString();
        if (inWidget && element == QLatin1String("property")) {
            const auto property = xml.attributes().value(QLatin1String("name"));
            if (property == QLatin1String("text") || property == QLatin1String("title"))
                captions_.insert(owners.last(), propertyString(xml));
            else
                xml.skipCurrentElement();
            continue;
        }
        if (inWidget && element == QLatin1String("item")) {
            items_[owners.last()] << itemText(xml);
            continue;
        }
        open << element;
        if (element == QLatin1String("widget"))
            owners << xml.attributes().value(QLatin1String("name")).toString();
    }
    if (!language)
        return;
    for (const QString& key : language->keys(section)) {
        const QString name = key.section(u'.', 0, 0);
        const QString property = key.section(u'.', 1);
        const auto value = language->value(section, key);
        if (!value)
            continue;
        if (property == QLatin1String("Caption") && captions_.contains(name)) {
            captions_.insert(name, *value);
        } else if (property == QLatin1String("Items") && items_.contains(name)) {
            items_.insert(name, LanguageFile::splitList(*value));
        } else if (property == QLatin1String("Items")) {
            // A radio group's items are its buttons, named after the group and their place.
            const QStringList items = LanguageFile::splitList(*value);
            for (int i = 0; i < items.size(); ++i) {
                const QString button = QStringLiteral("%1_%2").arg(name).arg(i);
                if (captions_.contains(button))
                    captions_.insert(button, items[i]);
            }
        }
    }
}

std::optional<QString> DesignCaptions::caption(const QString& name) const {
    const auto it = captions_.constFind(name);
    if (it == captions_.constEnd())
        return std::nullopt;
    return *it;
}

QStringList DesignCaptions::items(const QString& name) const {
    return items_.value(name);
}

QString CatalogueTexts::text(const char* id) const {
    if (language_) {
        if (const auto value =
                language_->value(QStringLiteral("TextContainer"),
                                 QString::fromLatin1(id) + QStringLiteral(".Caption")))
            return *value;
    }
    return HungarianTexts().text(id);
}

} // namespace zalvo
