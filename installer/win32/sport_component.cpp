// A stand-in for the vendor's serial-port control: an in-process COM server that registers the
// program id "SPort.SPortAx" with a version and can be instantiated. It does nothing else; it
// lets portwright be built and tested where the vendor's package cannot be had.

#include "OwnRegistryView.h"

#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <string>

#ifndef SPORT_VERSION
// Used only when the build has not defined SPORT_VERSION. A value given by the build must be a
// wide string literal too, because DllRegisterServer passes it on as a std::wstring.
#define SPORT_VERSION L"3.0"
#endif

namespace {

// {8F2E6B1A-4C3D-4E5F-9A0B-1C2D3E4F5A6B}
constexpr CLSID kClsid = {
    0x8f2e6b1a, 0x4c3d, 0x4e5f, {0x9a, 0x0b, 0x1c, 0x2d, 0x3e, 0x4f, 0x5a, 0x6b}};
// The same id as kClsid in text form, for registry keys. Change both together: COM finds the DLL
// through this text, but DllGetClassObject compares against the binary form.
constexpr const wchar_t* kClsidText = L"{8F2E6B1A-4C3D-4E5F-9A0B-1C2D3E4F5A6B}";
constexpr const wchar_t* kVersionedProgId = L"SPort.SPortAx.1";

// Set on process attach. DllRegisterServer needs it to get this DLL's path; with a null handle
// GetModuleFileNameW would give the path of the host executable.
HMODULE g_module = nullptr;
// Live Control objects, counted by their constructor and destructor and read by DllCanUnloadNow.
std::atomic<long> g_objects{0};

class Control final : public IUnknown {
public:
    Control() { ++g_objects; }
    ~Control() { --g_objects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the member no longer exists after delete this.
        const long left = --references_;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

private:
    // Starts at 1, a reference that belongs to whoever created the object.
    std::atomic<long> references_{1};
};

// Its one instance is a static object that is never deleted, so the reference counts are fixed
// numbers and QueryInterface adds no reference.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Control* control = new Control();
        // The count goes from 1 to 2 when the interface is found, and Release leaves 1 for the
        // caller. When it is not found, Release takes 1 to 0 and deletes the object, and out is
        // null.
        const HRESULT result = control->QueryInterface(iid, out);
        control->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

// A control registers in the view of its own bitness, where processes that can load it look.
REGSAM ownView() {
    return portwright::registryViewAccess(portwright::ownRegistryView());
}

// Writes the unnamed default value of a key, creating the key if it does not exist yet.
bool setDefault(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | ownView(), nullptr, &handle,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating null: "3.0" takes (3 + 1) * 2 = 8.
    const LONG r =
        RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return r == ERROR_SUCCESS;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        g_module = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualCLSID(clsid, kClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return g_objects == 0 ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(g_module, path, MAX_PATH);
    const std::wstring classes = L"SOFTWARE\\Classes\\";
    const std::wstring clsidKey = classes + L"CLSID\\" + kClsidText;
    // The chain stops at the first failed write and leaves the earlier keys in place. A lookup
    // goes from the program id to the CLSID, and from there to the path under InprocServer32.
    const bool ok =
        setDefault(HKEY_LOCAL_MACHINE, classes + L"SPort.SPortAx", L"SPort SPortAx Control") &&
        setDefault(HKEY_LOCAL_MACHINE, classes + L"SPort.SPortAx\\CLSID", kClsidText) &&
        setDefault(HKEY_LOCAL_MACHINE, classes + L"SPort.SPortAx\\CurVer", kVersionedProgId) &&
        setDefault(HKEY_LOCAL_MACHINE, classes + kVersionedProgId + L"\\CLSID", kClsidText) &&
        setDefault(HKEY_LOCAL_MACHINE, clsidKey, L"SPort SPortAx Control") &&
        setDefault(HKEY_LOCAL_MACHINE, clsidKey + L"\\InprocServer32", path) &&
        setDefault(HKEY_LOCAL_MACHINE, clsidKey + L"\\ProgID", kVersionedProgId) &&
        setDefault(HKEY_LOCAL_MACHINE, clsidKey + L"\\Version", SPORT_VERSION);
    return ok ? S_OK : E_ACCESSDENIED;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer() {
    HKEY classes = nullptr;
    // The view must be the one setDefault wrote to, or the keys would not be found.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes", 0,
                      KEY_READ | KEY_WRITE | DELETE | ownView(), &classes) != ERROR_SUCCESS)
        return S_OK; // nothing registered
    // Each call removes a key with its subkeys. The results are not checked, so a key that is
    // already absent does not keep the others from being removed.
    RegDeleteTreeW(classes, L"SPort.SPortAx");
    RegDeleteTreeW(classes, kVersionedProgId);
    RegDeleteTreeW(classes, (std::wstring(L"CLSID\\") + kClsidText).c_str());
    RegCloseKey(classes);
    return S_OK;
}
