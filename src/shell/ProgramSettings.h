#pragma once

#include "IniFile.h"

#include <QString>

namespace zalvo {

class ServerPasswordCodec;

inline constexpr const char* kProgramVersion = ZALVO_VERSION;
// What the program calls itself, also in its answer to --version.
inline constexpr const char* kProgramName = "GPRS_Zalvo3_Velorin";
inline constexpr const char* kProductId = "GPRS_Zalvo";

// The settings file's values as the program reads them at its first show.
struct StoredSettings {
    QString serverIp;
    QString serialNumber;
    QString storedPassword; // the encoded form
    bool savePassword = false;
    QString languageCode = QStringLiteral("UNKNOWN");
    bool allowUpdateChecks = true;

    // Only "True" counts as true; anything missing takes the defaults above.
    static StoredSettings read(const IniFile& ini);
};

// What the program writes at exit, taken from the windows.
struct SettingsSnapshot {
    QString serverIp;
    QString serialNumber;
    bool savePassword = false;
    QString passwordText; // as typed, hyphens and all
    int activeLanguage = -1;
    bool allowUpdateChecks = true;

    // Keys in the order the program has always written them; an emptied address or serial
    // number keeps the previous value in the file.
    void writeTo(IniFile& ini, const ServerPasswordCodec& codec) const;
};

// -1 Hungarian, 0 English, 1 Slovak, 2 Romanian; codes are compared exactly.
int languageIndexForCode(const QString& code);
QString languageCodeForIndex(int index);

} // namespace zalvo
