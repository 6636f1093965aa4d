#include "StatusText.h"

#include <QStringList>

namespace zalvo {
namespace {

QString onOff(bool shownOff) {
    return shownOff ? QStringLiteral("off") : QStringLiteral("on");
}
QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString inputs(std::uint8_t flags) {
    QStringList parts;
    for (int zone = 0; zone < 4; ++zone) {
        parts << QStringLiteral("Z%1 %2").arg(zone + 1).arg(
            flags & (1 << zone) ? QStringLiteral("short") : QStringLiteral("open"));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString describeModuleStatus(const ModuleStatus& status) {
    QStringList lines;
    if (status.kind == 1) {
        lines << QStringLiteral("status: short");
        lines << QStringLiteral("inputs: ") + inputs(status.flags);
        lines << QStringLiteral("relay 1: ") + onOff(status.flags & 0x10);
        lines << QStringLiteral("relay 2: ") + onOff(status.flags & 0x20);
        lines << QStringLiteral("armed: ") + yesNo(status.aux1 & 0x80);
        lines << QStringLiteral("GSM level: ") + QString::number(status.aux2);
    } else if (status.kind == 7) {
        lines << QStringLiteral("status: full");
        lines << QStringLiteral("inputs: ") + inputs(status.flags);
        QStringList zones;
        for (int zone = 0; zone < 4; ++zone) {
            const bool level = status.flags & (0x10 << zone);
            const bool alarmLevel = status.aux1 & (0x10 << zone);
            const bool always = status.aux1 & (1 << zone);
            zones << QStringLiteral("Z%1 %2%3")
                         .arg(zone + 1)
                         .arg(level == alarmLevel ? QStringLiteral("alarm")
                                                  : QStringLiteral("idle"))
                         .arg(always ? QStringLiteral(" (24h)") : QString());
        }
        lines << QStringLiteral("zones: ") + zones.join(QStringLiteral(", "));
        lines << QStringLiteral("relay 1: ") + onOff(status.aux2 & 0x20);
        lines << QStringLiteral("relay 2: ") + onOff(status.aux2 & 0x40);
        lines << QStringLiteral("armed: ") + yesNo(status.aux2 & 0x80);
        lines << QStringLiteral("GSM level: ") + QString::number(status.aux2 & 0x1F);
        lines << QStringLiteral("arming mode: ") + QString::number(status.armingMode);
    } else {
        lines << QStringLiteral("status: kind %1").arg(status.kind);
    }
    return lines.join(u'\n');
}

} // namespace zalvo
