// libFuzzer harness for the settings file (GPRS_Zalvo3_Velorin.INI): the INI reader, the values
// the program takes from it at its first show (the stored relay-server password decoded on this
// PC among them) and the save at exit.
//
// The input is the file's bytes; what follows its first NUL byte, if anything, is what the user
// typed into the address, serial number and password fields before closing (UTF-8, the three
// separated by 0x01). Checked besides the sanitizers:
// - a file saved from the settings reads back to the very settings that were saved, and the
//   saved password decodes to the typed one;
// - saving what was read is stable: the file written once reads and writes the same again;
// - a stored password either decodes to five groups of four hexadecimal digits or to nothing.

#include "FuzzCheck.h"

#include <Configuration.h>
#include <IniFile.h>
#include <ProgramSettings.h>
#include <ServerPasswordCodec.h>

#include <QRegularExpression>

using namespace zalvo;

namespace {

constexpr std::size_t kMaxFile = 64 * 1024;

const ServerPasswordCodec& codec() {
    static const ServerPasswordCodec c = [] {
        const Configuration config = Configuration::defaults();
        // A fixed draw keeps a run repeatable; the pairs are random in the program.
        ServerPasswordCodec shipped =
            ServerPasswordCodec::fromConfiguration(config, QStringLiteral("00-1a-2b-3c-4d-5e"));
        return shipped;
    }();
    return c;
}

void checkDecoded(const QString& stored) {
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{4}(-[0-9A-F]{4}){4}$|^$"));
    const QString decoded = codec().decode(stored);
    if (!shape.match(decoded).hasMatch()) {
        std::fprintf(stderr, "decoded: %s\n", qPrintable(decoded));
        fuzz::fail("a stored password decodes to 20 digits or nothing");
    }
    if (!decoded.isEmpty())
        FUZZ_CHECK(codec().decode(codec().encode(decoded)) == decoded);
}

bool sameSettings(const StoredSettings& a, const StoredSettings& b) {
    return a.serverIp == b.serverIp && a.serialNumber == b.serialNumber &&
           a.storedPassword == b.storedPassword && a.savePassword == b.savePassword &&
           a.languageCode == b.languageCode && a.allowUpdateChecks == b.allowUpdateChecks;
}

QString grouped(const QString& digits) {
    QStringList groups;
    for (int i = 0; i < 20; i += 4)
        groups << digits.mid(i, 4);
    return groups.join(u'-');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxFile)
        return -1;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray fileBytes = nul < 0 ? input : input.left(nul);
    const QList<QByteArray> typed =
        nul < 0 ? QList<QByteArray>() : input.mid(nul + 1).split('\x01');

    // The first show.
    IniFile ini = IniFile::parse(fileBytes);
    const StoredSettings stored = StoredSettings::read(ini);
    checkDecoded(stored.storedPassword);
    // Stored passwords from elsewhere: texts that never passed the file's code page.
    checkDecoded(QString::fromUtf8(input));
    checkDecoded(QString::fromLatin1(input));

    // The windows as the first show fills them, then what the user typed.
    SettingsSnapshot snapshot;
    snapshot.serverIp = stored.serverIp;
    snapshot.serialNumber = stored.serialNumber;
    snapshot.savePassword = stored.savePassword;
    snapshot.passwordText = codec().decode(stored.storedPassword);
    snapshot.activeLanguage = languageIndexForCode(stored.languageCode);
    snapshot.allowUpdateChecks = stored.allowUpdateChecks;
    if (!typed.isEmpty()) {
        snapshot.serverIp = QString::fromUtf8(typed.value(0));
        snapshot.serialNumber = QString::fromUtf8(typed.value(1));
        snapshot.passwordText = QString::fromUtf8(typed.value(2));
        const std::uint8_t flags = size > 0 ? data[size - 1] : 0;
        snapshot.savePassword = flags & 1;
        snapshot.allowUpdateChecks = flags & 2;
        snapshot.activeLanguage = ((flags >> 2) & 3) - 1;
    }

    // The exit: saved, then read at the next start.
    snapshot.writeTo(ini, codec());
    const QByteArray saved = ini.serialize();
    const IniFile next = IniFile::parse(saved);
    const StoredSettings held = StoredSettings::read(ini);
    const StoredSettings back = StoredSettings::read(next);
    FUZZ_CHECK(sameSettings(held, back));
    FUZZ_CHECK(next.serialize() == saved);

    if (!snapshot.serverIp.isEmpty())
        FUZZ_CHECK(back.serverIp == IniFile::storable(snapshot.serverIp));
    if (!snapshot.serialNumber.isEmpty())
        FUZZ_CHECK(back.serialNumber == IniFile::storable(snapshot.serialNumber));
    FUZZ_CHECK(back.savePassword == snapshot.savePassword);
    FUZZ_CHECK(back.allowUpdateChecks == snapshot.allowUpdateChecks);
    FUZZ_CHECK(languageIndexForCode(back.languageCode) == snapshot.activeLanguage);
    const QString digits = ServerPasswordCodec::hexDigitsOf(snapshot.passwordText);
    if (snapshot.savePassword && digits.size() == 20)
        FUZZ_CHECK(codec().decode(back.storedPassword) == grouped(digits));
    else
        FUZZ_CHECK(back.storedPassword.isEmpty());
    return 0;
}
