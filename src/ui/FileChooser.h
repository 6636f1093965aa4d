#pragma once

#include <Scheduler.h>

#include <QFileDialog>
#include <QString>

namespace zalvo {

// What a file dialog offers: "<type> (<pattern>)" as its one filter, the suffix added to a
// name without one, and the name it starts with (a wildcard name, which lists the files but
// is never accepted as the file to save under).
struct FileChoice {
    QString type;
    QString pattern;
    QString defaultSuffix;
    QString initialName;
};

// Shows the open or save dialog modally through the program's one wait; the chosen file, or
// empty on cancel. Saving over an existing file is not asked about.
QString chooseFile(Scheduler& scheduler, QWidget* parent, QFileDialog::AcceptMode mode,
                   const FileChoice& choice);

} // namespace zalvo
