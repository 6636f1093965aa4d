#pragma once

// The registry view of this process's own bitness, named explicitly (see RegistryView.h): the
// shipped program and its component are 32-bit, so on 64-bit Windows their keys are in the
// 32-bit view; the 64-bit test build and its stand-in use the 64-bit view.

#include <RegistryView.h>

#include <windows.h>

namespace portwright {

inline RegistryView ownRegistryView() {
    std::optional<bool> wow64;
    // Missing before Windows XP SP2, where no 64-bit Windows exists to run under.
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        const auto isWow64 = reinterpret_cast<IsWow64ProcessFunction>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
        BOOL answer = FALSE;
        if (isWow64 && isWow64(GetCurrentProcess(), &answer))
            wow64 = answer != FALSE;
    }
    return ownRegistryViewFor(sizeof(void*), wow64);
}

// Where the shipped 32-bit program is built, its decision is checked too: the 32-bit view under
// WOW64, and the one view (no flag, which old releases refuse) on a 32-bit Windows.
static_assert(sizeof(void*) != 4 ||
              (ownRegistryViewFor(sizeof(void*), true) == RegistryView::Bits32 &&
               ownRegistryViewFor(sizeof(void*), false) == RegistryView::Only &&
               ownRegistryViewFor(sizeof(void*), std::nullopt) == RegistryView::Only));

static_assert(kKeyWow64Key32 == KEY_WOW64_32KEY && kKeyWow64Key64 == KEY_WOW64_64KEY);

} // namespace portwright
