/*
 * Writes a module status in two forms, as lines to read and as one CSV row. Both get their meaning
 * from drawModuleStatus() and turn its labels into words through word(), so a state reads the same
 * in either. The kind decides how much is shown: 7 is the full status with zone states, 1 the
 * short one. The functions keep no state.
 */
#include "StatusText.h"

#include <StatusRules.h>

#include <QStringList>

#include <cstring>

namespace zalvo {
namespace {

// The command line's words for the status tab's catalogue texts: the status tab's rules decide
// what a status means, so the GUI and the command line never disagree.
QString word(const std::optional<LabelDrawing>& drawing) {
    static constexpr std::pair<const char*, const char*> kWords[] = {
        {"lbTXT_SHORT", "short"},
        {"lbTXT_OPEN", "open"},
        {"lbTXT_ON", "on"},
        {"lbTXT_OFF", "off"},
        {"lbTXT_ARM_STATE_ARMED", "armed"},
        {"lbTXT_ARM_STATE_DISARMED", "disarmed"},
        {"lbTXT_INPUT_LABEL_ALARM", "alarm"},
        {"lbTXT_INPUT_LABEL_IDLE", "idle"},
        {"lbTXT_INPUT_LABEL_DISARMED", "disarmed"},
    };
    // A label that was not drawn shows as "?". A literal text goes before the catalogue, and an
    // identifier the table lacks is printed as it stands rather than hidden.
    if (!drawing)
        return QStringLiteral("?");
    if (drawing->literal)
        return QString::fromLatin1(drawing->literal);
    for (const auto& [id, text] : kWords) {
        if (drawing->textId && std::strcmp(drawing->textId, id) == 0)
            return QString::fromLatin1(text);
    }
    return QString::fromLatin1(drawing->textId ? drawing->textId : "?");
}

QString perZone(const std::array<std::optional<LabelDrawing>, 4>& labels) {
    QStringList parts;
    for (std::size_t zone = 0; zone < labels.size(); ++zone)
        parts << QStringLiteral("Z%1 %2").arg(zone + 1).arg(word(labels[zone]));
    return parts.join(QStringLiteral(", "));
}

// Gives four fields in any case, empty ones when not shown, so the columns behind them do not
// shift.
QStringList perZoneWords(const std::array<std::optional<LabelDrawing>, 4>& labels, bool shown) {
    QStringList words;
    for (const auto& label : labels)
        words << (shown ? word(label) : QString());
    return words;
}

} // namespace

QString moduleStatusCsvHeader() {
    return QStringLiteral("time,gsm_level,z1_input,z2_input,z3_input,z4_input,z1_state,z2_state,"
                          "z3_state,z4_state,relay1,relay2,state");
}

QString moduleStatusCsvLine(const ModuleStatus& status, const QDateTime& arrived) {
    const StatusDrawing d = drawModuleStatus(status);
    QStringList fields;
    // Qt's ISO text leaves the offset out for a local time; converting to a fixed offset makes it
    // appear, as in +02:00.
    fields << arrived.toOffsetFromUtc(arrived.offsetFromUtc()).toString(Qt::ISODate);
    fields << (d.gsmValue ? QString::number(*d.gsmValue) : QString());
    fields << perZoneWords(d.inputs, d.gsmValue.has_value());
    fields << perZoneWords(d.zoneStates, status.kind == 7);
    // Other kinds leave both relays and the state empty, and the row still has its 13 fields.
    const bool drawn = status.kind == 1 || status.kind == 7;
    fields << (drawn ? word(d.relay1) : QString()) << (drawn ? word(d.relay2) : QString())
           << (drawn ? word(d.armed) : QString());
    return fields.join(u',');
}

QString describeModuleStatus(const ModuleStatus& status) {
    // An unknown kind gives one line with its number, since its labels would mean nothing.
    if (status.kind != 1 && status.kind != 7)
        return QStringLiteral("status: kind %1").arg(status.kind);
    const StatusDrawing d = drawModuleStatus(status);
    QStringList lines;
    lines << (status.kind == 1 ? QStringLiteral("status: short") : QStringLiteral("status: full"));
    lines << QStringLiteral("inputs: ") + perZone(d.inputs);
    if (status.kind == 7)
        lines << QStringLiteral("zones: ") + perZone(d.zoneStates);
    lines << QStringLiteral("relay 1: ") + word(d.relay1);
    lines << QStringLiteral("relay 2: ") + word(d.relay2);
    lines << QStringLiteral("state: ") + word(d.armed);
    // A missing level reads as 0 here, while the CSV leaves its field empty.
    lines << QStringLiteral("GSM level: ") + QString::number(d.gsmValue.value_or(0));
    if (status.kind == 7)
        lines << QStringLiteral("arming mode: ") + QString::number(status.armingMode);
    return lines.join(u'\n');
}

} // namespace zalvo
