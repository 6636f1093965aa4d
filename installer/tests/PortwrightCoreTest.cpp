// portwright's decisions against a fake Windows: what each run mode does with no component,
// the right one, an older one and one that cannot be created, and the tables it reads.

#include <PortwrightCore.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace portwright;

namespace {

// A registry, a file system and a registration tool that behave as the component's would.
class FakeSystem final : public System {
public:
    // Registers `version` as the system's registration tool does.
    void registerVersion(const std::wstring& version) {
        keys[L"M:SOFTWARE\\Classes\\SPort.SPortAx\\CurVer"] = L"SPort.SPortAx.1";
        keys[L"M:SOFTWARE\\Classes\\SPort.SPortAx.1\\CLSID"] = L"{5A0C1D2E}";
        keys[L"C:CLSID\\{5A0C1D2E}\\Version"] = version;
        creatable = true;
    }
    void unregister() {
        keys.clear();
        creatable = false;
    }

    bool controlCreatable() override { return creatable; }
    std::wstring registryDefault(Root root, const std::wstring& key) override {
        const auto it = keys.find((root == Root::LocalMachine ? L"M:" : L"C:") + key);
        return it == keys.end() ? std::wstring() : it->second;
    }
    std::wstring temporaryFolder() override { return L"C:\\Temp\\"; }
    bool folderExists(const std::wstring& path) override { return folders.count(path) != 0; }
    bool fileExists(const std::wstring& path) override { return files.count(path) != 0; }
    bool createFolder(const std::wstring& path) override { return folders.insert(path).second; }
    std::wstring currentDirectory() override { return current; }
    void setCurrentDirectory(const std::wstring& path) override { current = path; }
    bool writeArchive(const std::wstring& path) override { return files.insert(path).second; }
    bool runAndWait(const std::wstring& file, const std::wstring& arguments,
                    bool elevate) override {
        runs.push_back(file + L" " + arguments + (elevate ? L" (runas)" : L""));
        if (arguments == L"/s SPort.dll" && !registrationFails)
            registerVersion(kComponentVersion);
        if (arguments == L"/u /s SPort.dll" && !unregistrationFails)
            unregister();
        return true;
    }
    void removeFolder(const std::wstring& path) override {
        folders.erase(path);
        removed.push_back(path);
    }
    void delay(unsigned ms) override { waited += ms; }
    unsigned random(unsigned n) override { return next++ % n; }

    std::map<std::wstring, std::wstring> keys;
    bool creatable = false;
    bool registrationFails = false;
    bool unregistrationFails = false;
    std::set<std::wstring> folders;
    std::set<std::wstring> files;
    std::wstring current = L"C:\\Setup";
    std::vector<std::wstring> runs;
    std::vector<std::wstring> removed;
    unsigned waited = 0;
    unsigned next = 0;
};

class FakeWindow final : public Window {
public:
    void showStatus(Status s) override { statuses.push_back(s); }
    void setProgress(int percent) override { progress.push_back(percent); }
    void setButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
    void setDefaultButton(int button) override { defaultButton = button; }
    void startTimer() override { timerRunning = true; }
    void stopTimer() override { timerRunning = false; }
    void close() override { closed = true; }

