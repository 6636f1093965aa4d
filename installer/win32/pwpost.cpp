// Test helper: waits for portwright's window and presses one of its buttons ("install",
// "remove") or closes it ("close"), as a user would. Exit code 0 when the window was found.

#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* what = argc > 1 ? argv[1] : L"close";
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = FindWindowW(L"T_FormSP", nullptr);
        if (!window)
            Sleep(100);
    }
    if (window) {
        if (std::wcscmp(what, L"install") == 0)
            PostMessageW(window, WM_COMMAND, 103, 0);
        else if (std::wcscmp(what, L"remove") == 0)
            PostMessageW(window, WM_COMMAND, 104, 0);
        else
            PostMessageW(window, WM_CLOSE, 0, 0);
    }
    LocalFree(argv);
    return window ? 0 : 1;
}
