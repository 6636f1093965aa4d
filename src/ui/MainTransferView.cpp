#include "MainTransferView.h"

#include <ConnectionManager.h>
#include <TextCatalogue.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>

namespace zalvo {
namespace {

// Shows a modal box and waits for its answer through `scheduler`.
QMessageBox::StandardButton ask(Scheduler& scheduler, QWidget* parent, QMessageBox::Icon icon,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringLiteral("GPRS Zalvo3"), text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [&answer, box](QAbstractButton* b) { answer = box->standardButton(b); });
    box->show();
    scheduler.processUntil([&box] { return box.isNull() || !box->isVisible(); });
    return answer;
}

// A name with wildcards, such as the "*.GZD" the dialogs start with, picks files to list; it is
// no file to save under, so the dialog stays open until a real name is given.
class ParameterFileDialog final : public QFileDialog {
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

QString chooseFile(Scheduler& scheduler, QWidget* parent, QFileDialog::AcceptMode mode,
                   const QString& fileType) {
    QPointer<QFileDialog> dialog = new ParameterFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                        : QFileDialog::ExistingFile);
    dialog->setNameFilter(
        QStringLiteral("%1 (%2)").arg(fileType, QString::fromLatin1(ParameterFile::kPattern)));
    dialog->setDefaultSuffix(QString::fromLatin1(ParameterFile::kDefaultSuffix));
    dialog->selectFile(QString::fromLatin1(ParameterFile::kInitialName));
    // Saving over an existing file is not asked about, as it never was.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    QString chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [&chosen](const QString& file) { chosen = file; });
    dialog->open();
    scheduler.processUntil([&dialog] { return dialog.isNull() || !dialog->isVisible(); });
    return chosen;
}

} // namespace

MainTransferView::MainTransferView(QWidget* window, QProgressBar* progress, ConnectionView& buttons,
                                   const Texts& texts, Scheduler& scheduler,
                                   std::function<void(const QString&)> systemMessage)
    : window_(window), progress_(progress), buttons_(buttons), texts_(texts), scheduler_(scheduler),
      systemMessage_(std::move(systemMessage)) {}

void MainTransferView::setProgressMaximum(int maximum) {
    progress_->setMaximum(maximum);
}
void MainTransferView::setProgressPosition(int position) {
    progress_->setValue(position);
}
int MainTransferView::progressPosition() const {
    return progress_->value();
}

void MainTransferView::setProgressColor(ProgressColor color) {
    QPalette palette = progress_->palette();
    palette.setColor(QPalette::Highlight,
                     color == ProgressColor::Green ? QColor(0, 128, 0) : QColor(255, 0, 0));
    progress_->setPalette(palette);
    // A flat chunk in exactly the result's colour, whatever the skin draws for other bars.
    progress_->setStyleSheet(
        color == ProgressColor::Green
            ? QStringLiteral("QProgressBar::chunk { background: rgb(0,128,0); }")
            : QStringLiteral("QProgressBar::chunk { background: rgb(255,0,0); }"));
}

void MainTransferView::enableModuleButtons() {
    buttons_.enableModuleButtons();
}
void MainTransferView::disableModuleButtons() {
    buttons_.disableModuleButtons();
}
void MainTransferView::showSystemMessage(const char* textId) {
    systemMessage_(texts_.text(textId));
}
void MainTransferView::showComposedMessage(const QString& text) {
    systemMessage_(text);
}

bool MainTransferView::askYesCancel(const QString& text) {
    return ask(scheduler_, window_, QMessageBox::Warning, text,
               QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
}

QString MainTransferView::catalogueText(const char* textId) const {
    return texts_.text(textId);
}

QString MainTransferView::chooseSaveFile() {
    return chooseFile(scheduler_, window_, QFileDialog::AcceptSave,
                      texts_.text("lbTXT_PARAMETER_FILE_TYPE"));
}

QString MainTransferView::chooseOpenFile() {
    return chooseFile(scheduler_, window_, QFileDialog::AcceptOpen,
                      texts_.text("lbTXT_PARAMETER_FILE_TYPE"));
}

void MainTransferView::showWarning(const QString& text) {
    ask(scheduler_, window_, QMessageBox::Warning, text, QMessageBox::Ok);
}

bool MainTransferView::askYesNo(const QString& text) {
    return ask(scheduler_, window_, QMessageBox::Warning, text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace zalvo