    std::vector<Status> statuses;
    std::vector<int> progress;
    bool buttonsEnabled = false;
    int defaultButton = 0;
    bool timerRunning = true;
    bool closed = false;
};

struct Program {
    explicit Program(RunMode mode, int versionCode = 8) : core(system, window, mode, versionCode) {}
    // Ticks while the timer runs and the window is open, as the message loop would.
    void run(int maxTicks = 5) {
        for (int i = 0; i < maxTicks && window.timerRunning && !window.closed; ++i)
            core.timerTick();
    }
    FakeSystem system;
    FakeWindow window;
    Portwright core;
};

TEST(Portwright, NothingInstalledInteractiveWaitsForTheUser) {
    Program p(RunMode::Interactive);
    p.run();
    EXPECT_EQ(p.window.statuses, std::vector<Status>{Status::NotInstalled});
    EXPECT_EQ(p.window.defaultButton, 1);
    EXPECT_TRUE(p.window.buttonsEnabled);
    EXPECT_FALSE(p.window.closed);
    EXPECT_TRUE(p.system.runs.empty());
}

TEST(Portwright, EachModeAgainstEachStartingState) {
    enum class Start { None, Current, Older, CurrentNotCreatable };
    struct Case {
        const char* name;
        RunMode mode;
        Start start;
        bool closed;
        CloseAction action;
        bool installedAfter;
    };
    const Case cases[] = {
        {"install, already installed: ends at once", RunMode::Install, Start::Current, true,
         CloseAction::CloseOnly, true},
        {"install, nothing: installs and ends", RunMode::Install, Start::None, true,
         CloseAction::CloseOnly, true},
        {"install, older: removes and relaunches sreinstall", RunMode::Install, Start::Older, true,
         CloseAction::RelaunchSilentReinstall, false},
        {"sreinstall, installed: stays idle", RunMode::SilentReinstall, Start::Current, false,
         CloseAction::None, true},
        {"sreinstall, nothing: installs and ends", RunMode::SilentReinstall, Start::None, true,
         CloseAction::CloseOnly, true},
        {"preinstall, nothing: installs and relaunches plain", RunMode::PreInstall, Start::None,
         true, CloseAction::RelaunchPlain, true},
        {"reinstall, nothing: installs and stays", RunMode::Reinstall, Start::None, false,
         CloseAction::None, true},
        {"interactive, installed: stays", RunMode::Interactive, Start::Current, false,
         CloseAction::None, true},
        {"install, 3.0 not creatable: removed, relaunch sreinstall", RunMode::Install,
         Start::CurrentNotCreatable, true, CloseAction::RelaunchSilentReinstall, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(c.mode);
        if (c.start == Start::Current || c.start == Start::CurrentNotCreatable)
            p.system.registerVersion(kComponentVersion);
        if (c.start == Start::Older)
            p.system.registerVersion(L"2.1");
        if (c.start == Start::CurrentNotCreatable)
            p.system.creatable = false;
        p.run();
        EXPECT_EQ(p.window.closed, c.closed);
        EXPECT_EQ(p.core.closeAction(), c.action);
        EXPECT_EQ(p.core.isInstalled(), c.installedAfter);
        EXPECT_TRUE(p.system.folders.empty()) << "the ipb folder is gone";
        if (c.start == Start::Current) {
            EXPECT_TRUE(p.system.runs.empty()) << "nothing changed";
        }
        if (c.start == Start::CurrentNotCreatable) {
            ASSERT_FALSE(p.system.runs.empty());
            EXPECT_EQ(p.system.runs[1], L"regsp.exe /u /s SPort.dll (runas)")
                << "a registered version is unregistered though it cannot be created";
        }
    }
}

TEST(Portwright, InstallAndRemoveSequences) {
    Program p(RunMode::Interactive, 7);
    p.run();
    p.core.installComponent();
    EXPECT_EQ(p.window.statuses.at(1), Status::Installing);
    // Unpacking runs the archive from the ipb folder, then registration from there.
    ASSERT_EQ(p.system.runs.size(), 2u);
    EXPECT_EQ(p.system.runs[0].substr(0, 16), L"C:\\Temp\\ipbabcde");
    EXPECT_NE(p.system.runs[0].find(L"\\KEBO_Serialport_Installer_"), std::wstring::npos);
    EXPECT_EQ(p.system.runs[1], L"regsp.exe /s SPort.dll") << "not elevated at code 7";
    std::vector<int> expected{0, 10, 40};
    for (int i = 50; i <= 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.window.progress, expected);
    EXPECT_EQ(p.system.current, L"C:\\Setup");
    EXPECT_EQ(p.system.removed.size(), 1u);
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::Installed);
    EXPECT_EQ(p.window.defaultButton, 2);

    p.window.progress.clear();
    p.system.runs.clear();
    p.core.removeClicked();
    EXPECT_EQ(p.system.runs.size(), 2u) << "one unregistration was enough";
    expected = {0, 10};
    for (int i = 30; i <= 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.window.progress, expected);
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::NotInstalled);
    EXPECT_EQ(p.system.removed.size(), 2u);

