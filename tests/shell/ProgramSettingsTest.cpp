/*
 * Checks how the program's settings travel between memory and an INI file.
 * SettingsSnapshot::writeTo puts the current values into an IniFile, which serialize or save turns
 * into bytes; on the way back, parse or load builds an IniFile and StoredSettings::read takes the
 * values out, with defaults for missing keys. The password passes through ServerPasswordCodec when
 * written and stays encoded when read, so the caller decodes it. Most tests work on bytes in
 * memory, and the later ones use a temporary folder for real files.
 */
#include <IniFile.h>
#include <ProgramSettings.h>
#include <ServerPasswordCodec.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zalvo;

namespace {

// The codec draws its numbers from a counter instead of a random source, so each new codec gives
// the same sequence 0, 1, 2 and encoding is repeatable. The lambda holds its own copy of next,
// because the local is gone once the function returns; mutable lets it count on that copy.
ServerPasswordCodec testCodec() {
    int next = 0;
    return ServerPasswordCodec({QByteArray(16, '\x11'), "LEAD", "TAIL"}, "00-1a-2b-3c-4d-5e",
                               [next]() mutable { return next++; });
}

// Lets the tests write plain \n for the file's CR LF. Text that already holds CR LF must not go
// through it, or each line would end in \r\r\n.
QByteArray crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// A file that cannot be opened gives the same empty result as an empty file, so a comparison
// proves something only against expected content that is not empty.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

TEST(ProgramSettingsTest, EmptyFileReadsAsTheDefaults) {
    // The third text has an IP key, but in another section. It must not reach serverIp, which
    // shows that keys are looked up within their section.
    for (const QByteArray& text : {QByteArray(), crlf("[GPRS]\n"), crlf("[OTHER]\nIP=1.2.3.4\n")}) {
        SCOPED_TRACE(text.toStdString());
        const StoredSettings s = StoredSettings::read(IniFile::parse(text));
        EXPECT_EQ(s.serverIp, "");
        EXPECT_EQ(s.serialNumber, "");
        EXPECT_EQ(s.storedPassword, "");
        EXPECT_FALSE(s.savePassword);
        EXPECT_EQ(s.languageCode, "UNKNOWN");
        EXPECT_EQ(languageIndexForCode(s.languageCode), -1);
        EXPECT_TRUE(s.allowUpdateChecks);
    }
}

TEST(ProgramSettingsTest, MissingFileReadsAsEmpty) {
    QTemporaryDir dir;
    const IniFile ini = IniFile::load(dir.filePath("absent.INI"));
    EXPECT_EQ(ini.serialize(), QByteArray());
    EXPECT_EQ(StoredSettings::read(ini).languageCode, "UNKNOWN");
}

TEST(ProgramSettingsTest, DefaultsWrittenToAFreshFile) {
    IniFile ini;
    // Empty fields are treated differently: IP and ID are left out altogether, while PWD is
    // written with an empty value. The default language index comes out as HUN.
    SettingsSnapshot{}.writeTo(ini, testCodec());
    EXPECT_EQ(ini.serialize(), crlf("[GPRS]\n"
                                    "PWD=\n"
                                    "PWD_STORE=False\n"
                                    "\n"
                                    "[LANGUAGE]\n"
                                    "LNG_CODE=HUN\n"
                                    "\n"
                                    "[VERSION_CHECK]\n"
                                    "ALLOWED=True\n"));
}

TEST(ProgramSettingsTest, EveryKeyInItsOrderAndReadBack) {
    const ServerPasswordCodec codec = testCodec();
    SettingsSnapshot snapshot;
    snapshot.serverIp = "192.168.1.20";
    snapshot.serialNumber = "012345";
    snapshot.savePassword = true;
    snapshot.passwordText = "abcd-ef01-2345-6789-abcd";
    snapshot.activeLanguage = 1;
    snapshot.allowUpdateChecks = false;
    IniFile ini;
    snapshot.writeTo(ini, codec);

    // The value is an optional, and dereferencing it relies on writeTo writing PWD even when there
    // is no password to store.
    const QString pwd = *ini.value("GPRS", "PWD");
    EXPECT_EQ(pwd.size(), 64);
    EXPECT_EQ(ini.serialize(), crlf("[GPRS]\n"
                                    "IP=192.168.1.20\n"
                                    "ID=012345\n"
                                    "PWD=" +
                                    pwd.toLatin1() +
                                    "\n"
                                    "PWD_STORE=True\n"
                                    "\n"
                                    "[LANGUAGE]\n"
                                    "LNG_CODE=SK\n"
                                    "\n"
                                    "[VERSION_CHECK]\n"
                                    "ALLOWED=False\n"));

    // Reads from the serialized bytes, not from the object just filled, so both serializing and
    // parsing are covered. The password comes back in upper case although it was typed in lower
    // case.
    const StoredSettings back = StoredSettings::read(IniFile::parse(ini.serialize()));
    EXPECT_EQ(back.serverIp, "192.168.1.20");
    EXPECT_EQ(back.serialNumber, "012345");
    EXPECT_EQ(codec.decode(back.storedPassword), "ABCD-EF01-2345-6789-ABCD");
    EXPECT_TRUE(back.savePassword);
    EXPECT_EQ(back.languageCode, "SK");
    EXPECT_FALSE(back.allowUpdateChecks);
}

TEST(ProgramSettingsTest, SavedFieldsReadBackAsHeld) {
    // Whatever a field holds, the file keeps it on one line in its code page: the next start
    // reads what the program held, and no field can add keys or sections of its own.
    const struct {
        const char* typed; // UTF-8
        const char* held;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {" relay.example ", "relay.example"},
        {"relay\r\n[LANGUAGE]\r\nLNG_CODE=RO", "relay  [LANGUAGE]  LNG_CODE=RO"},
        {"a\nb", "a b"},
        {"szerver-ő-ű", "szerver-ő-ű"},
        {"сервер", "??????"},
        {"\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        IniFile ini = IniFile::parse(crlf("[GPRS]\nIP=1.1.1.1\n[LANGUAGE]\nLNG_CODE=SK\n"));
        SettingsSnapshot snapshot;
        snapshot.serverIp = QString::fromUtf8(c.typed);
        snapshot.serialNumber = QString::fromUtf8(c.typed);
        snapshot.activeLanguage = 1;
        snapshot.writeTo(ini, testCodec());
        EXPECT_EQ(ini.value("GPRS", "IP"), QString::fromUtf8(c.held));
        const IniFile next = IniFile::parse(ini.serialize());
        EXPECT_EQ(next.serialize(), ini.serialize());
        const StoredSettings back = StoredSettings::read(next);
        EXPECT_EQ(back.serverIp, QString::fromUtf8(c.held));
        EXPECT_EQ(back.serialNumber, QString::fromUtf8(c.held));
        // One typed text contains a LNG_CODE=RO line. Reading SK here proves that it stayed part
        // of the value and did not become a key.
        EXPECT_EQ(back.languageCode, "SK");
        EXPECT_EQ(IniFile::storable(QString::fromUtf8(c.typed)), QString::fromUtf8(c.held));
    }
}

TEST(ProgramSettingsTest, PasswordNotStoredWritesAnEmptyValue) {
    IniFile ini = IniFile::parse(crlf("[GPRS]\nPWD=00112233\nPWD_STORE=True\n"));
    SettingsSnapshot snapshot;
    snapshot.passwordText = "abcd-ef01-2345-6789-abcd";
    snapshot.savePassword = false;
    snapshot.writeTo(ini, testCodec());
    // Unlike an empty IP or ID, a password that is not to be saved overwrites the old value, so no
    // earlier password stays behind in the file.
    EXPECT_EQ(ini.value("GPRS", "PWD"), "");
    EXPECT_EQ(ini.value("GPRS", "PWD_STORE"), "False");
}

TEST(ProgramSettingsTest, LanguageCodesAreComparedExactly) {
    // HUN has no index of its own: it gives -1 just like an unknown code, and -1 is written as
    // HUN, so the pair still survives saving and loading.
    const std::pair<const char*, int> cases[] = {
        {"HUN", -1}, {"ENG", 0}, {"SK", 1},    {"RO", 2}, {"eng", -1},     {"Eng", -1},
        {"sk", -1},  {"ro", -1}, {"ENGL", -1}, {"", -1},  {"UNKNOWN", -1},
    };
    for (const auto& [code, index] : cases) {
        EXPECT_EQ(languageIndexForCode(code), index) << code;
        // A code in the file, too.
        const QByteArray text = crlf("[LANGUAGE]\nLNG_CODE=") + code + "\r\n";
        EXPECT_EQ(languageIndexForCode(StoredSettings::read(IniFile::parse(text)).languageCode),
                  index)
            << code;
    }
    const std::pair<int, const char*> back[] = {{-1, "HUN"}, {0, "ENG"}, {1, "SK"},
                                                {2, "RO"},   {3, "HUN"}, {-5, "HUN"}};
    for (const auto& [index, code] : back)
        EXPECT_EQ(languageCodeForIndex(index), code) << index;
}

TEST(ProgramSettingsTest, OnlyTrueCountsAsTrue) {
    // The same value goes to two keys whose defaults differ: a missing PWD_STORE reads as false
    // and a missing ALLOWED as true. A present value must equal "True" exactly, so the empty one
    // turns both off.
    const std::pair<const char*, bool> cases[] = {
        {"True", true}, {"true", false},  {"TRUE", false}, {"1", false},
        {"yes", false}, {"False", false}, {"", false},     {"True!", false},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        const QByteArray text = "[GPRS]\r\nPWD_STORE=" + QByteArray(value) +
                                "\r\n[VERSION_CHECK]\r\nALLOWED=" + QByteArray(value) + "\r\n";
        const StoredSettings s = StoredSettings::read(IniFile::parse(text));
        EXPECT_EQ(s.savePassword, expected);
        EXPECT_EQ(s.allowUpdateChecks, expected) << "a present but empty value is not missing";
    }
}

TEST(ProgramSettingsTest, EmptiedFieldsKeepThePreviousValues) {
    IniFile ini = IniFile::parse(crlf("[GPRS]\nIP=10.1.1.1\nID=4711\n"));
    SettingsSnapshot{}.writeTo(ini, testCodec());
    EXPECT_EQ(ini.value("GPRS", "IP"), "10.1.1.1");
    EXPECT_EQ(ini.value("GPRS", "ID"), "4711");

    SettingsSnapshot changed;
    changed.serverIp = "10.2.2.2";
    changed.writeTo(ini, testCodec());
    EXPECT_EQ(ini.value("GPRS", "IP"), "10.2.2.2");
    EXPECT_EQ(ini.value("GPRS", "ID"), "4711");
}

TEST(ProgramSettingsTest, UpdatingKeepsOrderAndForeignEntries) {
    IniFile ini = IniFile::parse(crlf("[VERSION_CHECK]\n"
                                      "ALLOWED=False\n"
                                      "\n"
                                      "[Window]\n"
                                      "Left=10\n"
                                      "\n"
                                      "[GPRS]\n"
                                      "PWD_STORE=True\n"
                                      "Proxy=none\n"
                                      "ip=1.1.1.1\n"
                                      "PWD=\n"));
    SettingsSnapshot snapshot;
    snapshot.serverIp = "2.2.2.2";
    snapshot.serialNumber = "77";
    snapshot.activeLanguage = 2;
    snapshot.writeTo(ini, testCodec());
    // Keys match without regard to case and keep their spelling; new keys go to the end of
    // their section, new sections to the end of the file.
    EXPECT_EQ(ini.serialize(), crlf("[VERSION_CHECK]\n"
                                    "ALLOWED=True\n"
                                    "\n"
                                    "[Window]\n"
                                    "Left=10\n"
                                    "\n"
                                    "[GPRS]\n"
                                    "PWD_STORE=False\n"
                                    "Proxy=none\n"
                                    "ip=2.2.2.2\n"
                                    "PWD=\n"
                                    "ID=77\n"
                                    "\n"
                                    "[LANGUAGE]\n"
                                    "LNG_CODE=RO\n"));
}

TEST(ProgramSettingsTest, ReadingToleratesTheFormsWindowsAccepts) {
    // Mixes bare LF with CR LF, so crlf() is not used. Section and key names differ in case,
    // spaces surround a key and a value, a line without "=" and one without a key are skipped, and
    // the last line has no line end.
    const IniFile ini = IniFile::parse("[gprs]\nIP = 10.0.0.1 \r\n  id=5\r\n"
                                       "garbage line\r\n=novalue\r\n[LANGUAGE]\nLNG_CODE=ENG");
    const StoredSettings s = StoredSettings::read(ini);
    EXPECT_EQ(s.serverIp, "10.0.0.1");
    EXPECT_EQ(s.serialNumber, "5");
    EXPECT_EQ(s.languageCode, "ENG");
}

TEST(ProgramSettingsTest, SaveAndLoadKeepCentralEuropeanText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("GPRS_Zalvo3_Velorin.INI");
    IniFile ini;
    ini.setValue("GPRS", "ID", QString::fromUtf8("Győr-ťč"));
    ASSERT_EQ(ini.save(path), "");
    // The file holds one byte per character in the Windows-1250 code page, not UTF-8: ő is F5, ť
    // is 9D and č is E8. The save reported success with an empty string; a failure gives a text
    // instead.
    EXPECT_EQ(readAll(path), QByteArray("[GPRS]\r\nID=Gy\xF5r-\x9D\xE8\r\n"));
    EXPECT_EQ(IniFile::load(path).value("GPRS", "ID"), QString::fromUtf8("Győr-ťč"));
}

TEST(ProgramSettingsTest, FailedSaveReportsAndLeavesTheOldFile) {
    QTemporaryDir dir;
    IniFile ini;
    ini.setValue("LANGUAGE", "LNG_CODE", "ENG");

    // No such folder.
    const QString nowhere = dir.filePath("missing/settings.INI");
    EXPECT_NE(ini.save(nowhere), "");
    EXPECT_FALSE(QFile::exists(nowhere));

    // A folder where the file should be.
    const QString folder = dir.filePath("folder.INI");
    ASSERT_TRUE(QDir().mkdir(folder));
    EXPECT_NE(ini.save(folder), "");
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A read-only folder holding the old file (not enforceable for root).
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString path = locked + "/settings.INI";
    const QByteArray old = crlf("[LANGUAGE]\nLNG_CODE=SK\n");
    ASSERT_TRUE(writeAll(path, old));
    // Both the file and its folder lose write permission. Writing in place needs rights on the
    // file, while replacing it by a renamed temporary needs them on the folder, so either way of
    // saving is blocked. The folder keeps its execute bit because the file inside could not be
    // reached without it.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const bool enforced = ::access(locked.toLocal8Bit().constData(), W_OK) != 0;
    if (enforced) {
        EXPECT_NE(ini.save(path), "");
        EXPECT_EQ(readAll(path), old);
    }
    // The rights come back before the test ends, because QTemporaryDir cannot delete the file from
    // a folder without write permission. The checks above are EXPECT and not ASSERT, so a failure
    // there still gets here.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The skip comes last, after the two cases that hold for root too and after the rights are
    // restored.
    if (!enforced)
        GTEST_SKIP() << "running with rights that ignore file permissions";
}

} // namespace
