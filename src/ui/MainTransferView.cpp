/*
 * Puts transfer progress, messages, questions and file dialogs on the main window. Questions go
 * through ask(), which shows a box without exec() and runs the scheduler until the box is gone, so
 * the caller waits while the scheduler keeps processing. Button switching is handed on to the
 * connection view, and messages go to the systemMessage callback, after a catalogue lookup when
 * only an id is given. Both file dialogs share one file type description and leave their result in
 * lastFile_.
 */
#include "MainTransferView.h"

#include "FileChooser.h"

#include <ConnectionManager.h>
#include <TextCatalogue.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>

namespace zalvo {

QMessageBox::StandardButton ask(Scheduler& scheduler, QWidget* parent, QMessageBox::Icon icon,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    // The box deletes itself once closed, and it can also go with its parent during the wait, so a
    // guarded pointer is needed: it turns null instead of dangling.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringLiteral("GPRS Zalvo3"), text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The answer is written into this frame by reference, which holds because the function does
    // not return while the box is still visible.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [&answer, box](QAbstractButton* b) { answer = box->standardButton(b); });
    box->show();
    // Both tests are needed: a closed box may be hidden but not yet deleted, or already deleted.
    scheduler.processUntil([&box] { return box.isNull() || !box->isVisible(); });
    return answer;
}

// The references and widget pointers are kept, not owned, so they must outlive the view. The
// callback is called without a test for empty and must be set.
MainTransferView::MainTransferView(QWidget* window, QProgressBar* progress, ConnectionView& buttons,
                                   const Texts& texts, Scheduler& scheduler, RecentFolder& folder,
                                   std::function<void(const QString&)> systemMessage)
    : window_(window), progress_(progress), buttons_(buttons), texts_(texts), scheduler_(scheduler),
      folder_(folder), systemMessage_(std::move(systemMessage)) {}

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

// Only a click on Yes gives true; Cancel and a box that vanished unanswered both give false.
bool MainTransferView::askYesCancel(const QString& text) {
    return ask(scheduler_, window_, QMessageBox::Warning, text,
               QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
}

QString MainTransferView::catalogueText(const char* textId) const {
    return texts_.text(textId);
}

FileChoice MainTransferView::parameterFiles() const {
    return {texts_.text("lbTXT_PARAMETER_FILE_TYPE"), QString::fromLatin1(ParameterFile::kPattern),
            QString::fromLatin1(ParameterFile::kDefaultSuffix),
            QString::fromLatin1(ParameterFile::kInitialName)};
}

QString MainTransferView::chooseSaveFile() {
    // The result is stored before it is returned, so lastFile() follows the latest dialog, whether
    // open or save.
    lastFile_ = chooseFile(scheduler_, window_, QFileDialog::AcceptSave, parameterFiles(), folder_);
    return lastFile_;
}

QString MainTransferView::chooseOpenFile() {
    lastFile_ = chooseFile(scheduler_, window_, QFileDialog::AcceptOpen, parameterFiles(), folder_);
    return lastFile_;
}

void MainTransferView::showWarning(const QString& text) {
    ask(scheduler_, window_, QMessageBox::Warning, text, QMessageBox::Ok);
}

QMessageBox::StandardButton MainTransferView::askSaveDiscard(const QString& text,
                                                             bool cancellable) {
    QMessageBox::StandardButtons buttons = QMessageBox::Save | QMessageBox::Discard;
    if (cancellable)
        buttons |= QMessageBox::Cancel;
    const QMessageBox::StandardButton answer =
        ask(scheduler_, window_, QMessageBox::Warning, text, buttons);
    // NoButton means the box went away without a click. It becomes Cancel even when no Cancel
    // button was offered, so callers must handle that value either way.
    return answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer;
}

bool MainTransferView::askYesNo(const QString& text) {
    return ask(scheduler_, window_, QMessageBox::Warning, text,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

} // namespace zalvo
