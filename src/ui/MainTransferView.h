#pragma once

#include "FileChooser.h"
#include <ModuleTransfer.h>

#include <ParameterFile.h>
#include <Scheduler.h>

#include <QMessageBox>

#include <functional>

class QProgressBar;
class QWidget;

namespace zalvo {

class ConnectionView;
class Texts;

// Shows a modal box and waits for its answer through `scheduler`, the program's one wait.
QMessageBox::StandardButton ask(Scheduler& scheduler, QWidget* parent, QMessageBox::Icon icon,
                                const QString& text, QMessageBox::StandardButtons buttons);

// What the transfers and the parameter file show on the main window: the progress bar, the
// module buttons, messages, questions and the file dialogs. Questions and dialogs are modal
// through the program's one wait.
class MainTransferView final : public TransferView, public ParameterFileView {
public:
    MainTransferView(QWidget* window, QProgressBar* progress, ConnectionView& buttons,
                     const Texts& texts, Scheduler& scheduler, RecentFolder& folder,
                     std::function<void(const QString&)> systemMessage);

    // TransferView
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override;
    void setProgressColor(ProgressColor color) override;
    void enableModuleButtons() override;
    void disableModuleButtons() override;
    void showSystemMessage(const char* textId) override;
    void showComposedMessage(const QString& text) override;
    bool askYesCancel(const QString& text) override;
    QString catalogueText(const char* textId) const override;

    // ParameterFileView (the progress and message members are shared with TransferView)
    QString chooseSaveFile() override;
    QString chooseOpenFile() override;
    void showWarning(const QString& text) override;
    bool askYesNo(const QString& text) override;

    // The file last chosen in the open or save dialog.
    QString lastFile() const { return lastFile_; }
    // Save, Discard and (when `cancellable`) Cancel, modal; Cancel also when the box is closed.
    QMessageBox::StandardButton askSaveDiscard(const QString& text, bool cancellable);

private:
    FileChoice parameterFiles() const;

    QWidget* window_;
    QProgressBar* progress_;
    ConnectionView& buttons_;
    const Texts& texts_;
    Scheduler& scheduler_;
    RecentFolder& folder_;
    QString lastFile_;
    std::function<void(const QString&)> systemMessage_;
};

} // namespace zalvo
