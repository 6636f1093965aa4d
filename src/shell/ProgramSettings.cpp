/*
 * Carries the program's settings between the INI file and plain structs. Reading leaves the
 * password in its stored form, while writing takes the typed text and encodes it on the way out.
 * The two language functions translate between the file's codes and the indexes used in memory.
 */
#include "ProgramSettings.h"

#include "ServerPasswordCodec.h"

namespace zalvo {
namespace {
const QString kGprs = QStringLiteral("GPRS");
const QString kLanguage = QStringLiteral("LANGUAGE");
const QString kVersionCheck = QStringLiteral("VERSION_CHECK");
QString trueFalse(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

StoredSettings StoredSettings::read(const IniFile& ini) {
    StoredSettings s;
    s.serverIp = ini.value(kGprs, QStringLiteral("IP"), QString());
    s.serialNumber = ini.value(kGprs, QStringLiteral("ID"), QString());
    s.storedPassword = ini.value(kGprs, QStringLiteral("PWD"), QString());
    s.savePassword = ini.value(kGprs, QStringLiteral("PWD_STORE"), QStringLiteral("False")) ==
                     QStringLiteral("True");
    s.languageCode = ini.value(kLanguage, QStringLiteral("LNG_CODE"), QStringLiteral("UNKNOWN"));
    s.allowUpdateChecks = ini.value(kVersionCheck, QStringLiteral("ALLOWED"),
                                    QStringLiteral("True")) == QStringLiteral("True");
    return s;
}

void SettingsSnapshot::writeTo(IniFile& ini, const ServerPasswordCodec& codec) const {
    if (!serverIp.isEmpty())
        ini.setValue(kGprs, QStringLiteral("IP"), serverIp);
    if (!serialNumber.isEmpty())
        ini.setValue(kGprs, QStringLiteral("ID"), serialNumber);
    // Written on every save, so switching the option off overwrites a password stored earlier. The
    // codec also returns an empty string for text without exactly 20 hexadecimal digits, which
    // clears the entry in the same way.
    ini.setValue(kGprs, QStringLiteral("PWD"),
                 savePassword ? codec.encode(passwordText) : QString());
    ini.setValue(kGprs, QStringLiteral("PWD_STORE"), trueFalse(savePassword));
    ini.setValue(kLanguage, QStringLiteral("LNG_CODE"), languageCodeForIndex(activeLanguage));
    ini.setValue(kVersionCheck, QStringLiteral("ALLOWED"), trueFalse(allowUpdateChecks));
}

int languageIndexForCode(const QString& code) {
    if (code == QStringLiteral("ENG"))
        return 0;
    if (code == QStringLiteral("SK"))
        return 1;
    if (code == QStringLiteral("RO"))
        return 2;
    // Reached by "HUN", by the default "UNKNOWN" and by codes in another case, such as "eng".
    return -1;
}

QString languageCodeForIndex(int index) {
    switch (index) {
    case 0:
        return QStringLiteral("ENG");
    case 1:
        return QStringLiteral("SK");
    case 2:
        return QStringLiteral("RO");
    // Takes -1 and any index outside 0 to 2. An "UNKNOWN" read from the file therefore becomes
    // "HUN" if its index is saved unchanged.
    default:
        return QStringLiteral("HUN");
    }
}

} // namespace zalvo
