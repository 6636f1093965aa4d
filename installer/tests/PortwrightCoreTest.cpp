// portwright's decisions against a fake Windows: what each run mode does with no component,
// the right one, an older one and one that cannot be created, and the tables it reads.

#include <PortwrightCore.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace portwright;

namespace {

// A registry, a file system and a registration tool that behave as the component's would.
class FakeSystem final : public System {
public:
    // Registers `version` as the system's registration tool does, in the view of the tool's
    // bitness.
    void registerVersion(const std::wstring& version) {
        // The version is found through a chain of default values: CurVer names the numbered
        // ProgID, its CLSID key names the class, and the class's Version key holds the version.
        // The first two lie under M: (local machine) and the last under C: (classes root), so a
        // lookup in the wrong root finds nothing.
        keys[key(L"M:", L"SOFTWARE\\Classes\\SPort.SPortAx\\CurVer", toolView)] =
            L"SPort.SPortAx.1";
        keys[key(L"M:", L"SOFTWARE\\Classes\\SPort.SPortAx.1\\CLSID", toolView)] = L"{5A0C1D2E}";
        keys[key(L"C:", L"CLSID\\{5A0C1D2E}\\Version", toolView)] = version;
        // Kept apart from the keys, so that a test can clear it afterwards and get a version that
        // is registered but cannot be created.
        creatable = true;
    }
    // The view's number is part of the key, so one path in two views makes two entries: the CurVer
    // key starts with "M:1:" for Bits32 and "M:2:" for Bits64. What is written in one view is not
    // seen in the other.
    static std::wstring key(const wchar_t* root, const std::wstring& path, RegistryView view) {
        return root + std::to_wstring(static_cast<int>(view)) + L":" + path;
    }
    // Empties both views, whatever toolView says.
    void unregister() {
        keys.clear();
        creatable = false;
    }

    bool controlCreatable() override { return creatable; }
    // A missing key and an empty default value look alike to the caller: both give an empty
    // string.
    std::wstring registryDefault(Root root, const std::wstring& path, RegistryView view) override {
        const auto it = keys.find(key(root == Root::LocalMachine ? L"M:" : L"C:", path, view));
        return it == keys.end() ? std::wstring() : it->second;
    }
    // Ends in a backslash, as GetTempPathW's answer does, so a folder name can follow directly.
    std::wstring temporaryFolder() override { return L"C:\\Temp\\"; }
    bool folderExists(const std::wstring& path) override { return folders.count(path) != 0; }
    bool fileExists(const std::wstring& path) override { return files.count(path) != 0; }
    // False for a folder that exists already, as CreateDirectoryW would answer.
    bool createFolder(const std::wstring& path) override { return folders.insert(path).second; }
    std::wstring currentDirectory() override { return current; }
    void setCurrentDirectory(const std::wstring& path) override { current = path; }
    // Keeps the name without any content. Like the real CREATE_NEW, it fails when the name is
    // taken.
    bool writeArchive(const std::wstring& path) override { return files.insert(path).second; }
    // The command goes into runs before the refusal is decided, so runs counts the prompts too,
    // while the journal tells a refused start from one that took place. The callback comes after
    // the journal entry and before the effect: it finds the current step in journal.back() and the
    // registry as it was before that step.
    Launch runAndWait(const std::wstring& file, const std::wstring& arguments,
                      bool elevate) override {
        runs.push_back(file + L" " + arguments + (elevate ? L" (runas)" : L""));
        // The administrator prompt, answered "No".
        if (elevate && refuseElevation) {
            journal.push_back(L"refused " + arguments);
            return Launch::Refused;
        }
        // The archive is expected to start without arguments, so its entry is "run " with nothing
        // behind it. runKinds and the closing test know it by that.
        journal.push_back(L"run " + arguments);
        if (duringRun)
            duringRun();
        // A registration or unregistration that is set to fail still returns Ran. The core can
        // learn of the failure only from the registry and from controlCreatable, not from the
        // return value.
        if (arguments == L"/s SPort.dll" && !registrationFails)
            registerVersion(kComponentVersion);
        if (arguments == L"/u /s SPort.dll" && !unregistrationFails)
            unregister();
        return Launch::Ran;
    }
    // Only the folder's entry goes; the archive names in files stay.
    void removeFolder(const std::wstring& path) override {
        folders.erase(path);
        removed.push_back(path);
        journal.push_back(L"remove folder");
    }
    // Nothing really waits. The lengths are kept in order, so a test can check how long and how
    // often the core paused.
    void delay(unsigned ms) override {
        waited += ms;
        delays.push_back(ms);
    }
    // A counter in place of chance: the calls give 0, 1, 2 and so on, modulo n, so the names are
    // the same in each test run. n must not be 0.
    unsigned random(unsigned n) override { return next++ % n; }

