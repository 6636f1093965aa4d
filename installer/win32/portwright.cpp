// portwright's Win32 front end: the window T_FormSP, the system calls behind the core's System,
// and the message loop. Built twice from this file: Hungarian (PORTWRIGHT_HUNGARIAN) and English.

#include "OwnRegistryView.h"

#include <PortwrightCore.h>

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace portwright;

namespace {

#ifdef PORTWRIGHT_HUNGARIAN
constexpr Language kLanguage = Language::Hungarian;
#else
constexpr Language kLanguage = Language::English;
#endif

// The panel takes 4 to 304, the buttons 314 to 418, which leaves 8 pixels at the right edge. The
// controls are placed from kPanelWidth, so a wider panel needs a wider client area too.
constexpr int kClientWidth = 426;
constexpr int kClientHeight = 88;
constexpr int kPanelWidth = 300;
constexpr UINT_PTR kTimerId = 1;
// Begins well above IDOK (1) and IDCANCEL (2), which the dialog manager sends through the same
// WM_COMMAND.
enum ControlId { kPanel = 100, kLabel, kProgress, kInstall, kRemove, kReason };

// Also the owner window for the programs started and for the folder deletion.
HWND g_window = nullptr;
// Set when a nested message loop meets WM_QUIT, so that the waits in runAndWait and delay end
// early.
bool g_ending = false;

// The window is a dialog for the keyboard: Enter presses the default button, Tab moves
// between the buttons, Esc closes.
void dispatch(MSG& msg) {
    // IsDialogMessageW has already dispatched a message it accepts, so going on would deliver it
    // twice.
    if (g_window && IsDialogMessageW(g_window, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

// Keeps the window alive during the waits: the program is single-threaded.
void pumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_ending = true;
            // The message has been taken out of the queue here, inside a wait. Unless it is posted
            // again, the main loop never sees it and the program stays on without a window.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        dispatch(msg);
    }
}

// The first call only counts the bytes, the second writes them; one wide character may need
// several. An empty text gives 0, an empty result and no second call.
std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                            nullptr, nullptr);
    return bytes;
}

