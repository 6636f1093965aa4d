#include "DiffEditorWords.h"

#include <TextCatalogue.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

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
std::optional<QString> shown(const QWidget& editor, const char* name) {
    if (!name)
        return std::nullopt;
    const QWidget* w = editor.findChild<QWidget*>(QString::fromLatin1(name));
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return tidy(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return tidy(button->text());
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return tidy(group->title());
    return std::nullopt;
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
QString elementWords(const QString& element, const QWidget& editor) {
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
                   const QWidget& editor, const Texts& texts) {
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
        const auto* combo = editor.findChild<QComboBox*>(
            QStringLiteral("cmbCLIP%1").arg(m.hasMatch() ? m.captured(1) : QStringLiteral("1")));
        if (!combo || *number >= combo->count())
            return value;
        return combo->itemText(*number).trimmed();
    }
    }
    return value;
}

} // namespace

ParameterDifference inEditorWords(const ParameterDifference& d, const QWidget& editor,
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