    // From key()'s root, view and path to the default value of that registry key.
    std::map<std::wstring, std::wstring> keys;
    // The view registerVersion writes to. It is set apart from the view the core reads, and both
    // are Bits32 unless a test changes one.
    RegistryView toolView = RegistryView::Bits32;
    bool creatable = false;
    bool registrationFails = false;
    bool unregistrationFails = false;
    bool refuseElevation = false;
    std::set<std::wstring> folders;
    std::set<std::wstring> files;
    // The folder an action has to return to when it has finished.
    std::wstring current = L"C:\\Setup";
    // File, arguments and elevation mark of each start, refused ones included. The journal has the
    // arguments only.
    std::vector<std::wstring> runs;
    std::vector<std::wstring> removed;
    std::vector<unsigned> delays;
    // Runs, folder removals and window closes in their order.
    std::vector<std::wstring> journal;
    // What happens while a started program runs (the window keeps handling messages).
    std::function<void()> duringRun;
    unsigned waited = 0;
    unsigned next = 0;
};

// Records what the core asks of the window and never calls back into the core. Where the user
// would act, the test calls the core itself.
class FakeWindow final : public Window {
public:
    explicit FakeWindow(std::vector<std::wstring>& journal) : journal_(journal) {}
    void showStatus(Status s) override { statuses.push_back(s); }
    void setProgress(int percent) override { progress.push_back(percent); }
    void setButtonsEnabled(bool enabled) override { buttonsEnabled = enabled; }
    void setDefaultButton(int button) override { defaultButton = button; }
    void startTimer() override { timerRunning = true; }
    void stopTimer() override { timerRunning = false; }
    // Only sets the mark and the journal entry; Program::run sees the mark and gives no more
    // ticks.
    void close() override {
        closed = true;
        journal_.push_back(L"close");
    }
    void explain(GiveUp reason) override { reasons.push_back(reason); }

