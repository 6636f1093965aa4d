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
    // The configuration override files, most specific last: the installed system-wide file,
    // the file beside the program, the user's file.
    static QStringList configurationOverrides();
    // The same without the user's file: the files the user cannot write when the program is
    // installed for everybody. What decides whom the program trusts comes only from these.
    static QStringList trustedConfigurationOverrides();
    // Where an installation keeps its system-wide configuration, for a program in
    // `programFolder`: "<prefix>/etc/zalvo3" for a program in "<prefix>/bin", and "/etc/zalvo3"
    // for the system prefix /usr (the rule of GNUInstallDirs the install rules follow).
    static QString systemConfigurationFolder(const QString& programFolder);
};

} // namespace zalvo