    // A control that stays usable is unregistered five times, a second apart.
    p.system.registerVersion(kComponentVersion);
    p.system.unregistrationFails = true;
    p.system.runs.clear();
    p.core.removeClicked();
    EXPECT_EQ(p.system.runs.size(), 1u + 5u);
}

TEST(Portwright, Tables) {
    struct VersionCase {
        WindowsVersion version;
        int code;
    };
    const VersionCase versions[] = {
        {{true, false, 4, 0, L""}, 1},     {{true, false, 4, 10, L""}, 2},
        {{true, false, 4, 10, L" A "}, 3}, {{true, false, 4, 10, L"A"}, 2},
        {{true, false, 4, 90, L""}, 5},    {{true, true, 4, 0, L""}, 4},
        {{true, true, 3, 51, L""}, 4},     {{true, true, 5, 0, L""}, 6},
        {{true, true, 5, 1, L""}, 7},      {{true, true, 5, 2, L""}, 0},
        {{true, true, 6, 2, L""}, 8},      {{true, true, 10, 0, L""}, 0},
        {{false, true, 6, 1, L""}, 0},
    };
    for (const VersionCase& v : versions)
        EXPECT_EQ(windowsVersionCode(v.version), v.code)
            << v.version.major << "." << v.version.minor;
    EXPECT_EQ(std::wstring(registrationTool(4)), L"regsvr32.exe");
    EXPECT_EQ(std::wstring(registrationTool(5)), L"regsp.exe");
    EXPECT_FALSE(elevated(7));
    EXPECT_TRUE(elevated(8));

    EXPECT_EQ(runModeFromArgument(nullptr), RunMode::Interactive);
    EXPECT_EQ(runModeFromArgument(L"install"), RunMode::Install);
    EXPECT_EQ(runModeFromArgument(L"Install"), RunMode::Interactive);
    EXPECT_EQ(runModeFromArgument(L"sreinstall"), RunMode::SilentReinstall);
    EXPECT_EQ(runModeFromArgument(L"preinstall"), RunMode::PreInstall);
    EXPECT_EQ(runModeFromArgument(L"reinstall"), RunMode::Reinstall);
    EXPECT_EQ(std::wstring(relaunchArgument(CloseAction::RelaunchSilentReinstall)), L"sreinstall");
    EXPECT_EQ(relaunchArgument(CloseAction::RelaunchPlain), nullptr);
    EXPECT_TRUE(closeRelaunches(CloseAction::RelaunchPlain));
    EXPECT_FALSE(closeRelaunches(CloseAction::CloseOnly));

    FakeSystem system;
    std::set<wchar_t> seen;
    for (int i = 0; i < 7; ++i) {
        const std::wstring name = randomName(system, L"ipb", L"");
        ASSERT_EQ(name.size(), 8u);
        seen.insert(name.begin() + 3, name.end());
    }
    EXPECT_EQ(seen.size(), 34u) << "a-y and 0-8";
    EXPECT_EQ(seen.count(L'z'), 0u);
    EXPECT_EQ(seen.count(L'9'), 0u);

    EXPECT_EQ(std::wstring(texts(Language::Hungarian).status(Status::NotInstalled)),
              L"A szolg\u00e1ltat\u00e1s nincs telep\u00edtve.");
    EXPECT_EQ(std::wstring(texts(Language::English).caption), L"KEBO Serial Port Installer V3");
}

} // namespace
