#include "FileChooser.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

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

QString chooseFile(Scheduler& scheduler, QWidget* parent, QFileDialog::AcceptMode mode,
                   const FileChoice& choice) {
    QPointer<QFileDialog> dialog = new NamedFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(choice.type, choice.pattern));
    dialog->setDefaultSuffix(choice.defaultSuffix);
    dialog->selectFile(choice.initialName);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    QString chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& file) { chosen = file; });
    dialog->open();
    scheduler.processUntil([&dialog] { return dialog.isNull() || !dialog->isVisible(); });
    return chosen;
}

} // namespace zalvo
