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
    // The configuration override files, most specific last.
    static QStringList configurationOverrides();
};

} // namespace zalvo
