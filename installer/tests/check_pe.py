#!/usr/bin/env python3
"""The shipped portwright files are 32-bit Windows programs: PE32 (optional header magic 0x10b)
for the i386 machine (0x14c), GUI programs or a DLL, and the stand-in control exports its
entry points under the plain names the registration tools look up. The two portwright builds
carry an application manifest (resource type 24, id 1) that runs them as the invoking user and
declares the Windows releases they support, Vista to 11.

    check_pe.py BUILD_DIR
"""
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

FILES = ["portwright_hu.exe", "portwright_en.exe", "regsp.exe", "sport_package.exe", "SPort.dll"]
DLL_EXPORTS = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"}
MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
IMAGE_FILE_DLL = 0x2000
SUBSYSTEM_WINDOWS_GUI = 2
RT_MANIFEST = 24
MANIFESTED = {"portwright_hu.exe", "portwright_en.exe"}
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}


class NotPe(Exception):
    pass


def headers(data):
    if data[:2] != b"MZ":
        raise NotPe("no MZ header")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotPe("no PE signature")
    machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from(
        "<HHIIIHH", data, pe + 4)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    return machine, sections, optional, optional_size, characteristics, magic


def rva_to_offset(data, optional, optional_size, sections, rva):
    table = optional + optional_size
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
            "<IIII", data, table + 40 * i + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            return rva - virtual_address + raw_pointer
    raise NotPe("address outside the sections")


def export_names(data, optional, optional_size, sections):
    # PE32: the data directories start 96 bytes into the optional header; export is the first.
    export_rva, export_size = struct.unpack_from("<II", data, optional + 96)
    if not export_size:
        return set()
    directory = rva_to_offset(data, optional, optional_size, sections, export_rva)
    # NumberOfNames at 24, AddressOfNames at 32.
    (count,) = struct.unpack_from("<I", data, directory + 24)
    (names_rva,) = struct.unpack_from("<I", data, directory + 32)
    names = set()
    table = rva_to_offset(data, optional, optional_size, sections, names_rva)
    for i in range(count):
        (name_rva,) = struct.unpack_from("<I", data, table + 4 * i)
        start = rva_to_offset(data, optional, optional_size, sections, name_rva)
        names.add(data[start:data.index(b"\0", start)].decode("ascii"))
    return names


def resource(data, optional, optional_size, sections, kind, ident):
    """The bytes of resource `kind`/`ident` (first language), or None."""
    # PE32: the resource directory is the third data directory.
    rva, size = struct.unpack_from("<II", data, optional + 96 + 8 * 2)
    if not size:
        return None
    root = rva_to_offset(data, optional, optional_size, sections, rva)

    def entries(table):
        named, numbered = struct.unpack_from("<HH", data, table + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, table + 16 + 8 * i)
            yield name, target

    def find(table, wanted):
        for name, target in entries(table):
            if not name & 0x80000000 and name == wanted:
                return target
        return None

    level = find(root, kind)
    if level is None or not level & 0x80000000:
        return None
    level = find(root + (level & 0x7FFFFFFF), ident)
    if level is None or not level & 0x80000000:
        return None
    languages = list(entries(root + (level & 0x7FFFFFFF)))
    if not languages or languages[0][1] & 0x80000000:
        return None
    entry = root + languages[0][1]
    data_rva, data_size = struct.unpack_from("<II", data, entry)
    start = rva_to_offset(data, optional, optional_size, sections, data_rva)
    return data[start:start + data_size]


def manifest_problems(text):
    try:
        document = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return ["manifest does not parse: %s" % error]
    problems = []
    levels = [e.get("level") for e in document.iter()
              if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append("manifest execution level %s, not asInvoker" % levels)
    declared = {e.get("Id", "").lower() for e in document.iter() if e.tag.endswith("}supportedOS")}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in declared]
    if missing:
        problems.append("manifest does not declare Windows " + ", ".join(missing))
    return problems


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    machine, sections, optional, optional_size, characteristics, magic = headers(data)
    problems = []
    if machine != MACHINE_I386:
        problems.append("machine 0x%x, not i386" % machine)
    if magic != PE32_MAGIC:
        problems.append("optional header 0x%x, not PE32" % magic)
        return problems
    is_dll = path.lower().endswith(".dll")
    if bool(characteristics & IMAGE_FILE_DLL) != is_dll:
        problems.append("DLL flag does not match the file")
    (subsystem,) = struct.unpack_from("<H", data, optional + 68)
    if not is_dll and subsystem != SUBSYSTEM_WINDOWS_GUI:
        problems.append("subsystem %d, not a GUI program" % subsystem)
    if is_dll:
        missing = DLL_EXPORTS - export_names(data, optional, optional_size, sections)
        if missing:
            problems.append("exports lack " + ", ".join(sorted(missing)))
    if os.path.basename(path) in MANIFESTED:
        manifest = resource(data, optional, optional_size, sections, RT_MANIFEST, 1)
        if manifest is None:
            problems.append("no application manifest")
        else:
            problems.extend(manifest_problems(manifest))
    return problems


def main():
    build = sys.argv[1]
    failures = 0
    for name in FILES:
        path = os.path.join(build, name)
        try:
            problems = check(path) if os.path.exists(path) else ["missing"]
        except (NotPe, struct.error, ValueError) as error:
            problems = [str(error)]
        if problems:
            print("FAIL  %s: %s" % (name, "; ".join(problems)))
        else:
            extra = ", manifest" if name in MANIFESTED else ""
            print("ok    %s: PE32 i386%s" % (name, extra))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
