#include "ModuleIdentity.h"

namespace zalvo {
namespace {

QString quotedText(const std::array<std::uint8_t, 64>& block, int first) {
    QString text;
    for (int i = first; i < 64 && block[i] != '"'; ++i)
        text.append(QChar(block[i]));
    return text;
}

// Cuts the text before the next ';'. Without one, the part is empty and the rest stays whole.
QString takeField(QString& rest) {
    const qsizetype semicolon = rest.indexOf(u';');
    if (semicolon < 0)
        return {};
    QString field = rest.left(semicolon);
    rest = rest.mid(semicolon + 1);
    return field;
}

} // namespace

std::optional<QString> composeModuleIdentity(const std::array<std::uint8_t, 64>& block) {
    if (block[18] == '"') {
        QString rest = quotedText(block, 19);
        const QString f1 = takeField(rest);
        const QString f2 = takeField(rest);
        takeField(rest);
        const qsizetype semicolon = rest.indexOf(u';');
        const QString f4 = semicolon < 0 ? rest : rest.left(semicolon);
        const int dataVersion = block[2] + block[3] * 256;
        return f1 + QStringLiteral("  ") + f2 + QStringLiteral("  ") + f4 +
               QStringLiteral("  DataVersion:") + QString::number(dataVersion);
    }
    if (block[0] == '"')
        return quotedText(block, 1);
    return std::nullopt;
}

bool isCompatibleModule(const QString& identity) {
    return identity.contains(QStringLiteral("GPRS")) && identity.contains(QStringLiteral("Zalvo"));
}

} // namespace zalvo