    std::vector<Status> statuses;
    std::vector<int> progress;
    // Off at first, like the real buttons, which are created disabled. A true value therefore
    // shows that the core switched them on.
    bool buttonsEnabled = false;
    int defaultButton = 0;
    // True from the start, because the front end starts the timer itself once the core is built.
    // With false here, Program::run would never tick.
    bool timerRunning = true;
    bool closed = false;
    std::vector<GiveUp> reasons;

private:
    // The system's journal, not a copy, so that a close can be placed among the runs and folder
    // removals. The system must outlive the window.
    std::vector<std::wstring>& journal_;
};

// One run of the program, with the core between a fake system and a fake window. The order of the
// members is needed: the window takes the system's journal and the core takes both, and C++ builds
// members in the order of their declaration. The default version code 8 makes the runs elevated.
struct Program {
    // The shipped build: a 32-bit program on 64-bit Windows.
    explicit Program(RunMode mode, int versionCode = 8, RegistryView view = RegistryView::Bits32)
        : window(system.journal), core(system, window, mode, versionCode, view) {}
    // Ticks while the timer runs and the window is open, as the message loop would.
    void run(int maxTicks = 5) {
        // Both conditions are looked at before each tick. A mode that stays idle with its timer
        // running ends at maxTicks, and one that stopped or closed leaves the other ticks unused.
        for (int i = 0; i < maxTicks && window.timerRunning && !window.closed; ++i)
            core.timerTick();
    }
    FakeSystem system;
    FakeWindow window;
    Portwright core;
};

// The status list must hold exactly one entry, so further ticks may not show the same state again,
// and no program may start without a click.
TEST(Portwright, NothingInstalledInteractiveWaitsForTheUser) {
    Program p(RunMode::Interactive);
    p.run();
    EXPECT_EQ(p.window.statuses, std::vector<Status>{Status::NotInstalled});
    // 1 stands for the Install button, 2 for Remove.
    EXPECT_EQ(p.window.defaultButton, 1);
    EXPECT_TRUE(p.window.buttonsEnabled);
    EXPECT_FALSE(p.window.closed);
    EXPECT_TRUE(p.system.runs.empty());
}

// The programs run, in order, by kind: the archive, a registration, an unregistration.
std::wstring runKinds(const FakeSystem& system) {
    std::wstring kinds;
    // Refused starts, folder removals and closes do not begin with "run " and are left out. The
    // journal "run ", "run /s SPort.dll", "remove folder" becomes "unpack register". Arguments
    // that fit neither of the first two kinds count as an unregistration, so an unexpected command
    // shows up as a mismatch.
    for (const std::wstring& entry : system.journal) {
        if (entry.rfind(L"run ", 0) != 0)
            continue;
        const std::wstring arguments = entry.substr(4);
        kinds += kinds.empty() ? L"" : L" ";
        kinds += arguments.empty()              ? L"unpack"
                 : arguments == L"/s SPort.dll" ? L"register"
                                                : L"unregister";
    }
    return kinds;
}

// What closing starts: "-" nothing, "" the program without an argument, else the argument.
std::wstring relaunchOf(CloseAction action) {
    // Whether to relaunch and with what argument are two questions. A null argument alone would
    // not say "no relaunch", so closeRelaunches is asked first.
    if (!closeRelaunches(action))
        return L"-";
    const wchar_t* argument = relaunchArgument(action);
    return argument ? argument : L"";
}

// An older version first costs a removal in each mode tried here. Install, and Interactive after
// the click, then close and leave the installation to a relaunched program; SilentReinstall,
// PreInstall and Reinstall go on to install in the same run.
TEST(Portwright, EachModeAgainstEachStartingState) {
    // CurrentNotCreatable has the right version in its keys but fails at creation. It has to be
    // unregistered first, unlike None, where the installation starts at once.
    enum class Start { None, Current, Older, CurrentNotCreatable };
    struct Case {
        const char* name;
        RunMode mode;
        Start start;
        bool pressInstall; // the user presses Button1 after the first tick
        bool registrationFails;
        bool closed;
        // None in the rows where the window stays open, since there is no close to carry out.
        CloseAction action;
        const wchar_t* relaunch;
        // The state when this run ends, before any relaunched program has done its part. That is
        // why a successful removal with a relaunch has false here.
        bool installedAfter;
        // In the words of runKinds, with an empty text when no program may start.
        const wchar_t* runs;
    };
    const Case cases[] = {
        {"install, already installed: ends at once", RunMode::Install, Start::Current, false, false,
         true, CloseAction::CloseOnly, L"-", true, L""},
        {"install, nothing: installs and ends", RunMode::Install, Start::None, false, false, true,
         CloseAction::CloseOnly, L"-", true, L"unpack register"},
        {"install, older: removes and relaunches sreinstall", RunMode::Install, Start::Older, false,
         false, true, CloseAction::RelaunchSilentReinstall, L"sreinstall", false,
         L"unpack unregister"},
        {"install, registration fails: relaunches interactively", RunMode::Install, Start::None,
         false, true, true, CloseAction::RelaunchPlain, L"", false, L"unpack register"},
        {"sreinstall, installed: stays idle", RunMode::SilentReinstall, Start::Current, false,
         false, false, CloseAction::None, L"-", true, L""},
        {"sreinstall, nothing: installs and ends", RunMode::SilentReinstall, Start::None, false,
         false, true, CloseAction::CloseOnly, L"-", true, L"unpack register"},
        {"sreinstall, registration fails: ends all the same", RunMode::SilentReinstall, Start::None,
         false, true, true, CloseAction::CloseOnly, L"-", false, L"unpack register"},
        {"sreinstall, older: removed, then installed in the same run", RunMode::SilentReinstall,
         Start::Older, false, false, true, CloseAction::CloseOnly, L"-", true,
         L"unpack unregister unpack register"},
        {"preinstall, nothing: installs and relaunches plain", RunMode::PreInstall, Start::None,
         false, false, true, CloseAction::RelaunchPlain, L"", true, L"unpack register"},
        {"preinstall, installed: stays idle", RunMode::PreInstall, Start::Current, false, false,
         false, CloseAction::None, L"-", true, L""},
        {"preinstall, older: removed, installed, relaunches plain", RunMode::PreInstall,
         Start::Older, false, false, true, CloseAction::RelaunchPlain, L"", true,
         L"unpack unregister unpack register"},
        {"reinstall, nothing: installs and stays", RunMode::Reinstall, Start::None, false, false,
         false, CloseAction::None, L"-", true, L"unpack register"},
        {"reinstall, older: removed, installed, stays", RunMode::Reinstall, Start::Older, false,
         false, false, CloseAction::None, L"-", true, L"unpack unregister unpack register"},
        {"interactive, installed: stays", RunMode::Interactive, Start::Current, false, false, false,
         CloseAction::None, L"-", true, L""},
        {"interactive, older, Install pressed: removes and relaunches reinstall",
         RunMode::Interactive, Start::Older, true, false, true, CloseAction::RelaunchReinstall,
         L"reinstall", false, L"unpack unregister"},
        {"install, 3.0 not creatable: removed, relaunch sreinstall", RunMode::Install,
         Start::CurrentNotCreatable, false, false, true, CloseAction::RelaunchSilentReinstall,
         L"sreinstall", false, L"unpack unregister"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new system, window and core for each row, so that no registry key or round count
        // carries over.
        Program p(c.mode);
        if (c.start == Start::Current || c.start == Start::CurrentNotCreatable)
            p.system.registerVersion(kComponentVersion);
        if (c.start == Start::Older)
            p.system.registerVersion(L"2.1");
        // Has to follow registerVersion, which sets the flag to true. In the other order this
        // start would be the same as Current.
        if (c.start == Start::CurrentNotCreatable)
            p.system.creatable = false;
        p.system.registrationFails = c.registrationFails;
        // The default five ticks have to be enough for the longest rows, a removal followed by an
        // installation.
        p.run();
        // Before the click the window must still be open, since Interactive leaves an older
        // version alone until the user acts. The second run gives the core its ticks after the
        // action.
        if (c.pressInstall) {
            EXPECT_FALSE(p.window.closed);
            p.core.installComponent();
            p.run();
        }
        EXPECT_EQ(p.window.closed, c.closed);
        EXPECT_EQ(p.core.closeAction(), c.action);
        // The left side is a std::wstring, so the texts are compared and not the pointers. The
        // same holds for the runs below.
        EXPECT_EQ(relaunchOf(p.core.closeAction()), c.relaunch);
        EXPECT_EQ(p.core.isInstalled(), c.installedAfter);
        EXPECT_EQ(runKinds(p.system), c.runs);
        EXPECT_TRUE(p.system.folders.empty()) << "the ipb folder is gone";
        EXPECT_TRUE(p.window.reasons.empty()) << "no give-up on the way";
        // A failed registration is given time to settle before the folder goes.
        const bool settled = std::count(p.system.delays.begin(), p.system.delays.end(), 5000u) > 0;
        // Checked both ways: a row whose registration works must not contain the long wait.
        EXPECT_EQ(settled, c.registrationFails);
        if (c.start == Start::CurrentNotCreatable) {
            ASSERT_FALSE(p.system.runs.empty());
            // Entry 0 is the archive and entry 1 the tool. The (runas) mark comes from version
            // code 8.
            EXPECT_EQ(p.system.runs[1], L"regsp.exe /u /s SPort.dll (runas)")
                << "a registered version is unregistered though it cannot be created";
        }
    }
}

// Takes one program through an installation, a removal and a removal that does not work. The
// records of runs and waits are cleared in between, so the exact lists cover one step each.
TEST(Portwright, InstallAndRemoveSequences) {
    // At code 7 the tool runs without elevation, so the expected command has no (runas) mark.
    Program p(RunMode::Interactive, 7);
    p.run();
    // The whole action is done when this call returns, so its runs, progress and waits can be
    // checked at once, without a tick.
    p.core.installComponent();
    // Entry 0 is the NotInstalled of the first ticks; entry 1 is the first status the click
    // caused.
    EXPECT_EQ(p.window.statuses.at(1), Status::Installing);
    // Unpacking runs the archive from the ipb folder, then registration from there.
    ASSERT_EQ(p.system.runs.size(), 2u);
    // 16 characters: 8 for "C:\Temp\", 3 for "ipb" and 5 drawn ones. The fake's counter starts at
    // 0, so these are a to e.
    EXPECT_EQ(p.system.runs[0].substr(0, 16), L"C:\\Temp\\ipbabcde");
    EXPECT_NE(p.system.runs[0].find(L"\\KEBO_Serialport_Installer_"), std::wstring::npos);
    EXPECT_EQ(p.system.runs[1], L"regsp.exe /s SPort.dll") << "not elevated at code 7";
    // Three single steps, then 50 to 100 one by one. These are 51 values with 50 gaps between
    // them, which matches the 50 waits of 20 ms checked below, one second in all.
    std::vector<int> expected{0, 10, 40};
    for (int i = 50; i <= 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.window.progress, expected);
    // The starting folder must be current again: Windows does not delete a folder that is some
    // process's current directory.
    EXPECT_EQ(p.system.current, L"C:\\Setup");
    EXPECT_EQ(p.system.removed.size(), 1u);
    // The bar moves a step every 20 ms after the registration.
    EXPECT_EQ(p.system.delays, std::vector<unsigned>(50, 20u));
    // From here only the waits of the following ticks count, without the 50 of the progress bar.
    p.system.delays.clear();
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::Installed);
    // Once the control is installed, Enter belongs to Remove.
    EXPECT_EQ(p.window.defaultButton, 2);
    EXPECT_EQ(p.system.delays, std::vector<unsigned>{500u})
        << "the installed state is shown a while";

    p.window.progress.clear();
    p.system.runs.clear();
    p.system.delays.clear();
    p.core.removeClicked();
    EXPECT_EQ(p.system.runs.size(), 2u) << "one unregistration was enough";
    // The removal goes from 10 straight to 30, then one by one to 100. These are 71 values with 70
    // gaps, so 70 waits of 10 ms follow the one of 1000 ms.
    expected = {0, 10};
    for (int i = 30; i <= 100; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.window.progress, expected);
    // A second for the unregistration to settle, then a step every 10 ms.
    std::vector<unsigned> waits{1000u};
    waits.insert(waits.end(), 70, 10u);
    EXPECT_EQ(p.system.delays, waits);
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::NotInstalled);
    // Each action made a folder of its own and removed it again: one for the installation, one for
    // the removal.
    EXPECT_EQ(p.system.removed.size(), 2u);

