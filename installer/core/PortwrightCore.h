#pragma once

// portwright's decisions, free of Windows: the run mode, what closing the window does, the
// Windows version code, the names of the temporary folder and archive, and the install and
// remove sequences with their progress. The Win32 front end supplies the system (registry,
// processes, files, the control) and the window; tests supply fakes.

#include "RegistryView.h"

#include <cstdint>
#include <string>

namespace portwright {

enum class RunMode { Interactive, Reinstall, Install, SilentReinstall, PreInstall };
enum class CloseAction {
    None,
    RelaunchPlain,
    RelaunchReinstall,
    RelaunchSilentReinstall,
    RelaunchPreInstall,
    CloseOnly
};
enum class Status { PleaseWait, Installing, Removing, RemovingOld, Installed, NotInstalled };
enum class Language { Hungarian, English };
// Why the automatic rounds stopped.
enum class GiveUp { RegistrationFails, OldVersionStays, ElevationRefused };
// What became of a program portwright started.
enum class Launch {
    Ran,        // started, and waited for
    NotStarted, // could not be started
    Refused,    // the user said no to the administrator prompt
};

// The first command-line argument, compared exactly; anything else is Interactive.
RunMode runModeFromArgument(const wchar_t* argument);
// The argument a relaunch passes, or nothing (nullptr) for a plain relaunch or no relaunch.
const wchar_t* relaunchArgument(CloseAction action);
bool closeRelaunches(CloseAction action);

// The window's texts in the build's language.
struct Texts {
    const wchar_t* caption;
    const wchar_t* install;
    const wchar_t* remove;
    const wchar_t* status(Status s) const;
    // The line that says why the program stopped trying.
    const wchar_t* giveUp(GiveUp reason) const;
    Language language;
};
const Texts& texts(Language language);

// The version query's answer, as far as the code table needs it.
struct WindowsVersion {
    bool queried = false;
    bool ntFamily = false; // else the Windows 95 family
    unsigned major = 0;
    unsigned minor = 0;
    std::wstring servicePack; // the service-pack text
};
// 1-8 by the table, 0 for anything else or a failed query. NT releases after major version 6
// (Windows 10 and 11, which report their own version to a program that declares them
// supported) take the code of version 6: they need the same tool and the same elevation.
int windowsVersionCode(const WindowsVersion& version);
// "regsp.exe" from the archive above code 4, else the system's "regsvr32.exe".
const wchar_t* registrationTool(int versionCode);
// Programs are started with "runas" above code 7.
bool elevated(int versionCode);
// The shell verb a program is started with.
const wchar_t* shellVerb(bool elevate);
// Delay(ms) sleeps this long in each pass of its wait, so that long waits do not spin.
unsigned delaySlice(unsigned milliseconds);

// Automatic rounds (an install started by a tick) per run: an older version removed and the
// new one installed take two, so this leaves room for one more try of each.
inline constexpr int kMaxAutomaticRounds = 4;

inline constexpr const wchar_t* kComponentVersion = L"3.0";
inline constexpr const wchar_t* kProgId = L"SPort.SPortAx";

// What the program needs of Windows.
class System {
public:
    enum class Root { LocalMachine, ClassesRoot };
    virtual ~System() = default;
    // An instance of the control could be created (and was destroyed again).
    virtual bool controlCreatable() = 0;
    // The default value of a key in the given view, read-only; empty when the key or value is
    // missing.
    virtual std::wstring registryDefault(Root root, const std::wstring& key, RegistryView view) = 0;
    virtual std::wstring temporaryFolder() = 0;
    virtual bool folderExists(const std::wstring& path) = 0;
    virtual bool fileExists(const std::wstring& path) = 0;
    virtual bool createFolder(const std::wstring& path) = 0;
    virtual std::wstring currentDirectory() = 0;
    virtual void setCurrentDirectory(const std::wstring& path) = 0;
    // The embedded archive written to `path`.
    virtual bool writeArchive(const std::wstring& path) = 0;
    // Starts `file` hidden (elevated when asked) and waits for it while the window lives.
    virtual Launch runAndWait(const std::wstring& file, const std::wstring& arguments,
                              bool elevate) = 0;
    // The folder and its content, through the shell, silently.
    virtual void removeFolder(const std::wstring& path) = 0;
    // Waits while the window keeps working.
    virtual void delay(unsigned milliseconds) = 0;
    // Uniform in [0, n).
    virtual unsigned random(unsigned n) = 0;
};

// What the program shows.
class Window {
public:
    virtual ~Window() = default;
    virtual void showStatus(Status status) = 0;
    virtual void setProgress(int percent) = 0;
    virtual void setButtonsEnabled(bool enabled) = 0;
    virtual void setDefaultButton(int button) = 0; // 1 install, 2 remove
    virtual void startTimer() = 0;
    virtual void stopTimer() = 0;
    virtual void close() = 0;
    // Says why the automatic rounds stopped.
    virtual void explain(GiveUp reason) = 0;
};

// "ipb" + five characters, or "KEBO_Serialport_Installer_" + five characters + ".exe": each
// character a lower-case letter a-y or a digit 0-8, with equal chance.
std::wstring randomName(System& system, const std::wstring& prefix, const std::wstring& suffix);

class Portwright {
public:
    Portwright(System& system, Window& window, RunMode mode, int versionCode, RegistryView view);

    std::wstring registeredVersion();
    bool isInstalled();
    std::wstring unpackArchive();
    void removeComponent();
    void installComponent(); // Button1Click
    void removeClicked();    // Button2Click
    void timerTick();        // Timer1Timer
    // The user or the system asks the window to close: true when it may close now. During an
    // action the close waits until the running action has ended (and cleaned up), then the
    // window is closed.
    bool closeRequested();
    // FormClose: the argument of the relaunch to start, if any (see closeRelaunches).
    CloseAction closeAction() const { return closeAction_; }
    RunMode mode() const { return mode_; }

private:
    void cleanUp(const std::wstring& previousDirectory, const std::wstring& folder);
    // Runs a program as the install and remove steps do; false when it did not run. A refusal
    // of the administrator prompt is remembered: the user has answered, and asking again and
    // again would only repeat the prompt.
    bool run(const std::wstring& file, const std::wstring& arguments);
    void advanceProgress(int from, int stepMs);
    void giveUp();
    // Marks an action as running for closeRequested; the last one to end closes when asked.
    class Busy {
    public:
        explicit Busy(Portwright& p) : p_(p) { ++p_.busy_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        Portwright& p_;
    };

    System& system_;
    Window& window_;
    RunMode mode_;
    int versionCode_;
    RegistryView view_;
    CloseAction closeAction_ = CloseAction::None;
    int automaticRounds_ = 0;
    bool refused_ = false; // the user refused the administrator prompt
    int busy_ = 0;
    bool closePending_ = false;
};

} // namespace portwright
