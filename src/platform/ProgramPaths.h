#pragma once

#include <QString>

namespace zalvo {

// Where the program keeps the files that live "next to the program": the program's own folder
// when it is writable, otherwise the user's configuration folder.
class ProgramPaths {
public:
    static QString programFolder();
    static QString programBaseName();
    static QString dataFolder();
    static QString fileBesideProgram(const QString& name) { return dataFolder() + u'/' + name; }
    // The configuration override files, most specific last: the system-wide file, the file
    // beside the program, the user's file.
    static QStringList configurationOverrides();
    // The same without the user's file. What decides whom the program trusts comes only from
    // these, and only when they pass `trustworthyFile`.
    static QStringList trustedConfigurationOverrides();
    // The system-wide configuration folder, "/etc/zalvo3", wherever the program is: a folder
    // found relative to the program could be one that anybody can create.
    static QString systemConfigurationFolder();
    // A file no other user can have written: a regular file owned by root or by the user
    // running the program and writable by nobody else, in a folder of which the same holds
    // (or one whose sticky bit keeps others from replacing the file).
    static bool trustworthyFile(const QString& path);
    // The program `program` is updated by the system, not by itself: its folder is one this
    // user cannot write, or a package of the system's package manager (whose file lists are in
    // `packageLists`) holds it.
    static bool managedBySystem(const QString& program,
                                const QString& packageLists = QStringLiteral("/var/lib/dpkg/info"));
};

} // namespace zalvo
