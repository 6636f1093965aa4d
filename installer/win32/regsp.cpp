// regsp: installs and registers ("/s FILE") or unregisters and removes ("/u /s FILE") an
// in-process COM server, without a window. The package unpacks into a temporary folder that is
// deleted afterwards, so the control is copied to the system folder first and registered from
// there. Exit code 0 on success.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

using Entry = HRESULT(STDAPICALLTYPE*)();

bool call(const std::wstring& file, const char* name) {
    HMODULE module = LoadLibraryW(file.c_str());
    if (!module)
        return false;
    const auto entry =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    const bool ok = entry && SUCCEEDED(entry());
    FreeLibrary(module);
    return ok;
}

// The system folder as this process sees it: for the 32-bit tool on 64-bit Windows that is the
// 32-bit system folder, where a 32-bit control belongs.
std::wstring installedPath(const wchar_t* file) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::wstring name = file;
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    return std::wstring(system, n) + L"\\" + name;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool unregister = false;
    const wchar_t* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/u") == 0)
            unregister = true;
        else if (_wcsicmp(argv[i], L"/s") != 0)
            file = argv[i];
    }
    int exitCode = 2;
    if (file) {
        const std::wstring target = installedPath(file);
        if (unregister) {
            const std::wstring from =
                GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ? target : file;
            exitCode = call(from, "DllUnregisterServer") ? 0 : 1;
            DeleteFileW(target.c_str());
        } else {
            exitCode =
                CopyFileW(file, target.c_str(), FALSE) && call(target, "DllRegisterServer") ? 0 : 1;
        }
    }
    LocalFree(argv);
    return exitCode;
}
