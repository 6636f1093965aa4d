#include "EditorWording.h"

#include "LanguageFile.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstring>
#include <optional>

namespace zalvo {
namespace {

enum class Value { Keep, Number, Flag, ZoneCircuit, Clip, CentralMode };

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
    {"ZONE_SENSE_TIME", {"lbZoneSense", nullptr}, Value::Keep},
    {"ZONE_DELAY_IN", {"lbDelayIn", nullptr}, Value::Number, "lbDelayInUnit"},
    {"ZONE_DELAY_OUT", {"lbDelayOut", nullptr}, Value::Number, "lbDelayOutUnit"},
    {"ZONE_24H", {"lb24h", nullptr}, Value::Flag},
    {"EVENT_CTID", {"lbCidHead", "lbCidHead2"}, Value::Keep},
    {"EVENT_MATRIX", {"lbEventS1", "lbEventCentre"}, Value::Keep, nullptr, nullptr, " … "},
    {"EVENT_SMS", {"lbEventSms", nullptr}, Value::Keep},
    {"PHONE_NUMBERS", {nullptr, nullptr}, Value::Keep},
    {"SMSFW_NUMBER1", {"lbSMSFW1", nullptr}, Value::Keep},
    {"SMSFW_NUMBER2", {"lbSMSFW2", nullptr}, Value::Keep},
    {"CTID_ACCOUNT", {"lbUserAccount", nullptr}, Value::Keep},
    {"INCALL_CLIP", {"lbClipHead", nullptr}, Value::Clip},
    {"CENTRAL_MODE", {"gbCentral", nullptr}, Value::CentralMode},
    {"REL1_ACT", {"lbRelay1Col", nullptr}, Value::Keep},
    {"REL1_TIME", {"lbRel1Time", nullptr}, Value::Number, "lbRel1TimeUnit", "lbRelay1Col"},
    {"REL2_ACT", {"lbRelay2Col", nullptr}, Value::Keep},
    {"REL2_TIME", {"lbRel2Time", nullptr}, Value::Number, "lbRel2TimeUnit", "lbRelay2Col"},
    {"REL1_DEACTOFF", {"cbRel1OffAtDisarm", nullptr}, Value::Flag, nullptr, "lbRelay1Col"},
    {"REL2_DEACTOFF", {"cbRel2OffAtDisarm", nullptr}, Value::Flag, nullptr, "lbRelay2Col"},
    {"REL1_BEEP", {"cbRel1Beep", nullptr}, Value::Flag, nullptr, "lbRelay1Col"},
    {"ALARMTIME", {"lbAlarmMax", nullptr}, Value::Number, "lbAlarmMaxUnit"},
    {"TESTHOURS", {"lbTesztGyak", nullptr}, Value::Number, "lbTesztGyakUnit"},
    {"TEST_TIME_H", {"lbTestTime", nullptr}, Value::Keep, nullptr},
    {"TEST_TIME_M", {"lbTestTime", nullptr}, Value::Keep, nullptr},
    {"ONOFF_MODE", {"lbOnOffMode", nullptr}, Value::Keep},
    {"NOARM_IF_ACTIVE", {"cbNoOnOffIfActive", nullptr}, Value::Flag},
    {"ALARM_MAX", {"lbZoneAlarmMax", nullptr}, Value::Keep},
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

// A unit label's word: "(másodperc)" -> "másodperc", "mp (255 = bistabil)" -> "mp".
QString unitWord(const QString& label) {
    QString text = label;
    if (text.startsWith(u'('))
        text = text.mid(1).section(u')', 0, 0);
    else
        text = text.section(QStringLiteral(" ("), 0, 0);
    return text.trimmed();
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

QString valueWords(const Wording& w, const QString& value, const QString& element,
                   const EditorCaptions& editor, const Texts& texts) {
    const auto number = leadingNumber(value);
    if (!number)
        return value; // "missing from the image" and the like
    switch (w.value) {
    case Value::Keep:
        return value;
    case Value::Number: {
        const auto unit = shown(editor, w.unit);
        return unit ? QStringLiteral("%1 %2").arg(*number).arg(unitWord(*unit)) : value;
    }
    case Value::Flag:
        if (*number > 1)
            return value;
        return texts.text(*number ? "lbTXT_DIFF_CHECKED" : "lbTXT_DIFF_UNCHECKED");
    case Value::ZoneCircuit:
        if (*number > 1)
            return value;
        return shown(editor, *number ? "lbNormallyClosed" : "lbNormallyOpen").value_or(value);
    case Value::CentralMode:
        if (*number > 1)
            return value;
        return shown(editor, *number ? "rbCentralMode2" : "rbCentralMode1").value_or(value);
    case Value::Clip: {
        static const QRegularExpression user(QStringLiteral("^user (\\d+)"));
        const auto m = user.match(element);
        const QStringList choices = editor.items(
            QStringLiteral("cmbCLIP%1").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("1")));
        if (*number >= choices.size())
            return value;
        return choices[*number].trimmed();
    }
    }
    return value;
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
    out.valueA = valueWords(*wording, d.valueA, d.element, editor, texts);
    out.valueB = valueWords(*wording, d.valueB, d.element, editor, texts);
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
    const QString section = QStringLiteral("MainForm");
    for (const QString& key : language->keys(section)) {
        const QString name = key.section(u'.', 0, 0);
        const QString property = key.section(u'.', 1);
        const auto value = language->value(section, key);
        if (!value)
            continue;
        if (property == QLatin1String("Caption") && captions_.contains(name))
            captions_.insert(name, *value);
        else if (property == QLatin1String("Items") && items_.contains(name))
            items_.insert(name, LanguageFile::splitList(*value));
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
