#pragma once

#include "DesignedWindow.h"
#include "DialogTranslations.h"
#include "FileChooser.h"
#include "FormLocalizer.h"
#include "LanguageSource.h"
#include "MemoWidget.h"
#include "ProgramContext.h"
#include "SkinManager.h"
#include "ui_TMainForm.h"

#include "MainConnectionView.h"
#include "MainTransferView.h"
#include "ModalErrorBox.h"
#include "ModuleTextRouter.h"
#include "ParameterEditor.h"
#include "PasswordWindows.h"
#include "StatusLine.h"
#include "StatusView.h"
#include "TEventList.h"
#include "TFormCommission.h"
#include "TFormGsmHistory.h"
#include "TFormParameterDiff.h"

#include <ConnectionManager.h>
#include <GsmHistory.h>
#include <GuardedStep.h>
#include <IniFile.h>
#include <LinkCore.h>
#include <MessageQueue.h>
#include <ModuleTransfer.h>
#include <ParameterFile.h>
#include <ParameterImage.h>
#include <PasswordSession.h>
#include <TGPRS.h>
#include <TemporaryFiles.h>

#include <QPointer>

#include <memory>
#include <optional>

namespace zalvo {

class SiteBookPart;
class TWelcomeForm;

// The main window: its life from creation to the settings written at the end, the language
// switch, the memos and the system messages. The subsystems it hosts plug in as members.
class TMainForm final : public DesignedWindow<Ui::TMainForm> {
    Q_OBJECT
public:
    TMainForm(ProgramContext& context, ProgramWindows& windows, TWelcomeForm* splash);
    ~TMainForm() override; // FormDestroy: SaveSettings

    // ShowSystemMessage: the one way to show a one-off message.
    void showSystemMessage(const QString& text);
    // A catalogue text in the active language.
    QString text(const char* id) const;
    // PostMemoText for the memos of this window and of the details window.
    void postMemoText(MemoLines* memo, const QString& text, bool alwaysWrite,
                      MessageQueue::Start start = MessageQueue::Start::Continue);

    void spbLangClick(int tag);
    void saveSettings();

    LinkCore& link() { return *link_; }
    MessageQueue& messageQueue() { return queue_; }
    LanguageSource& languages() { return languages_; }
    SkinManager& skin() { return skin_; }
    const DialogTranslations& dialogTranslations() const { return dialogTexts_; }
    MemoWidget& memoState() { return memoState_; }
    MemoWidget& memoGprs() { return memoGprs_; }
    MemoWidget& detailsMemo(int index) { return detailsMemos_[static_cast<std::size_t>(index)]; }
    const QString& confirmedServerPassword() const { return confirmedServerPassword_; }
    QString relayPort() const { return gprs_ ? gprs_->relayPort() : QString(); }
    // Null when the configuration holds no usable [Relay] values.
    TGPRS* gprs() { return gprs_.get(); }
    bool firstShowPending() const { return firstShowPending_; }
    PasswordSession& passwordSession() { return *password_; }
    ConnectionManager& connection() { return *connection_; }
    MainConnectionView& connectionView() { return *connectionView_; }
    PasswordWindows& passwordWindows() { return *passwordWindows_; }
    ParameterEditor& parameterEditor() { return *parameterEditor_; }
    ParameterImage& parameterImage() { return parameterImage_; }
    ModuleTransfer& transfer() { return *transfer_; }
    ParameterFile& parameterFile() { return *parameterFile_; }
    EventLogUi& events() { return *events_; }
    GsmHistory& gsmHistory() { return *gsmHistory_; }
    // The GSM level history window, made by the first click on the GSM bar.
    TFormGsmHistory* gsmHistoryWindow() const { return gsmWindow_; }
    void showGsmHistory();
    // The commissioning window, made by the first click on its button.
    TFormCommission* commissionWindow() const { return commissionWindow_; }
    void showCommission();
    // The list of differing parameters, made after the first compare that found one.
    TFormParameterDiff* parameterDiffWindow() const { return diffWindow_; }
    ProgramWindows& windows() { return windows_; }
    StatusLine& statusLine() { return *statusLine_; }
    // Closing from outside the user's hands (a termination signal): the editor is not asked
    // about.
    void closeWithoutQuestion() {
        closeWithoutQuestion_ = true;
        close();
    }
    const TemporaryFiles& temporaryFiles() const { return temporaryFiles_; }
    const ProgramContext& context() const { return context_; }

