#pragma once

// Which registry view holds the component's keys. An in-process control is loaded only by a
// process of its own bitness, and Windows keeps the registrations of 32-bit and 64-bit servers
// in separate views; so the keys that say whether the control is usable are the ones in the
// view of our own bitness. Naming that view explicitly keeps the reads right whatever the
// default redirection of the running process would be.
//
// Windows-free, so that the front end, the stand-in control and the tests share one rule.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace portwright {

enum class RegistryView { Only, Bits32, Bits64 };

// process64: this process is a 64-bit one; wow64: a 32-bit process on 64-bit Windows.
constexpr RegistryView componentRegistryView(bool process64, bool wow64) {
    if (process64)
        return RegistryView::Bits64;
    // A 32-bit Windows has one view, and its older releases refuse the view flags.
    return wow64 ? RegistryView::Bits32 : RegistryView::Only;
}

// The same for this process: `pointerBytes` its pointer size, `wow64` what IsWow64Process
// answered, or nothing when the function is missing (before Windows XP SP2) or failed.
constexpr RegistryView ownRegistryViewFor(std::size_t pointerBytes, std::optional<bool> wow64) {
    return componentRegistryView(pointerBytes == 8, wow64.value_or(false));
}

// How the program names a view in its log.
constexpr const wchar_t* registryViewName(RegistryView view) {
    switch (view) {
    case RegistryView::Bits32:
        return L"32";
    case RegistryView::Bits64:
        return L"64";
    case RegistryView::Only:
        break;
    }
    return L"only";
}

// The access bits that select the view (KEY_WOW64_32KEY, KEY_WOW64_64KEY), or none.
inline constexpr std::uint32_t kKeyWow64Key32 = 0x0200;
inline constexpr std::uint32_t kKeyWow64Key64 = 0x0100;
constexpr std::uint32_t registryViewAccess(RegistryView view) {
    switch (view) {
    case RegistryView::Bits32:
        return kKeyWow64Key32;
    case RegistryView::Bits64:
        return kKeyWow64Key64;
    case RegistryView::Only:
        break;
    }
    return 0;
}

} // namespace portwright