// Tests read what the window says from this file (PORTWRIGHT_LOG), not from screenshots: UTF-8
// lines ending in a bare newline, for line-based tools.
void logLine(const std::wstring& line) {
    // Without the variable, or with an empty one, nothing is logged.
    const wchar_t* path = _wgetenv(L"PORTWRIGHT_LOG");
    if (!path || !*path)
        return;
    // Binary mode keeps the newline bare, and appending keeps earlier lines. The file is closed
    // after each line, so a reader sees it at once and a relaunched program can write on.
    if (FILE* f = _wfopen(path, L"ab")) {
        const std::string bytes = utf8(line + L"\n");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

std::wstring ownPath() {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

class Win32System final : public System {
public:
    // Tries the control itself instead of trusting its keys: finds the class, creates an object in
    // this process and releases it. COM must be initialized on this thread, which wWinMain does
    // first.
    bool controlCreatable() override {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(kProgId, &clsid)))
            return false;
        IUnknown* control = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&control))) ||
            !control)
            return false;
        // The object goes first, since a library with a live object is not unused. The zero delay
        // in the next call asks for unloading at once instead of after COM's usual wait.
        control->Release();
        // Lets the control's file go again, so that unregistering can remove it.
        CoFreeUnusedLibrariesEx(0, 0);
        return true;
    }
    std::wstring registryDefault(Root root, const std::wstring& key, RegistryView view) override {
        HKEY handle = nullptr;
        // For the view Only the added bits are 0, so plain KEY_READ is used.
        if (RegOpenKeyExW(root == Root::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CLASSES_ROOT,
                          key.c_str(), 0, KEY_READ | registryViewAccess(view),
                          &handle) != ERROR_SUCCESS)
            return {};
        wchar_t value[512] = {};
        // One character of the zeroed buffer is held back, because a registry string may be stored
        // without its ending zero. That leaves 1022 bytes, 511 characters; a longer value makes
        // the query fail and gives an empty string.
        DWORD size = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = RegQueryValueExW(handle, nullptr, nullptr, &type,
                                             reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(handle);
        // A REG_EXPAND_SZ value is returned as stored, with its variables not expanded.
        if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return {};
        return std::wstring(value);
    }
    std::wstring temporaryFolder() override {
        wchar_t buffer[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        return std::wstring(buffer, n);
    }
    bool folderExists(const std::wstring& path) override {
        const DWORD a = GetFileAttributesW(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would take a
        // missing path for a folder.
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool fileExists(const std::wstring& path) override {
        // Any existing name counts, a folder's too.
        return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    bool createFolder(const std::wstring& path) override {
        // Fails when the folder exists already, so true means that this call made it.
        return CreateDirectoryW(path.c_str(), nullptr) != 0;
    }
    std::wstring currentDirectory() override {
        wchar_t buffer[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
        return std::wstring(buffer, n);
    }
    void setCurrentDirectory(const std::wstring& path) override {
        SetCurrentDirectoryW(path.c_str());
    }
    bool writeArchive(const std::wstring& path) override {
        // The archive travels as a resource in the program's own file. The loaded data belongs to
        // the module, so no path here has to free it.
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));
        if (!resource)
            return false;
        HGLOBAL loaded = LoadResource(nullptr, resource);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        const DWORD size = SizeofResource(nullptr, resource);
        if (!data)
            return false;
        // CREATE_NEW never overwrites an existing file.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        // A short write, as on a full disk, counts as a failure.
        const bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
        // Closed before returning: while it is open for writing without sharing, the archive could
        // not be started.
        CloseHandle(file);
        return ok;
    }
    Launch runAndWait(const std::wstring& file, const std::wstring& arguments,
                      bool elevate) override {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // Asks for the process handle, without which there would be nothing to wait for.
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = g_window;
        info.lpVerb = shellVerb(elevate);
        logLine(std::wstring(L"run ") + info.lpVerb + L" " + file + L" " + arguments);
        info.lpFile = file.c_str();
        info.lpParameters = arguments.c_str();
        info.nShow = SW_HIDE;
        // The last error is read at once, because the file calls in logLine could change it.
        // Except for a refusal, a start without a process handle is reported as NotStarted.
        if (!ShellExecuteExW(&info) || !info.hProcess) {
            // The user said no to the administrator prompt.
            if (GetLastError() == ERROR_CANCELLED) {
                logLine(L"refused " + file);
                return Launch::Refused;
            }
            return Launch::NotStarted;
        }
        // Wakes for the end of the process or for a new message. Timer ticks, clicks and close
        // requests therefore reach the core while its own call is still waiting here. After
        // WM_QUIT the wait ends although the started program may still be running.
        while (!g_ending) {
            const DWORD r =
                MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, INFINITE, QS_ALLINPUT);
            if (r == WAIT_OBJECT_0)
                break;
            pumpMessages();
        }
        CloseHandle(info.hProcess);
        // The exit code is not read, so Ran says nothing about whether the registration worked.
        return Launch::Ran;
    }
    void removeFolder(const std::wstring& path) override {
        std::wstring from = path;
        from.push_back(L'\0'); // the list ends with an empty name
        SHFILEOPSTRUCTW op{};
        op.hwnd = g_window;
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        // The deletion shows no question, progress or error window.
        op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_ALLOWUNDO;
        SHFileOperationW(&op);
    }
    void delay(unsigned milliseconds) override {
        LARGE_INTEGER frequency;
        LARGE_INTEGER start;
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
        // Multiplied before dividing, since 20 / 1000 would be 0 in whole numbers. At 10,000,000
        // counts a second, 20 ms are 200,000 counts.
        const LONGLONG ticks = frequency.QuadPart * milliseconds / 1000;
        // 500 ms are slept in slices of 50, with messages handled in between. For 20 ms the slice
        // is 0 and the loop polls without sleeping, as Sleep is too coarse for such short steps.
        const unsigned slice = delaySlice(milliseconds);
        // Messages are handled at least once, even for a wait of 0.
        do {
            pumpMessages();
            if (slice)
                Sleep(slice);
            QueryPerformanceCounter(&now);
        } while (!g_ending && now.QuadPart - start.QuadPart < ticks);
    }
    // Seeded in wWinMain; n must not be 0.
    unsigned random(unsigned n) override { return static_cast<unsigned>(std::rand()) % n; }
};

int queryVersionCode() {
    // The manifest names Windows 10 and 11, so they report their own version (10.0), which the
    // table treats like 6.
    OSVERSIONINFOEXW info{};
    // Windows refuses the call unless the size is filled in.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
#pragma GCC diagnostic pop
    WindowsVersion v;
    v.queried = ok != 0;
    v.ntFamily = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    v.major = info.dwMajorVersion;
    v.minor = info.dwMinorVersion;
    v.servicePack = info.szCSDVersion;
    // A platform that is neither NT nor the Windows 95 family counts as not queried, which the
    // table answers with 0. The zeroed structure of a failed call ends up here too.
    if (!v.ntFamily && info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        v.queried = false;
    return windowsVersionCode(v);
}

class Win32Window final : public Window {
public:
    // Must run before any other method, as they all use the handles stored here. The controls are
    // children of the window and are destroyed with it.
    void create(HWND window, HFONT font) {
        window_ = window;
        const Texts& t = texts(kLanguage);
        panel_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 4, 4,
                                 kPanelWidth, 80, window, reinterpret_cast<HMENU>(kPanel), nullptr,
                                 nullptr);
        label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 14, 100,
                                 20, window, reinterpret_cast<HMENU>(kLabel), nullptr, nullptr);
        // Why the automatic rounds stopped, between the status and the progress bar; empty
        // until then.
        reason_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 8, 35,
                                  kPanelWidth - 8, 14, window, reinterpret_cast<HMENU>(kReason),
                                  nullptr, nullptr);
        // The line is only 14 pixels high, too low for the 16-pixel font the other controls get. A
        // stock font needs no deleting.
        SendMessageW(reason_, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        progress_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 12, 50,
                                    kPanelWidth - 16, 18, window,
                                    reinterpret_cast<HMENU>(kProgress), nullptr, nullptr);
        // With this range setProgress can pass the percentage on unchanged.
        SendMessageW(progress_, PBM_SETRANGE32, 0, 100);
        // Both buttons are created disabled and wait for setButtonsEnabled.
        install_ = CreateWindowExW(0, L"BUTTON", t.install,
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED,
                                   kPanelWidth + 14, 10, 104, 28, window,
                                   reinterpret_cast<HMENU>(kInstall), nullptr, nullptr);
        remove_ = CreateWindowExW(0, L"BUTTON", t.remove,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED,
                                  kPanelWidth + 14, 50, 104, 28, window,
                                  reinterpret_cast<HMENU>(kRemove), nullptr, nullptr);
        for (HWND c : {label_, install_, remove_})
            SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }

    void showStatus(Status s) override {
        const wchar_t* text = texts(kLanguage).status(s);
        SetWindowTextW(label_, text);
        // The label as wide as its text, centred in its panel.
        HDC dc = GetDC(label_);
        // Measured with the font the label really draws with.
        HGDIOBJ labelFont = reinterpret_cast<HGDIOBJ>(SendMessageW(label_, WM_GETFONT, 0, 0));
        // A control answers null when it draws with the system font. The old font is selected back
        // before the device context is released.
        HGDIOBJ old = SelectObject(dc, labelFont ? labelFont : GetStockObject(SYSTEM_FONT));
        SIZE size{};
        GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
        SelectObject(dc, old);
        ReleaseDC(label_, dc);
        // The panel begins at 4, so a text 100 pixels wide starts at 4 + (300 - 100) / 2 = 104 and
        // ends at 204, with 100 pixels free on either side.
        MoveWindow(label_, 4 + (kPanelWidth - size.cx) / 2, 14, size.cx, size.cy, TRUE);
        logLine(std::wstring(L"status ") + text);
    }
    void setProgress(int percent) override { SendMessageW(progress_, PBM_SETPOS, percent, 0); }
    void setButtonsEnabled(bool enabled) override {
        EnableWindow(install_, enabled);
        EnableWindow(remove_, enabled);
        // Only after enabling, since a disabled button cannot take the focus.
        if (enabled)
            focusDefault();
    }
    void setDefaultButton(int button) override {
        // Goes through the window, the way the dialog manager also uses: windowProc passes it to
        // storeDefault once g_view is set.
        SendMessageW(window_, DM_SETDEFID, button == 1 ? kInstall : kRemove, 0);
    }
    // DM_SETDEFID and DM_GETDEFID: this window class is not the system's dialog class, so it
    // keeps the default button itself for the dialog manager to find.
    void storeDefault(int id) {
        defaultId_ = id;
        // Both buttons are restyled each time, so that the former default loses its heavy frame.
        SendMessageW(install_, BM_SETSTYLE, id == kInstall ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                     TRUE);
        SendMessageW(remove_, BM_SETSTYLE, id == kRemove ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
    int defaultId() const { return defaultId_; }
    // After an action the buttons come back with the focus on the default one, so that Enter
    // and Tab work without a click first.
    void focusDefault() {
        // If the user has moved to a control that is still enabled, the focus stays there.
        HWND focus = GetFocus();
        if (focus && focus != window_ && IsChild(window_, focus) && IsWindowEnabled(focus))
            return;
        HWND button = GetDlgItem(window_, defaultId_);
        if (button && IsWindowEnabled(button))
            SetFocus(button);
    }
    // A second start with the same id replaces the running timer instead of adding one.
    void startTimer() override { SetTimer(window_, kTimerId, 100, nullptr); }
    void stopTimer() override { KillTimer(window_, kTimerId); }
    // Posted and not sent, so the core's method that asks for it can go on first. The message then
    // passes through closeRequested like a click on the close box.
    void close() override { PostMessageW(window_, WM_CLOSE, 0, 0); }
    void explain(GiveUp reason) override {
        const wchar_t* text = texts(kLanguage).giveUp(reason);
        SetWindowTextW(reason_, text);
        logLine(std::wstring(L"stopped ") + text);
    }

private:
    // Gives DM_GETDEFID an answer before the core has chosen a default.
    int defaultId_ = kInstall;
    HWND window_ = nullptr;
    HWND panel_ = nullptr;
    HWND label_ = nullptr;
    HWND progress_ = nullptr;
    HWND reason_ = nullptr;
    HWND install_ = nullptr;
    HWND remove_ = nullptr;
};

// Both point to locals of wWinMain and are null until the core is built. Messages arrive as early
// as CreateWindowExW, so windowProc checks them before each use.
Win32Window* g_view = nullptr;
Portwright* g_core = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // A tick can run a whole installation, and its waits dispatch messages, so this procedure can
    // be entered again before the call returns.
    case WM_TIMER:
        if (wParam == kTimerId && g_core)
            g_core->timerTick();
        return 0;
    case DM_SETDEFID:
        if (g_view)
            g_view->storeDefault(static_cast<int>(wParam));
        return TRUE;
    case DM_GETDEFID:
        // DC_HASDEFID in the high word says that the low word holds an id; a plain 0 means there
        // is no default button.
        return g_view ? MAKELRESULT(g_view->defaultId(), DC_HASDEFID) : 0;
    case WM_ACTIVATE: {
        // The window itself takes the focus first, so that Esc works while the buttons are off.
        const LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        if (LOWORD(wParam) != WA_INACTIVE && g_view)
            g_view->focusDefault();
        return result;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kInstall:
            if (g_core)
                g_core->installComponent();
            break;
        case kRemove:
            if (g_core)
                g_core->removeClicked();
            break;
        case IDCANCEL: // Esc: as the close box
            PostMessageW(window, WM_CLOSE, 0, 0);
            break;
        default: // IDOK with the default button disabled: nothing to press
            break;
        }
        return 0;
    case WM_CLOSE: {
        // The request is not lost: the core calls close() when its step is done, and that posts
        // WM_CLOSE again.
        if (g_core && !g_core->closeRequested()) {
            logLine(L"close waits for the running step");
            return 0;
        }
        // FormClose: carry out the close action.
        const CloseAction action = g_core ? g_core->closeAction() : CloseAction::None;
        logLine(L"close");
        // The new program is started before this window is destroyed. A null argument starts it
        // without parameters.
        if (closeRelaunches(action)) {
            const wchar_t* argument = relaunchArgument(action);
            const std::wstring self = ownPath();
            ShellExecuteW(nullptr, L"open", self.c_str(), argument, nullptr, SW_SHOWNORMAL);
            logLine(std::wstring(L"relaunch ") + (argument ? argument : L""));
        }
        DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY:
        // Ends the main loop, and through g_ending any wait that is still running.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    CoInitialize(nullptr);
    // Registers the progress bar's class, without which its creation in Win32Window::create would
    // fail.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // The process id is mixed in because a relaunched program can start within the same second and
    // would otherwise draw the same folder names.
    std::srand(static_cast<unsigned>(std::time(nullptr)) ^ GetCurrentProcessId());

    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Entry 0 is the program itself; arguments after the first are ignored.
    const RunMode mode = runModeFromArgument(argc > 1 ? argv[1] : nullptr);
    const int versionCode = queryVersionCode();

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // A class brush made from a system colour is its index plus 1, so that colour 0 is not taken
    // for "no brush".
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"T_FormSP";
    RegisterClassW(&wc);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    RECT r{0, 0, kClientWidth, kClientHeight};
    // Grows the rectangle from the client area to the whole window. Left and top become negative,
    // so the size is taken from the differences.
    AdjustWindowRect(&r, style, FALSE);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    g_window = CreateWindowExW(
        0, L"T_FormSP", texts(kLanguage).caption, style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, instance, nullptr);
    SetWindowTextW(g_window, texts(kLanguage).caption);
    // A negative height means the height of the characters, here 16 pixels, without the extra
    // leading.
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    // The view and the system are declared before the core, which works through both, so they are
    // also destroyed after it.
    Win32Window view;
    view.create(g_window, font);
    Win32System system;
    const RegistryView registryView = ownRegistryView();
    // The tests under Wine check the view the program reads the component's keys in.
    logLine(std::wstring(L"view ") + registryViewName(registryView));
    Portwright core(system, view, mode, versionCode, registryView);
    // Set only when the core is complete; from here on messages reach it.
    g_view = &view;
    g_core = &core;
    // Shown until the first tick, 100 ms after the timer starts, lets the core look at the system.
    view.showStatus(Status::PleaseWait);
    view.startTimer();
    ShowWindow(g_window, show);

    MSG msg;
    // WM_QUIT gives 0 and an error gives -1; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        dispatch(msg);
    g_core = nullptr;
    // Only now, since the controls that drew with it were destroyed with the window.
    DeleteObject(font);
    LocalFree(argv);
    CoUninitialize();
    return 0;
}