    // A control that stays usable is unregistered five times, a second apart.
    p.system.registerVersion(kComponentVersion);
    // The unregistration now leaves the keys and the creatable flag as they are. The control still
    // looks usable after each attempt, and that makes the core try again.
    p.system.unregistrationFails = true;
    p.system.runs.clear();
    p.system.delays.clear();
    p.core.removeClicked();
    // One start of the archive, then the five attempts from the same unpacked folder.
    EXPECT_EQ(p.system.runs.size(), 1u + 5u);
    EXPECT_EQ(std::count(p.system.delays.begin(), p.system.delays.end(), 1000u), 5);
    EXPECT_EQ(p.system.delays.front(), 1000u) << "the first wait follows the first attempt";
}

// In these rows the goal is never reached, so each round would lead to the next. The core has to
// count the rounds, stop its own timer and say why.
TEST(Portwright, AutomaticRoundsStopWithTheReason) {
    struct Case {
        const char* name;
        RunMode mode;
        bool older;
        bool registrationFails;
        bool unregistrationFails;
        GiveUp reason;
        bool closed; // a silent run ends, the others stay for the user
    };
    // SilentReinstall with a failing registration is not listed here, because that run ends after
    // its first attempt, as the table of modes above shows.
    const Case cases[] = {
        {"reinstall, registration keeps failing", RunMode::Reinstall, false, true, false,
         GiveUp::RegistrationFails, false},
        {"reinstall, an older version that stays", RunMode::Reinstall, true, false, true,
         GiveUp::OldVersionStays, false},
        {"preinstall, an older version that stays", RunMode::PreInstall, true, false, true,
         GiveUp::OldVersionStays, false},
        {"sreinstall, an older version that stays", RunMode::SilentReinstall, true, false, true,
         GiveUp::OldVersionStays, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(c.mode);
        if (c.older)
            p.system.registerVersion(L"2.1");
        p.system.registrationFails = c.registrationFails;
        p.system.unregistrationFails = c.unregistrationFails;
        // Far more ticks than the rounds need, so that it is the core that stops them and not the
        // limit of run().
        p.run(100);
        EXPECT_FALSE(p.window.timerRunning) << "the rounds end";
        // Exactly one entry: the reason is given once at the end, not after each round.
        EXPECT_EQ(p.window.reasons, std::vector<GiveUp>{c.reason});
        // An older version that could not be removed is shown as not installed too.
        EXPECT_EQ(p.window.statuses.back(), Status::NotInstalled);
        EXPECT_EQ(p.window.closed, c.closed);
        EXPECT_TRUE(p.window.buttonsEnabled);
        const std::wstring step = c.older ? L"unpack unregister" : L"unpack register";
        std::wstring rounds;
        // Built from the constant, so the test follows a changed limit. Two rounds with an older
        // version would read "unpack unregister unpack unregister".
        for (int i = 0; i < kMaxAutomaticRounds; ++i) {
            rounds += rounds.empty() ? L"" : L" ";
            rounds += step;
        }
        // An older version is not usable, so each removal unregisters once.
        EXPECT_EQ(runKinds(p.system), rounds);
        EXPECT_TRUE(p.system.folders.empty());
    }
    // The user may still try again by hand, and a success needs no reason.
    Program p(RunMode::Reinstall);
    p.system.registrationFails = true;
    p.run(100);
    // Lifted only after the rounds have ended, so the success below is due to the click alone.
    p.system.registrationFails = false;
    p.core.installComponent();
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::Installed);
    // Still the one reason from the automatic rounds.
    EXPECT_EQ(p.window.reasons.size(), 1u);
    EXPECT_STREQ(texts(Language::English).giveUp(GiveUp::OldVersionStays),
                 L"Stopped: the older version could not be removed after repeated attempts.");
}

