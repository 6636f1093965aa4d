/*
 * Turns a module's 64-byte identity block into one line of text and judges such texts.
 * composeModuleIdentity builds the line from the quoted part of the block; moduleTypeName and
 * isCompatibleModule look for fixed words in an identity text. The searches are case-sensitive,
 * and no state is kept between calls.
 */
#include "ModuleIdentity.h"

namespace zalvo {
namespace {

QString quotedText(const std::array<std::uint8_t, 64>& block, int first) {
    // A text without a closing quote ends with byte 63.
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
    // This form is tested first, so it wins when bytes 0 and 18 both hold a quote.
    if (block[18] == '"') {
        QString rest = quotedText(block, 19);
        const QString f1 = takeField(rest);
        const QString f2 = takeField(rest);
        // The third field is left out of the result, but has to be taken off so that the fourth
        // comes next.
        takeField(rest);
        const qsizetype semicolon = rest.indexOf(u';');
        const QString f4 = semicolon < 0 ? rest : rest.left(semicolon);
        // Low byte first: 0x2C in byte 2 and 0x01 in byte 3 give 44 + 256 = 300.
        const int dataVersion = block[2] + block[3] * 256;
        return f1 + QStringLiteral("  ") + f2 + QStringLiteral("  ") + f4 +
               QStringLiteral("  DataVersion:") + QString::number(dataVersion);
    }
    if (block[0] == '"')
        return quotedText(block, 1);
    return std::nullopt;
}

QString moduleTypeName(const QString& identity) {
    struct Marker {
        const char* marker;
        const char* name;
    };
    // The maker's other module families, recognised by their identity texts.
    static const Marker kOtherTypes[] = {
        {"DUOCOM", "GSM Duocom"},
        {"LOCKR", "GPRS Lockr"},
    };
    for (const Marker& row : kOtherTypes) {
        if (identity.contains(QLatin1String(row.marker)))
            return QString::fromLatin1(row.name);
    }
    // GPRS and Velorin are the fallbacks: a text with none of the words becomes "GPRS Velorin".
    QString name =
        identity.contains(QStringLiteral("GSM")) ? QStringLiteral("GSM") : QStringLiteral("GPRS");
    name += identity.contains(QStringLiteral("Zalvo")) ? QStringLiteral(" Zalvo")
                                                       : QStringLiteral(" Velorin");
    return name;
}

bool isCompatibleModule(const QString& identity) {
    return identity.contains(QStringLiteral("GPRS")) && identity.contains(QStringLiteral("Zalvo"));
}

} // namespace zalvo
