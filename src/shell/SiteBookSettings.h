#pragma once

#include "IniFile.h"

#include <QString>

namespace zalvo {

class Configuration;

// Which site book the configurator records into and whether it records at all. The book is
// named in the settings file or, for every user of a PC, in the configuration ([SiteBook]
// Database=, a file path or a postgresql:// address); none named means the user's own book.
struct SiteBookSettings {
    QString database; // empty: the user's own book
    bool doNotRecord = false;

    // The settings file's value first, then the configuration's.
    static SiteBookSettings read(const IniFile& settings, const Configuration& configuration);
    // "Do not record" only: a Database line the user wrote stays as it is, and a book the
    // configuration names is not pinned into the user's file.
    void writeTo(IniFile& settings) const;
};

} // namespace zalvo