    // Kept parameters (a version from the site book) into the editor, as an opened file goes
    // there; asks first about changes not yet saved. False when the user cancels.
    bool openImageInEditor(const QByteArray& image);
    // The same, then written to the module as the write button writes the editor.
    void writeImageToModule(const QByteArray& image);

signals:
    // A read, write or compare ended. `moduleImage` is what the module holds when the transfer
    // learned it (a read, a write, an equal compare, a differing compare whose rest was read),
    // else empty.
    void transferFinished(zalvo::TransferKind kind, zalvo::ModuleTransfer::Outcome outcome,
                          const QByteArray& moduleImage);
    // The link identified a module (its type and version, and the serial number over IP).
    void moduleIdentified(const QString& identity);
    // Disconnected, unplugged or a lost relay session.
    void linkLost();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void formCreate();
    void formShow();
    void formClose();
    void unpackResources();
    void loadConnectionSettings();
    void configureUpdater(bool allowed);
    // The updater has started the new program: this instance ends.
    void onRestart();
    void paramProc();
    void bindLocalizers();
    void setUpSkin();
    void focusDummy();
    void createMonitor();
    void createParameters();
    void wireButtons();
    void createRelayLink();
    void wireDetailsWindow();
    void saveCommunicationLog();
    void keepAliveBurst();
    // The read, write and compare buttons; the status line tells how they ended.
    void runTransfer(TransferKind kind);
    // After a differing compare: the list of every differing parameter, from the rest of the
    // module's blocks read quietly. Gives the module's image when the rest could be read.
    QByteArray showDifferences();
    bool saveParameterFile();
    void openParameterFile();
    // A command went to the module (or a file was written): said on the status line.
    void commandSent(const StatusMessage& message);
    LinkFacts linkFacts() const;
    // The editor's parameters as they would be written; kept when they are the module's or a
    // file's, so that closing or opening another file can ask about changes made since.
    QByteArray editorContents();
    void keepEditorContents();
    // False when the user cancels (only asked when `cancellable`).
    bool editorChangesKept(bool cancellable);
    // Runs one close step on its own: a failure goes to the communication log and the next
    // step still runs.
    template <class Step> void guarded(const char* step, Step&& run) noexcept {
        runGuarded(faultLog(), step, std::forward<Step>(run));
    }
    // The comments memo of the communication details window, written at once: during a close
    // the message queue no longer runs.
    FaultLog faultLog();

    ProgramContext& context_;
    ProgramWindows& windows_;
    TWelcomeForm* splash_;
    std::unique_ptr<LinkCore> link_;
    MessageQueue queue_;
    MemoWidget memoState_;
    MemoWidget memoGprs_;
    std::array<MemoWidget, 4> detailsMemos_; // Memo3, Memo4, Memo5, MemoDTMF
    LanguageSource languages_;
    DialogTranslations dialogTexts_;
    std::vector<FormLocalizer*> localizers_; // owned by their windows
    SkinManager skin_;
    TemporaryFiles temporaryFiles_;
    IniFile settings_;
    bool firstShowPending_ = false;
    bool closing_ = false;
    QString confirmedServerPassword_;
    std::unique_ptr<PasswordSession> password_;
    std::unique_ptr<StatusView> status_;
    std::unique_ptr<GsmHistory> gsmHistory_;
    StatusFanOut statusSinks_; // the status tab and the GSM level history
    QPointer<TFormGsmHistory> gsmWindow_;
    QPointer<TFormCommission> commissionWindow_;
    QPointer<TFormParameterDiff> diffWindow_;
    std::unique_ptr<PasswordWindows> passwordWindows_;
    std::unique_ptr<MainConnectionView> connectionView_;
    std::unique_ptr<ModalErrorBox> errorBox_;
    std::unique_ptr<ModuleTextRouter> textRouter_;
    class RelayView;
    std::unique_ptr<RelayView> relayView_;
    std::unique_ptr<TGPRS> gprs_;
    std::unique_ptr<TgprsTransferLink> relayTransfer_;
    std::unique_ptr<ConnectionManager> connection_;
    std::unique_ptr<EventLogUi> events_;
    // The parameter editor and what moves its image to files and the module.
    class EditorImage;
    ParameterImage parameterImage_;
    std::unique_ptr<ParameterEditor> parameterEditor_;
    std::unique_ptr<EditorImage> editorImage_;
    std::unique_ptr<MainTransferView> transferView_;
    std::unique_ptr<ConnectionLinkStatus> linkStatus_;
    std::unique_ptr<ModuleTransfer> transfer_;
    std::unique_ptr<ParameterFile> parameterFile_;
    RecentFolder recentFolder_; // where the next file dialog starts
    std::unique_ptr<StatusLine> statusLine_;
    std::unique_ptr<SiteBookPart> siteBook_; // what the site book records of this window
    bool differenceShown_ = false;           // the bar is red for a differing compare
    QByteArray keptEditorContents_;
    bool restarting_ = false;
    bool closeWithoutQuestion_ = false;
};

} // namespace zalvo
