// Test helper: finds portwright's window and looks at it or uses it as a user would. Every wait
// is bounded (30 s); exit code 20 when the window or its ready state never came.
//   pwpost ready                     the window is there with its buttons enabled
//   pwpost install | remove          presses a button
//   pwpost remove-then-close         presses Remove and at once asks the window to close
//   pwpost close                     the close box
//   pwpost key return | tab | escape the key, sent to the control that has the focus
//   pwpost focus-is ID               waits until the control ID has the focus; else the exit
//                                    code is the focused control's id - 100 (0: none)
//   pwpost inspect FILE              writes what the window shows, as key=value lines

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int kPanel = 100;
constexpr int kLabel = 101;
constexpr int kInstall = 103;
constexpr int kRemove = 104;
constexpr int kReason = 105;
constexpr int kNotFound = 20;

HWND findWindow() {
    for (int i = 0; i < 300; ++i) {
        if (HWND window = FindWindowW(L"T_FormSP", nullptr))
            return window;
        Sleep(100);
    }
    return nullptr;
}

// Buttons enabled: the first tick or the last action is over.
bool waitReady(HWND window) {
    for (int i = 0; i < 300; ++i) {
        if (!IsWindow(window))
            return false;
        if (IsWindowEnabled(GetDlgItem(window, kInstall)))
            return true;
        Sleep(100);
    }
    return false;
}

HWND focusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

void sendKey(HWND window, UINT key) {
    HWND target = focusOf(window);
    if (!target)
        target = window;
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
}

RECT screenRect(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    return r;
}

// One report line as UTF-8 with a bare newline, for line-based tools.
void line(FILE* f, const wchar_t* format, ...) {
    wchar_t text[512];
    va_list arguments;
    va_start(arguments, format);
    _vsnwprintf(text, 511, format, arguments);
    va_end(arguments);
    text[511] = L'\0';
    char bytes[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    if (n > 1)
        fwrite(bytes, 1, static_cast<size_t>(n - 1), f);
    fputc('\n', f);
}

bool inspect(HWND window, const wchar_t* path) {
    FILE* f = _wfopen(path, L"wb");
    if (!f)
        return false;
    RECT client{};
    GetClientRect(window, &client);
    line(f, L"client=%ldx%ld", client.right, client.bottom);

    const RECT outer = screenRect(window);
    const long width = outer.right - outer.left;
    const long height = outer.bottom - outer.top;
    const long screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const long screenHeight = GetSystemMetrics(SM_CYSCREEN);
    line(f, L"window=%ld,%ld %ldx%ld screen=%ldx%ld", outer.left, outer.top, width, height,
         screenWidth, screenHeight);
    line(f, L"window_centred=%ls",
         outer.left == (screenWidth - width) / 2 && outer.top == (screenHeight - height) / 2
             ? L"yes"
             : L"no");

    HWND label = GetDlgItem(window, kLabel);
    wchar_t text[256] = {};
    GetWindowTextW(label, text, 255);
    line(f, L"label=%ls", text);
    const RECT labelRect = screenRect(label);
    const RECT panelRect = screenRect(GetDlgItem(window, kPanel));
    const long labelWidth = labelRect.right - labelRect.left;
    const long labelHeight = labelRect.bottom - labelRect.top;
    const long panelWidth = panelRect.right - panelRect.left;
    line(f, L"label_at=%ld in_panel_of=%ld label_size=%ldx%ld", labelRect.left - panelRect.left,
         panelWidth, labelWidth, labelHeight);
    line(f, L"label_centred=%ls",
         labelRect.left - panelRect.left == (panelWidth - labelWidth) / 2 ? L"yes" : L"no");
    // The label is as large as its text; measured here with a 16-pixel font, it must match.
    HDC dc = GetDC(nullptr);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    line(f, L"extent16=%ldx%ld", extent.cx, extent.cy);
    line(f, L"label_font16=%ls",
         extent.cx == labelWidth && extent.cy == labelHeight ? L"yes" : L"no");

    // Why the automatic rounds stopped, shown in the window itself, inside the panel.
    HWND reason = GetDlgItem(window, kReason);
    wchar_t why[256] = {};
    GetWindowTextW(reason, why, 255);
    line(f, L"reason=%ls", why);
    const RECT reasonRect = screenRect(reason);
    line(f, L"reason_shown=%ls",
         reason && IsWindowVisible(reason) && reasonRect.left >= panelRect.left &&
                 reasonRect.right <= panelRect.right && reasonRect.top > labelRect.top
             ? L"yes"
             : L"no");

    const LRESULT defId = SendMessageW(window, DM_GETDEFID, 0, 0);
    line(f, L"default=%d", HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : 0);
    for (const int id : {kInstall, kRemove}) {
        const LONG style = GetWindowLongW(GetDlgItem(window, id), GWL_STYLE);
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            line(f, L"drawn_default=%d", id);
    }
    HWND focus = focusOf(window);
    line(f, L"focus=%d", focus ? GetDlgCtrlID(focus) : 0);
    fclose(f);
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring what = argc > 1 ? argv[1] : L"close";
    const std::wstring argument = argc > 2 ? argv[2] : L"";
    LocalFree(argv);
    HWND window = findWindow();
    if (!window)
        return kNotFound;
    if (what == L"close" || (what == L"key" && argument == L"escape")) {
        if (what == L"close")
            PostMessageW(window, WM_CLOSE, 0, 0);
        else
            sendKey(window, VK_ESCAPE);
        return 0;
    }
    if (!waitReady(window))
        return kNotFound;
    if (what == L"ready")
        return 0;
    if (what == L"install" || what == L"remove" || what == L"remove-then-close") {
        const int id = what == L"install" ? kInstall : kRemove;
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
        if (what == L"remove-then-close")
            PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (what == L"key") {
        sendKey(window, argument == L"tab" ? VK_TAB : VK_RETURN);
        return 0;
    }
    if (what == L"focus-is") {
        const int wanted = _wtoi(argument.c_str());
        int id = 0;
        for (int i = 0; i < 300; ++i) {
            HWND focus = focusOf(window);
            id = focus ? GetDlgCtrlID(focus) : 0;
            if (id == wanted)
                return 0;
            Sleep(100);
        }
        return id ? id - 100 : 0;
    }
    if (what == L"inspect")
        return inspect(window, argument.c_str()) ? 0 : kNotFound;
    return kNotFound;
}
