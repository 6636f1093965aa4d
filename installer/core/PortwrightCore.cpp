/*
 * Installs and removes the serial port component in rounds, driving Windows and the window through
 * two interfaces. A click or timerTick starts a round, which unpacks the archive into a temporary
 * folder, runs the registration tool there, cleans up and starts the timer. The next tick judges
 * the result with isInstalled and closes the window, starts another round, gives up or leaves the
 * window to the user. The steps share closeAction_, which decides what follows the close, and
 * refused_, which cuts the remaining steps short after a declined administrator prompt. Busy
 * counts nested actions, so a close requested meanwhile waits for the outermost one.
 */
#include "PortwrightCore.h"

#include <cwchar>

namespace portwright {

RunMode runModeFromArgument(const wchar_t* argument) {
    // wcscmp must not be given a null pointer, so a missing argument is settled first.
    if (!argument)
        return RunMode::Interactive;
    const struct {
        const wchar_t* text;
        RunMode mode;
    } modes[] = {{L"reinstall", RunMode::Reinstall},
                 {L"install", RunMode::Install},
                 {L"sreinstall", RunMode::SilentReinstall},
                 {L"preinstall", RunMode::PreInstall}};
    for (const auto& m : modes) {
        if (std::wcscmp(argument, m.text) == 0)
            return m.mode;
    }
    return RunMode::Interactive;
}

bool closeRelaunches(CloseAction action) {
    return action != CloseAction::None && action != CloseAction::CloseOnly;
}

// RelaunchPlain, CloseOnly and None all give nullptr here, so a caller needs closeRelaunches to
// tell a plain relaunch from no relaunch.
const wchar_t* relaunchArgument(CloseAction action) {
    switch (action) {
    case CloseAction::RelaunchReinstall:
        return L"reinstall";
    case CloseAction::RelaunchSilentReinstall:
        return L"sreinstall";
    case CloseAction::RelaunchPreInstall:
        return L"preinstall";
    default:
        return nullptr;
    }
}

namespace {

// Indexed by the numeric value of Status without a range check: both language tables must keep the
// enum's order and length.
const wchar_t* const kHungarianStatus[] = {
    L"K\u00e9rem v\u00e1rjon!",
    L"Telep\u00edt\u00e9s...",
    L"Elt\u00e1vol\u00edt\u00e1s...",
    L"Kor\u00e1bbi verzi\u00f3 elt\u00e1vol\u00edt\u00e1sa...",
    L"A szolg\u00e1ltat\u00e1s telep\u00edtve.",
    L"A szolg\u00e1ltat\u00e1s nincs telep\u00edtve."};
const wchar_t* const kEnglishStatus[] = {L"Please wait!",      L"Installing...",
                                         L"Removing...",       L"Removing old service...",
                                         L"Service installed", L"Service not installed"};

// Follows the order of GiveUp in the same way. The parentheses mark two adjacent literals that
// form a single entry.
const wchar_t* const kHungarianGiveUp[] = {
    L"Le\u00e1llt: a komponens t\u00f6bbsz\u00f6ri pr\u00f3b\u00e1ra sem regisztr\u00e1lhat\u00f3.",
    (L"Le\u00e1llt: a kor\u00e1bbi verzi\u00f3 t\u00f6bbsz\u00f6ri pr\u00f3b\u00e1ra sem "
     L"t\u00e1vol\u00edthat\u00f3 el."),
    L"Le\u00e1llt: a rendszergazdai enged\u00e9lyt megtagadt\u00e1k."};
const wchar_t* const kEnglishGiveUp[] = {
    L"Stopped: the component could not be registered after repeated attempts.",
    L"Stopped: the older version could not be removed after repeated attempts.",
    L"Stopped: the administrator permission was refused."};

const Texts kHungarian{L"KEBO soros port telep\u00edt\u0151 V3", L"Telep\u00edt\u00e9s",
                       L"Elt\u00e1vol\u00edt\u00e1s", Language::Hungarian};
const Texts kEnglish{L"KEBO Serial Port Installer V3", L"Install", L"Remove", Language::English};

} // namespace

const wchar_t* Texts::status(Status s) const {
    const auto index = static_cast<int>(s);
    return language == Language::Hungarian ? kHungarianStatus[index] : kEnglishStatus[index];
}

const wchar_t* Texts::giveUp(GiveUp reason) const {
    const auto index = static_cast<int>(reason);
    return language == Language::Hungarian ? kHungarianGiveUp[index] : kEnglishGiveUp[index];
}

const Texts& texts(Language language) {
    return language == Language::Hungarian ? kHungarian : kEnglish;
}

// The codes do not rise with the version number: 4.90 of the Windows 95 family gives 5, while NT 4
// gives 4. Comparisons such as "above 4" therefore have to be read against this table.
int windowsVersionCode(const WindowsVersion& v) {
    if (!v.queried)
        return 0;
    if (!v.ntFamily) {
        if (v.major != 4)
            return 0;
        if (v.minor == 0)
            return 1;
        // The size test guards the read of the second character: the text " A" gives 3, while "A"
        // alone or an empty text gives 2.
        if (v.minor == 10)
            return v.servicePack.size() > 1 && v.servicePack[1] == L'A' ? 3 : 2;
        if (v.minor == 90)
            return 5;
        return 0;
    }
    if (v.major <= 4)
        return 4;
    if (v.major == 5 && v.minor == 0)
        return 6;
    if (v.major == 5 && v.minor == 1)
        return 7;
    if (v.major >= 6)
        return 8;
    return 0;
}

const wchar_t* registrationTool(int versionCode) {
    return versionCode > 4 ? L"regsp.exe" : L"regsvr32.exe";
}

bool elevated(int versionCode) {
    return versionCode > 7;
}

const wchar_t* shellVerb(bool elevate) {
    return elevate ? L"runas" : L"open";
}

// Rounds to a tenth of the wait: 1000 gives 100 and 101 gives 10, while 100 or less gives 0.
unsigned delaySlice(unsigned milliseconds) {
    return milliseconds > 100 ? (milliseconds + 5) / 10 : 0;
}

std::wstring randomName(System& system, const std::wstring& prefix, const std::wstring& suffix) {
    std::wstring name = prefix;
    for (int i = 0; i < 5; ++i) {
        // 25 letters and 9 digits, each with the same chance.
        const unsigned pick = system.random(34);
        // Pick 0 gives 'a' and 24 gives 'y'; 25 gives '0' and 33 gives '8'.
        name +=
            pick < 25 ? static_cast<wchar_t>(L'a' + pick) : static_cast<wchar_t>(L'0' + pick - 25);
    }
    return name + suffix;
}

Portwright::Portwright(System& system, Window& window, RunMode mode, int versionCode,
                       RegistryView view)
    : system_(system), window_(window), mode_(mode), versionCode_(versionCode), view_(view) {}

// The pending flag is cleared before close(), and the count is already zero, so a closeRequested
// call made from within close() is answered with true. An installComponent started by timerTick
// only brings the count from 2 to 1, which leaves the close to the tick.
Portwright::Busy::~Busy() {
    if (--p_.busy_ == 0 && p_.closePending_) {
        p_.closePending_ = false;
        p_.window_.close();
    }
}

bool Portwright::closeRequested() {
    if (busy_ == 0)
        return true;
    // Closing now would delete the unpacked folder under a running registration.
    closePending_ = true;
    return false;
}

// Follows the registry in three steps: CurVer names the current ProgID, that key names the class
// id, and the class id's key holds the version. A gap at any step gives an empty string, which the
// callers take as nothing registered.
std::wstring Portwright::registeredVersion() {
    using Root = System::Root;
    const std::wstring progId = system_.registryDefault(
        Root::LocalMachine, L"SOFTWARE\\Classes\\SPort.SPortAx\\CurVer", view_);
    if (progId.empty())
        return {};
    const std::wstring clsid = system_.registryDefault(
        Root::LocalMachine, L"SOFTWARE\\Classes\\" + progId + L"\\CLSID", view_);
    if (clsid.empty())
        return {};
    return system_.registryDefault(Root::ClassesRoot, L"CLSID\\" + clsid + L"\\Version", view_);
}

// Both tests must pass: a control that can be created but is registered with a version other than
// 3.0 counts as not installed.
bool Portwright::isInstalled() {
    const bool creatable = system_.controlCreatable();
    return creatable && registeredVersion() == kComponentVersion;
}

// Leaves the current directory inside the new folder, so callers must save the old one first and
// hand both to cleanUp. The folder is returned even when the archive could not be written or run;
// a refused prompt shows only in refused_.
std::wstring Portwright::unpackArchive() {
    const std::wstring temp = system_.temporaryFolder();
    std::wstring folder;
    do {
        folder = temp + randomName(system_, L"ipb", L"");
    } while (system_.folderExists(folder));
    system_.createFolder(folder);
    system_.setCurrentDirectory(folder);
    std::wstring archive;
    do {
        archive = folder + L"\\" + randomName(system_, L"KEBO_Serialport_Installer_", L".exe");
    } while (system_.fileExists(archive));
    if (system_.writeArchive(archive))
        run(archive, L"");
    return folder;
}

bool Portwright::run(const std::wstring& file, const std::wstring& arguments) {
    const Launch launch = system_.runAndWait(file, arguments, elevated(versionCode_));
    if (launch == Launch::Refused) {
        refused_ = true;
        // Whatever this run would relaunch into would only ask again; the next tick says why
        // the program stopped (and a silent run ends there).
        closeAction_ = CloseAction::None;
    }
    return launch == Launch::Ran;
}

// The pause is skipped after 100, so a start at 30 with 10 ms steps asks for 70 pauses, 700 ms in
// all.
void Portwright::advanceProgress(int from, int stepMs) {
    for (int p = from; p <= 100; ++p) {
        window_.setProgress(p);
        if (p < 100)
            system_.delay(static_cast<unsigned>(stepMs));
    }
}

void Portwright::cleanUp(const std::wstring& previousDirectory, const std::wstring& folder) {
    // Windows does not delete a folder that is a process's current directory, so the program
    // leaves it first.
    system_.setCurrentDirectory(previousDirectory);
    system_.removeFolder(folder);
}

void Portwright::removeComponent() {
    if (registeredVersion().empty())
        return;
    const std::wstring previous = system_.currentDirectory();
    window_.setProgress(0);
    const std::wstring folder = unpackArchive();
    window_.setProgress(10);
    system_.setCurrentDirectory(folder);
    // At most five tries, each followed by a second's wait before the check. If the prompt was
    // already refused while unpacking, the loop is not entered and the user is not asked twice.
    for (int attempt = 0; attempt < 5 && !refused_; ++attempt) {
        run(registrationTool(versionCode_), L"/u /s SPort.dll");
        system_.delay(1000);
        if (!isInstalled())
            break;
    }
    advanceProgress(30, 10);
    cleanUp(previous, folder);
}

// One call does one half of an upgrade: it either removes what is registered or installs. In
// Reinstall, SilentReinstall and PreInstall mode the removal sets no close action, so the next
// tick calls this again and, with the registration gone, takes the other branch.
void Portwright::installComponent() {
    const Busy busy(*this);
    window_.setButtonsEnabled(false);
    if (!registeredVersion().empty()) {
        window_.showStatus(Status::RemovingOld);
        removeComponent();
        // After a refused prompt a relaunch would only ask again.
        if (!refused_ && mode_ == RunMode::Interactive)
            closeAction_ = CloseAction::RelaunchReinstall;
        else if (!refused_ && mode_ == RunMode::Install)
            closeAction_ = CloseAction::RelaunchSilentReinstall;
        // The new version comes with the relaunched program or with the next tick.
    } else {
        // Set before anything is run, because run() resets closeAction_ on a refusal; setting it
        // later would undo that. Interactive and Reinstall set nothing here, so their window can
        // stay open with the result.
        if (mode_ == RunMode::Install || mode_ == RunMode::SilentReinstall ||
            mode_ == RunMode::PreInstall)
            closeAction_ = mode_ == RunMode::SilentReinstall ? CloseAction::CloseOnly
                                                             : CloseAction::RelaunchPlain;
        window_.showStatus(Status::Installing);
        const std::wstring previous = system_.currentDirectory();
        window_.setProgress(0);
        const std::wstring folder = unpackArchive();
        window_.setProgress(10);
        system_.setCurrentDirectory(folder);
        window_.setProgress(40);
        if (!refused_)
            run(registrationTool(versionCode_), L"/s SPort.dll");
        advanceProgress(50, 20);
        // Gives a registration that does not show yet five more seconds; the outcome is left to
        // the next tick.
        if (!refused_ && !isInstalled())
            system_.delay(5000);
        cleanUp(previous, folder);
    }
    window_.showStatus(Status::PleaseWait);
    window_.startTimer();
}

void Portwright::removeClicked() {
    const Busy busy(*this);
    window_.setButtonsEnabled(false);
    window_.showStatus(Status::Removing);
    removeComponent();
    window_.showStatus(Status::PleaseWait);
    window_.startTimer();
}

// Decides what follows a round. A pending close action comes first, then another automatic round
// or giving up, and last the explanation for a refusal in interactive mode.
void Portwright::timerTick() {
    const Busy busy(*this);
    // Stopped before the work below, since delay() keeps the window working and a further tick
    // could otherwise arrive in the middle of this one.
    window_.stopTimer();
    const bool installed = isInstalled();
    if (!installed) {
        window_.showStatus(Status::NotInstalled);
        window_.setDefaultButton(1);
    } else {
        window_.showStatus(Status::Installed);
        window_.setDefaultButton(2);
        system_.delay(500);
    }
    // Replaces the RelaunchPlain chosen by installComponent: once the component is in place, an
    // Install run ends without a relaunch.
    if (installed && mode_ == RunMode::Install)
        closeAction_ = CloseAction::CloseOnly;
    if (closeAction_ != CloseAction::None)
        window_.close();
    else if (!installed && mode_ != RunMode::Interactive) {
        // A refused prompt counts as the last round: the user has answered.
        if (automaticRounds_ < kMaxAutomaticRounds && !refused_) {
            // Counted before the round starts. In Reinstall mode with a registration that keeps
            // failing, ticks one to four each start a round and the fifth gives up.
            ++automaticRounds_;
            installComponent();
        } else {
            giveUp();
        }
    } else if (!installed && refused_) {
        // Asked by hand: the window says why nothing changed, and the user may try again.
        window_.explain(GiveUp::ElevationRefused);
        // Without this reset the next install by hand would skip the registration tool, which runs
        // only while refused_ is false.
        refused_ = false;
    }
    window_.setButtonsEnabled(true);
}

void Portwright::giveUp() {
    // The sequence would repeat for ever: a registration that keeps failing, an older version
    // that cannot be removed, or a user who keeps refusing the administrator prompt. The
    // not-installed status stays, with the reason.
    window_.explain(refused_                      ? GiveUp::ElevationRefused
                    : registeredVersion().empty() ? GiveUp::RegistrationFails
                                                  : GiveUp::OldVersionStays);
    // A silent run ends whatever the result; the others stay for the user.
    if (mode_ == RunMode::SilentReinstall) {
        closeAction_ = CloseAction::CloseOnly;
        window_.close();
    }
}

} // namespace portwright
