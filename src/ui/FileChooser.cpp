/*
 * Asks the user for one file and remembers its folder for the next time. The chooser opens a
 * dialog without blocking, lets the scheduler run until the dialog is gone or hidden, then stores
 * the folder and returns the path, which is empty after a cancel.
 */
#include "FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace zalvo {
namespace {

// A name with wildcards, such as the "*.GZD" the dialogs start with, picks files to list; it is
// no file to save under, so the dialog stays open until a real name is given.
class NamedFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && QFileInfo(files.first())
                                    .fileName()
                                    .contains(QRegularExpression(QStringLiteral("[*?]"))))
            return;
        QFileDialog::accept();
    }
};

} // namespace

// The remembered folder may have been deleted or unplugged since, so it is checked at each call
// before the documents folder and then the home folder take its place.
QString RecentFolder::startFolder() const {
    if (!folder_.isEmpty() && QFileInfo(folder_).isDir())
        return folder_;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void RecentFolder::used(const QString& file) {
    // A cancelled dialog passes an empty path and leaves the folder as it was.
    if (!file.isEmpty())
        folder_ = QFileInfo(file).absolutePath();
}

void prepareFileDialog(QFileDialog& dialog, const RecentFolder& folder) {
    dialog.setDirectory(folder.startFolder());
    dialog.selectFile(QString());
}

QString chooseFile(Scheduler& scheduler, QWidget* parent, QFileDialog::AcceptMode mode,
                   const FileChoice& choice, RecentFolder& folder, const QString& caption) {
    // The dialog deletes itself on closing, possibly during the wait below; the guarded pointer
    // then turns null instead of dangling.
    QPointer<QFileDialog> dialog = new NamedFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!caption.isEmpty())
        dialog->setWindowTitle(caption);
    dialog->setAcceptMode(mode);
    // Saving must accept a name that does not exist yet, opening must not.
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    const QString filter = QStringLiteral("%1 (%2)").arg(choice.type, choice.pattern);
    dialog->setNameFilter(filter);
    dialog->selectNameFilter(filter);
    dialog->setDefaultSuffix(choice.defaultSuffix);
    prepareFileDialog(*dialog, folder);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    QString chosen;
    // The handler writes to a local by reference, so this function must not return while the
    // dialog can still report a file.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& file) { chosen = file; });
    dialog->open();
    // The null test comes first, since a deleted dialog cannot be asked whether it is visible.
    scheduler.processUntil([&dialog] { return dialog.isNull() || !dialog->isVisible(); });
    folder.used(chosen);
    return chosen;
}

} // namespace zalvo