// The user who says "No" to the administrator prompt has answered: the automatic rounds end at
// once with that reason, nothing relaunches to ask again, and by hand the user may try again.
TEST(Portwright, ARefusedPromptEndsTheRoundsAtOnce) {
    // The rows have no registrationFails flag: the refusal comes at the start of the first
    // program, before anything could be registered or unregistered.
    struct Case {
        const char* name;
        RunMode mode;
        bool older;
        bool closed;
    };
    const Case cases[] = {
        {"reinstall", RunMode::Reinstall, false, false},
        {"preinstall", RunMode::PreInstall, false, false},
        {"install", RunMode::Install, false, false},
        {"install over an older version", RunMode::Install, true, false},
        {"sreinstall", RunMode::SilentReinstall, false, true},
        {"sreinstall over an older version", RunMode::SilentReinstall, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(c.mode);
        if (c.older)
            p.system.registerVersion(L"2.1");
        p.system.refuseElevation = true;
        // Room for many rounds, so a second prompt would show up in the number of runs.
        p.run(100);
        EXPECT_EQ(p.window.reasons, std::vector<GiveUp>{GiveUp::ElevationRefused});
        // A refused start is counted in runs as well. It is the archive's, the first of each
        // action, so the registration tool is never reached.
        EXPECT_EQ(p.system.runs.size(), 1u) << "one prompt, not one a round";
        EXPECT_FALSE(p.window.timerRunning);
        // Only the silent mode ends here; the other windows stay open to show the reason.
        EXPECT_EQ(p.window.closed, c.closed);
        // An Install run whose registration merely fails does relaunch, as the table of modes
        // shows. After a refusal it must not.
        EXPECT_FALSE(closeRelaunches(p.core.closeAction())) << "a relaunch would ask again";
        EXPECT_EQ(p.window.statuses.back(), Status::NotInstalled);
        // The folder was made for the archive before the prompt, so it has to be removed although
        // nothing ran from it.
        EXPECT_TRUE(p.system.folders.empty());
    }
    // By hand: the window says why, and the next try may be answered "Yes".
    Program p(RunMode::Interactive);
    p.run();
    p.system.refuseElevation = true;
    p.core.installComponent();
    p.run();
    EXPECT_EQ(p.window.reasons, std::vector<GiveUp>{GiveUp::ElevationRefused});
    EXPECT_EQ(p.core.closeAction(), CloseAction::None);
    EXPECT_TRUE(p.window.buttonsEnabled);
    // The refusal must not be remembered: the next click asks again and can succeed.
    p.system.refuseElevation = false;
    p.core.installComponent();
    p.run();
    EXPECT_EQ(p.window.statuses.back(), Status::Installed);
    EXPECT_EQ(p.window.reasons.size(), 1u);
    EXPECT_STREQ(texts(Language::English).giveUp(GiveUp::ElevationRefused),
                 L"Stopped: the administrator permission was refused.");
    // The std::wstring on the left makes this a comparison of texts. A Hungarian entry left in
    // English would fail here.
    EXPECT_NE(std::wstring(texts(Language::Hungarian).giveUp(GiveUp::ElevationRefused)),
              texts(Language::English).giveUp(GiveUp::ElevationRefused));
}

// closeRequested does two things: it says whether the window may close now, and during an action
// it keeps the wish, so that the core itself closes the window afterwards.
TEST(Portwright, ClosingDuringAnActionWaitsForIt) {
    for (const bool remove : {true, false}) {
        SCOPED_TRACE(remove ? "remove" : "install");
        Program p(RunMode::Interactive);
        if (remove)
            p.system.registerVersion(kComponentVersion);
        p.run();
        EXPECT_TRUE(p.core.closeRequested()) << "idle: the window closes at once";
        bool allowed = true;
        // Plays the part of the messages that arrive while a program runs. The entry "run " is the
        // archive, so the close is asked for only while the tool runs. After the first "no", the
        // && keeps closeRequested from being called again.
        p.system.duringRun = [&] {
            if (p.system.journal.back() != L"run ")
                allowed = allowed && p.core.closeRequested();
        };
        if (remove)
            p.core.removeClicked();
        else
            p.core.installComponent();
        EXPECT_FALSE(allowed) << "no close while a registration runs";
        // The close comes once the action has cleaned up after itself.
        ASSERT_GE(p.system.journal.size(), 2u);
        // The close must be the very last entry, right after the folder's removal, or a closing
        // program would leave its folder behind.
        EXPECT_EQ(p.system.journal.back(), L"close");
        EXPECT_EQ(p.system.journal[p.system.journal.size() - 2], L"remove folder");
        EXPECT_TRUE(p.system.folders.empty());
        p.system.duringRun = nullptr;
        // The window asks once more when the posted WM_CLOSE arrives. If the answer were still
        // "no", it would never close.
        EXPECT_TRUE(p.core.closeRequested());
    }
}

TEST(Portwright, TheComponentsKeysAreReadInTheViewOfOurBitness) {
    struct ViewCase {
        bool process64;
        bool wow64;
        RegistryView view;
        std::uint32_t access;
    };
    const ViewCase views[] = {
        {false, true, RegistryView::Bits32, 0x0200}, // the shipped program on 64-bit Windows
        {false, false, RegistryView::Only, 0},       // on 32-bit Windows: one view, no flag
        {true, false, RegistryView::Bits64, 0x0100}, // the 64-bit test build
    };
    // The view and its access bits are checked together, so each row covers the way from the
    // process's bitness to the flag for opening a key.
    for (const ViewCase& v : views) {
        EXPECT_EQ(componentRegistryView(v.process64, v.wow64), v.view);
        EXPECT_EQ(registryViewAccess(v.view), v.access);
    }
    // The program's own decision, from its pointer size and what IsWow64Process answered: the
    // 32-bit build's cases included, which no 32-bit Windows runs here.
    const struct {
        std::size_t pointerBytes;
        std::optional<bool> wow64;
        RegistryView view;
        const wchar_t* logged;
    } own[] = {
        {4, true, RegistryView::Bits32, L"32"},         // 32-bit build on 64-bit Windows
        {4, false, RegistryView::Only, L"only"},        // on 32-bit Windows
        {4, std::nullopt, RegistryView::Only, L"only"}, // before XP SP2: no IsWow64Process
        {8, false, RegistryView::Bits64, L"64"},
        {8, std::nullopt, RegistryView::Bits64, L"64"},
    };
    // A missing answer counts as "not under WOW64". With 4-byte pointers that gives the single
    // view; with 8 the pointer size has already decided for Bits64.
    for (const auto& o : own) {
        EXPECT_EQ(ownRegistryViewFor(o.pointerBytes, o.wow64), o.view) << o.pointerBytes;
        EXPECT_STREQ(registryViewName(o.view), o.logged);
    }
    // A 32-bit control registered by a 32-bit tool is seen by the 32-bit program only, and the
    // other view's keys do not make it installed.
    for (const RegistryView registered : {RegistryView::Bits32, RegistryView::Bits64}) {
        for (const RegistryView read : {RegistryView::Bits32, RegistryView::Bits64}) {
            // The core is told to read in one view while the tool writes in the other or the same.
            // Two of the four combinations match.
            Program p(RunMode::Install, 8, read);
            p.system.toolView = registered;
            p.system.registerVersion(kComponentVersion);
            // The fake control is creatable in all four combinations, so creation alone does not
            // make it installed: the keys must be found in the view that is read.
            EXPECT_EQ(p.core.isInstalled(), registered == read);
            EXPECT_EQ(p.core.registeredVersion().empty(), registered != read);
        }
    }
}

TEST(Portwright, Tables) {
    struct VersionCase {
        WindowsVersion version;
        int code;
    };
    // In the braces stand queried, ntFamily, major, minor and the service pack text. Code 0 is the
    // answer for 5.2, which has no entry, and for a query that failed. The blanks in " A " count:
    // without them 4.10 gives 2 and not 3.
    const VersionCase versions[] = {
        {{true, false, 4, 0, L""}, 1},
        {{true, false, 4, 10, L""}, 2},
        {{true, false, 4, 10, L" A "}, 3},
        {{true, false, 4, 10, L"A"}, 2},
        {{true, false, 4, 90, L""}, 5},
        {{true, true, 4, 0, L""}, 4},
        {{true, true, 3, 51, L""}, 4},
        {{true, true, 5, 0, L""}, 6},
        {{true, true, 5, 1, L""}, 7},
        {{true, true, 5, 2, L""}, 0},
        {{true, true, 6, 2, L""}, 8},
        {{true, true, 6, 3, L""}, 8},
        // Windows 10 and 11 tell their own version to a program that declares them.
        {{true, true, 10, 0, L""}, 8},
        {{false, true, 6, 1, L""}, 0},
    };
    for (const VersionCase& v : versions)
        EXPECT_EQ(windowsVersionCode(v.version), v.code)
            << v.version.major << "." << v.version.minor;
    // The tool changes between codes 4 and 5 and the elevation between 7 and 8, so both sides of
    // each border are checked.
    EXPECT_EQ(std::wstring(registrationTool(4)), L"regsvr32.exe");
    EXPECT_EQ(std::wstring(registrationTool(5)), L"regsp.exe");
    EXPECT_FALSE(elevated(7));
    EXPECT_TRUE(elevated(8));

    EXPECT_EQ(runModeFromArgument(nullptr), RunMode::Interactive);
    EXPECT_EQ(runModeFromArgument(L"install"), RunMode::Install);
    // Upper and lower case matter: this spelling falls back to the interactive mode instead of
    // installing.
    EXPECT_EQ(runModeFromArgument(L"Install"), RunMode::Interactive);
    EXPECT_EQ(runModeFromArgument(L"sreinstall"), RunMode::SilentReinstall);
    EXPECT_EQ(runModeFromArgument(L"preinstall"), RunMode::PreInstall);
    EXPECT_EQ(runModeFromArgument(L"reinstall"), RunMode::Reinstall);
    const struct {
        CloseAction action;
        const wchar_t* relaunch;
    } closes[] = {{CloseAction::None, L"-"},
                  {CloseAction::RelaunchPlain, L""},
                  {CloseAction::RelaunchReinstall, L"reinstall"},
                  {CloseAction::RelaunchSilentReinstall, L"sreinstall"},
                  {CloseAction::RelaunchPreInstall, L"preinstall"},
                  {CloseAction::CloseOnly, L"-"}};
    for (const auto& c : closes)
        EXPECT_EQ(relaunchOf(c.action), c.relaunch);
    EXPECT_STREQ(shellVerb(true), L"runas");
    EXPECT_STREQ(shellVerb(false), L"open");
    // Delay sleeps a tenth of a long wait per pass, rounded, and not at all in short ones.
    EXPECT_EQ(delaySlice(100), 0u);
    EXPECT_EQ(delaySlice(101), 10u);
    EXPECT_EQ(delaySlice(500), 50u);
    // A tenth of 1005 is 100.5 and goes up to 101, while 1004 gives 100.4 and goes down to 100.
    EXPECT_EQ(delaySlice(1005), 101u);
    EXPECT_EQ(delaySlice(1004), 100u);

    // A new system, so its counter starts at 0.
    FakeSystem system;
    std::set<wchar_t> seen;
    // Seven names take five characters each, 35 draws from a set of 34, so the counter passes
    // through the whole set once and begins again.
    for (int i = 0; i < 7; ++i) {
        const std::wstring name = randomName(system, L"ipb", L"");
        // Three characters of prefix and five drawn ones. This has to hold before begin() + 3 is
        // used below.
        ASSERT_EQ(name.size(), 8u);
        seen.insert(name.begin() + 3, name.end());
    }
    // 25 letters and 9 digits make 34; z and 9 are never drawn.
    EXPECT_EQ(seen.size(), 34u) << "a-y and 0-8";
    EXPECT_EQ(seen.count(L'z'), 0u);
    EXPECT_EQ(seen.count(L'9'), 0u);

    // The accented letters are written as escapes, so the comparison does not depend on the
    // encoding of the source file.
    EXPECT_EQ(std::wstring(texts(Language::Hungarian).status(Status::NotInstalled)),
              L"A szolg\u00e1ltat\u00e1s nincs telep\u00edtve.");
    EXPECT_EQ(std::wstring(texts(Language::English).caption), L"KEBO Serial Port Installer V3");
}

} // namespace
