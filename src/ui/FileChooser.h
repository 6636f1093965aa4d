#pragma once

#include <Scheduler.h>

#include <QFileDialog>
#include <QString>

namespace zalvo {

// What a file dialog offers: "<type> (<pattern>)" as its one filter, the suffix added to a
// name without one, and the name a program would suggest (the dialogs start with an empty name
// field; the filter lists the files).
struct FileChoice {
    QString type;
    QString pattern;
    QString defaultSuffix;
    QString initialName;
};

// The folder the file dialogs start in: the one a file was last chosen in, else the user's
// documents folder; never the folder the program happens to run in.
class RecentFolder {
public:
    QString startFolder() const;
    void used(const QString& file);

private:
    QString folder_;
};

// Shows the open or save dialog modally through the program's one wait; the chosen file, or
// empty on cancel. Saving over an existing file is not asked about. `caption` names what is
// saved or opened; empty keeps the dialog's own "Open" or "Save As".
QString chooseFile(Scheduler& scheduler, QWidget* parent, QFileDialog::AcceptMode mode,
                   const FileChoice& choice, RecentFolder& folder, const QString& caption = {});

// A dialog set up the same way, for callers that run it themselves: it starts in `folder`'s
// start folder with an empty name field.
void prepareFileDialog(QFileDialog& dialog, const RecentFolder& folder);

} // namespace zalvo
