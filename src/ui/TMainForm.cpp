/*
 * Builds the main window's working parts, wires the widgets to them and takes them down again at
 * exit. Module data comes in through link_->decoder, which feeds the sinks set in createMonitor();
 * commands leave through link_->sender, and transfers move parameters between the module,
 * parameterImage_ and the editor. Parts are created in order of use, since later ones are handed
 * references to earlier ones, while settings, language files and skin wait for the first show.
 * Transfers wait with events running, so the window can close in the middle of one; closing_ tells
 * the code that returns from such a wait to stop.
 */
#include "TMainForm.h"

#include "DesignScale.h"
#include "DiffEditorWords.h"
#include "FileChooser.h"
#include "GuardedApplication.h"
#include "LinkLabel.h"
#include "SecondaryWindows.h"
#include "SiteBookPart.h"
#include "StatusLine.h"
#include "TMessageForm.h"
#include "TTextContainer.h"
#include "TWelcomeForm.h"

#include <AdapterAddress.h>
#include <CommunicationLog.h>
#include <ModuleCommands.h>
#include <PasswordCommands.h>
#include <ProgramSettings.h>
#include <ServerPasswordCodec.h>
#include <TUpdater.h>
#include <WholeFile.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace zalvo {
namespace {

// Which properties a window's localizer is told to translate. The main window's list alone has the
// column headers, and besides it only the on/off mode window has items to translate; the rest make
// do with caption and hint.
const QStringList kMainProperties{QStringLiteral("Caption"), QStringLiteral("Hint"),
                                  QStringLiteral("Items"), QStringLiteral("Columns.Header")};
const QStringList kCaptionHint{QStringLiteral("Caption"), QStringLiteral("Hint")};
const QStringList kWithItems{QStringLiteral("Caption"), QStringLiteral("Hint"),
                             QStringLiteral("Items")};

// Runs an action when the left button goes down on a widget that has no click of its own (the
// widget ignores the press, so its release would go elsewhere).
class ClickAction final : public QObject {
public:
    // The target is also the parent, so the filter is deleted together with the widget it watches,
    // and a caller may create one with new and keep no pointer to it.
    ClickAction(QWidget* target, std::function<void()> action)
        : QObject(target), action_(std::move(action)) {
        target->installEventFilter(this);
        target->setCursor(Qt::PointingHandCursor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            action_();
            // True ends the press here, so it does not travel up to the parent widgets. Presses of
            // other buttons and all other events go on as if there were no filter.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

// Throws instead of returning empty bytes, because the caller writes the result to a file at once
// and would otherwise go on with an empty language file or skin.
QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("missing built-in resource " + path).toStdString());
    return file.readAll();
}

} // namespace

// The details memos are known by position from here on: 0 is Memo3, 1 is Memo4, 2 is Memo5 and 3
// is MemoDTMF. createMonitor() hands them to the text router by these indexes and faultLog()
// writes to index 0, so a changed order sends text to the wrong memo.
TMainForm::TMainForm(ProgramContext& context, ProgramWindows& windows, TWelcomeForm* splash)
    : DesignedWindow(nullptr, Qt::Window | Qt::WindowMinimizeButtonHint |
                                  Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      context_(context), windows_(windows), splash_(splash), queue_(context.scheduler),
      memoState_(ui().MemoState),
      memoGprs_(ui().MemoGPRS), detailsMemos_{MemoWidget(windows.details->ui().Memo3),
                                              MemoWidget(windows.details->ui().Memo4),
                                              MemoWidget(windows.details->ui().Memo5),
                                              MemoWidget(windows.details->ui().MemoDTMF)},
      temporaryFiles_(context.dataFolder) {
    formCreate();
}

TMainForm::~TMainForm() {
    // The history window draws the history, which goes with the members before the children.
    delete gsmWindow_.data();
    // An exception leaving a destructor would end the program, so the save runs inside guarded().
    // The members and child widgets still exist in the destructor's body, which is why the fields
    // can be read here.
    guarded("save the settings", [this] { saveSettings(); });
}

// The order follows who needs whom. The queue and link_ come first, then the password session,
// which is given link_'s state and sender. createMonitor() needs all three and makes
// connectionView_ and connection_, which createParameters() dereferences. SiteBookPart comes last
// because it is handed the whole window.
void TMainForm::formCreate() {
    queue_.setDetailsAccepting([this] { return windows_.details->acceptsText(); });
    queue_.start();
    link_ = std::make_unique<LinkCore>(context_.scheduler, context_.linkKey);
    // A configuration without a Module/DefaultPassword entry is no error here:
    // modulePasswordBytes() then gets an empty string.
    password_ = std::make_unique<PasswordSession>(
        link_->state, link_->sender, context_.scheduler,
        modulePasswordBytes(context_.configuration.value(QStringLiteral("Module/DefaultPassword"))
                                .value_or(QString())));
    // Stays true until formShow() has nearly finished. Meanwhile showEvent() knows that the
    // first-show work is still to do, unpackResources() agrees to run, and spbLangClick() leaves
    // out its own show().
    firstShowPending_ = true;
    setWindowTitle(QStringLiteral("GPRS Zalvo3 v") + QString::fromLatin1(kProgramVersion));
    link_->state.passwordAccepted = false;

    windows_.message->setMainWindow(this);
    ui().btnUSBConnect->hide();
    // Zero size keeps the button out of sight while it can still take the focus; a hidden widget
    // could not, and focusDummy() would have nowhere to put it.
    ui().btnFocusDummy->setFixedSize(0, 0);
    // A long status text is cut at the window's edge rather than widening the window.
    ui().MainStatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    echoPasswordsAsStars(this);
    // The tag is the language index that spbLangClick() passes on. 0, 1 and 2 are the positions at
    // which unpackResources() enters the ENG, SK and RO files, so tags and entries must change
    // together. The button with the hu flag has -1, for which no file is entered.
    ui().spbHU->setProperty("Tag", -1);
    ui().spbENG->setProperty("Tag", 0);
    ui().spbSK->setProperty("Tag", 1);
    ui().spbRO->setProperty("Tag", 2);
    ui().spbRO->setIcon(QIcon(QStringLiteral(":/images/flag-ro.svg")));
    ui().spbENG->setIcon(QIcon(QStringLiteral(":/images/flag-en.svg")));
    ui().spbSK->setIcon(QIcon(QStringLiteral(":/images/flag-sk.svg")));
    ui().spbHU->setIcon(QIcon(QStringLiteral(":/images/flag-hu.svg")));
    for (QToolButton* flag : {ui().spbRO, ui().spbENG, ui().spbSK, ui().spbHU}) {
        connect(flag, &QToolButton::clicked, this,
                [this, flag] { spbLangClick(flag->property("Tag").toInt()); });
    }
    // Qt's own dialogs follow the windows' language.
    connect(&languages_, &LanguageSource::activeLanguageChanged, this,
            [this](int language) { dialogTexts_.setLanguage(language); });
    createMonitor();
    createParameters();
    wireButtons();
    bindLocalizers();
    // The context may come without an updater; a click on the version label then does nothing. A
    // check started by this click passes true as its second argument, the automatic one in
    // configureUpdater() passes false.
    new LinkLabel(ui().lbVersionUpdate, [this] {
        if (context_.updater)
            context_.updater->StartUpdateCheck(true, true);
    });
    siteBook_ = std::make_unique<SiteBookPart>(*this, windows_);
}

// Where the relay link reports: the connection log, the state memo and the link picture.
class TMainForm::RelayView final : public RelayLinkView {
public:
    explicit RelayView(TMainForm& main) : main_(main) {}
    // Every line of the link stands on its own: it starts on a new line and ends its line.
    void postGprsLine(const QString& text) override {
        main_.queue_.postMemoText(&main_.memoGprs_, endLine(text), true,
                                  MessageQueue::Start::OwnLine);
    }
    // Through the queue as well: written directly, a line could overtake the queued ones
    // before it and join the line that was still waiting there.
    void addGprsLine(const QString& text) override { postGprsLine(text); }
    // Differs from postGprsLine() in the memo and in alwaysWrite, which is false for the state
    // memo and true for the connection log.
    void postStateLine(const QString& text) override {
        main_.queue_.postMemoText(&main_.memoState_, endLine(text), false,
                                  MessageQueue::Start::OwnLine);
    }
    QString catalogueText(const char* id) const override { return main_.text(id); }
    void setUsbIcon(int state) override { main_.connectionView_->setUsbIcon(state); }
    void showNoLink() override { main_.connectionView_->setUsbIcon(ConnectionView::IconNone); }
    // Worked out afresh at each call as a bit mask. A running transfer gives 7 whatever is open.
    // Otherwise bit 0 means that the status tab, index 1, is not in front, and bit 1 that the
    // details window is not visible. So the status tab with the details window hidden gives 2,
    // another tab with it hidden gives 3, and both in view give 0.
    std::uint8_t currentViewMode() const override {
        // This view is made in createMonitor(), but transfer_ only later in createParameters(), so
        // the pointer can still be null here.
        if (main_.transfer_ && main_.transfer_->transferActive())
            return 7;
        std::uint8_t mode = 0;
        if (main_.ui().pcMain->currentIndex() != 1)
            mode |= 1;
        if (!main_.windows_.details->isVisible())
            mode |= 2;
        return mode;
    }

private:
    // Adds a line end only where there is none: "abc" becomes "abc\n", while "abc\r" and "abc\n"
    // stay as they are, so no blank line follows them. An empty text becomes a single line end.
    static QString endLine(const QString& text) {
        return text.endsWith(u'\n') || text.endsWith(u'\r') ? text : text + u'\n';
    }
    TMainForm& main_;
};

// With unusable relay settings relayView_, gprs_ and relayTransfer_ all stay null and no server
// login is set. Code that uses gprs_ therefore tests it first, and new code has to do the same;
// ConnectionManager is then given a null pointer for it.
void TMainForm::createRelayLink() {
    QString problem;
    const auto settings = relay::Settings::from(context_.configuration, &problem);
    if (!settings) {
        // The IP mode cannot work; the USB side still does.
        qWarning("relay server link unavailable: %s", qPrintable(problem));
        return;
    }
    relayView_ = std::make_unique<RelayView>(*this);
    gprs_ = std::make_unique<TGPRS>(context_.scheduler, *link_, *windows_.gprsSocket, *settings,
                                    *relayView_);
    gprs_->setFaultLog(faultLog());
    // Bytes from the relay go into link_->decoder, so they reach the event log, the text router
    // and the status views through the sinks that createMonitor() sets. That happens later in
    // createMonitor(), before any session is opened from the buttons.
    gprs_->setReceiver([this](const std::uint8_t* bytes, std::size_t count) {
        link_->decoder.receive(bytes, count);
    });
    relayTransfer_ = std::make_unique<TgprsTransferLink>(*gprs_);
    connectionView_->setServerLogin(
        {[this] {
             // The yes/no window's top left corner at the middle of the main window's
             // left-top and right-bottom coordinates.
             const QRect g = frameGeometry();
             return windows_.dialog->ask(context_.scheduler,
                                         QPoint(qRound((g.left() + g.width()) / 2.0),
                                                qRound((g.top() + g.height()) / 2.0)));
         },
         [this] { return confirmedServerPassword_; },
         [this](const QString& password) {
             confirmedServerPassword_ = password;
             saveSettings();
         },
         [this](const QString& line) {
             queue_.postMemoText(&memoGprs_, line, true, MessageQueue::Start::OwnLine);
         }});
}

// Called when the status tab comes to the front, when the details window is opened and, in IP
// mode, when that window is hidden: the moments at which currentViewMode() changes its bits.
void TMainForm::keepAliveBurst() {
    // Without a session the burst would send nothing and only hold the window in a wait of
    // 600 ms, in USB mode too.
    if (gprs_ && gprs_->sessionConnected())
        gprs_->keepAliveBurst();
}

// Makes the views first and then what reports to them: status_ and passwordWindows_ before
// connectionView_, the relay link before connection_, and the decoder's sinks only when events_,
// textRouter_ and connection_ exist. Moving one of these up would dereference a null pointer or
// hand one on.
void TMainForm::createMonitor() {
    auto& u = ui();
    status_ =
        std::make_unique<StatusView>(StatusView::Widgets{{u.lbIN1, u.lbIN2, u.lbIN3, u.lbIN4},
                                                         {u.lbIN1B, u.lbIN2B, u.lbIN3B, u.lbIN4B},
                                                         u.lbREL1,
                                                         u.lbREL2,
                                                         u.lbARMED,
                                                         u.lbGSMpowVal,
                                                         u.panClock,
                                                         u.pbTerero},
                                     *windows_.texts);
    gsmHistory_ = std::make_unique<GsmHistory>(context_.scheduler);
    // The decoder takes a single status sink, so statusSinks_ stands in between and holds both
    // readers, the status labels and the GSM history. The history is filled from here on, whether
    // or not its window is open.
    statusSinks_.add(status_.get());
    statusSinks_.add(gsmHistory_.get());
    new ClickAction(u.pbTerero, [this] { showGsmHistory(); });
    passwordWindows_ =
        std::make_unique<PasswordWindows>(*windows_.passwordEntry, *windows_.newPassword,
                                          *password_, *windows_.texts, context_.scheduler);
    passwordWindows_->systemMessage = [this](const QString& message) {
        showSystemMessage(message);
    };
    // The button is a pair of widgets, one for each state, so making it available means hiding one
    // and showing the other.
    passwordWindows_->changeButtonShown = [this] {
        ui().spbChangePWDisabled->hide();
        ui().spbChangePW->show();
    };
    connectionView_ = std::make_unique<MainConnectionView>(
        u, *status_, *passwordWindows_, *windows_.texts,
        [this](const QString& message) { showSystemMessage(message); });
    // Disconnected, unplugged or a lost relay session: the level plot is not joined across it.
    connectionView_->setOnLinkDown([this] {
        gsmHistory_->linkDown();
        emit linkLost();
    });
    statusLine_ = std::make_unique<StatusLine>(u.MainStatusPanel, *windows_.texts);
    connectionView_->setOnLinkPicture([this](int picture) {
        statusLine_->showLinkState(linkStatus(picture, linkFacts(), ui().lbVersion->text()));
    });
    connectionView_->setOnModuleIdentified([this](const QString& identity) {
        gsmHistory_->moduleIdentified(identity);
        emit moduleIdentified(identity);
    });
    errorBox_ = std::make_unique<ModalErrorBox>(context_.scheduler, *windows_.texts);
    textRouter_ = std::make_unique<ModuleTextRouter>(
        queue_,
        ModuleTextRouter::Memos{&detailsMemos_[0], &detailsMemos_[1], &detailsMemos_[2],
                                &detailsMemos_[3], &memoState_},
        context_.scheduler);
    createRelayLink();
    connection_ = std::make_unique<ConnectionManager>(*link_, context_.scheduler, context_.driver,
                                                      *connectionView_, *password_, gprs_.get(),
                                                      errorBox_.get());
    connection_->setFaultLog(faultLog());
    events_ = std::make_unique<EventLogUi>(
        EventLogUi::Setup{this, u.cgEvents, link_->state.eventDownload, link_->sender,
                          *windows_.texts, languages_, *windows_.eventInfo, &recentFolder_});
    events_->setSystemMessage([this](const QString& message) { showSystemMessage(message); });
    // The sinks are plain pointers to objects this window owns. They are handed over in one piece
    // after the last of them is made, and replacing one of those objects later would need another
    // setSinks() call.
    DecoderSinks sinks;
    sinks.events = &events_->log();
    sinks.text = textRouter_.get();
    sinks.status = &statusSinks_;
    sinks.password = password_.get();
    sinks.blocks = connection_.get();
    link_->decoder.setSinks(sinks);
    // A context without a watcher is allowed: plugging and unplugging are then simply not reported
    // to connection_.
    if (DeviceWatcher* watcher = context_.deviceWatcher) {
        connect(watcher, &DeviceWatcher::deviceArrived, this,
                [this] { connection_->deviceArrived(); });
        connect(watcher, &DeviceWatcher::deviceRemoved, this,
                [this](bool portDevice) { connection_->deviceRemoved(portDevice); });
        // Only this kind of watcher has reportLost(), by which the connection tells it of a loss.
        // For any other kind no such callback is set.
        if (auto* path = qobject_cast<PathDeviceWatcher*>(watcher))
            connection_->setOnUsbLost([path] { path->reportLost(); });
    }
    // The window starts without a module, so the module's buttons show their disabled form. Save
    // and Open work on files and need no module, so for them it is the disabled twin that is
    // hidden.
    connectionView_->disableModuleButtons();
    u.spbSaveDisabled->hide();
    u.spbOpenDisabled->hide();
    const auto icon = [](QToolButton* button, const char* file) {
        button->setIcon(QIcon(QString::fromLatin1(file)));
        button->setIconSize(QSize(24, 24));
    };
    icon(u.spbSave, ":/images/save-file.svg");
    icon(u.spbSaveDisabled, ":/images/save-file-disabled.svg");
    icon(u.spbOpen, ":/images/open-file.svg");
    icon(u.spbOpenDisabled, ":/images/open-file-disabled.svg");
    icon(u.spbReadModule, ":/images/read-module.svg");
    icon(u.spbReadModuleDisabled, ":/images/read-module-disabled.svg");
    icon(u.spbWriteModule, ":/images/write-module.svg");
    icon(u.spbWriteModuleDisabled, ":/images/write-module-disabled.svg");
    icon(u.spbCompareData, ":/images/compare.svg");
    icon(u.spbCompareDataDisabled, ":/images/compare-disabled.svg");
    icon(u.spbChangePW, ":/images/change-password.svg");
    icon(u.spbChangePWDisabled, ":/images/change-password-disabled.svg");
}

// The editor as the transfers and the parameter file see it.
class TMainForm::EditorImage final : public ImageEditor {
public:
    // Keeps only a reference, so the editor has to outlive it; createParameters() makes the editor
    // first for that reason.
    explicit EditorImage(ParameterEditor& editor) : editor_(editor) {}
    void buildImage(ParameterImage& image) override { editor_.buildImageFromEditor(image); }
    void fillFromImage(const ParameterImage& image) override { editor_.fillEditorFromImage(image); }

private:
    ParameterEditor& editor_;
};

// Runs after createMonitor(), since it dereferences connectionView_ and connection_. The transfer
// and the parameter file are given the same parameterImage_ and the same editor adapter, so a
// module read and an opened file end up in one image, and the latest of them replaces what the
// other left there.
void TMainForm::createParameters() {
    parameterEditor_ = std::make_unique<ParameterEditor>(ui());
    parameterEditor_->setDefaultEventCodes();
    editorImage_ = std::make_unique<EditorImage>(*parameterEditor_);
    transferView_ = std::make_unique<MainTransferView>(
        this, ui().Progress, *connectionView_, *windows_.texts, context_.scheduler, recentFolder_,
        [this](const QString& message) { showSystemMessage(message); });
    // relayTransfer_ is null when the relay link could not be set up, so linkStatus_->relay() has
    // to be tested before use, as showCommission() does.
    linkStatus_ = std::make_unique<ConnectionLinkStatus>(*connection_, relayTransfer_.get());
    transfer_ = std::make_unique<ModuleTransfer>(*link_, parameterImage_, *editorImage_,
                                                 *transferView_, *linkStatus_);
    parameterFile_ =
        std::make_unique<ParameterFile>(parameterImage_, *editorImage_, *transferView_);

    connect(parameterEditor_.get(), &ParameterEditor::testNowClicked, this, [this] {
        module_commands::sendTestReport(link_->sender);
        commandSent({"lbTXT_STATUS_TEST_REPORT_SENT", {}});
        focusDummy();
    });
    connect(parameterEditor_.get(), &ParameterEditor::onOffModeClicked, this, [this] {
        focusDummy();
        windows_.onOffMode->choose(parameterEditor_->onOffMode());
    });
    connect(windows_.onOffMode.get(), &TFormOnOffMode::methodChosen, parameterEditor_.get(),
            &ParameterEditor::setOnOffMode);
    // The focus moves before the handler runs, so a field still being edited loses it before a
    // transfer or a save reads the editor. The helper of the same name in wireButtons() moves the
    // focus afterwards instead.
    const auto onClick = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] {
            focusDummy();
            handler();
        });
    };
    onClick(ui().spbReadModule, [this] { runTransfer(TransferKind::Read); });
    onClick(ui().spbWriteModule, [this] { runTransfer(TransferKind::Write); });
    onClick(ui().spbCompareData, [this] { runTransfer(TransferKind::Compare); });
    onClick(ui().spbSave, [this] { saveParameterFile(); });
    onClick(ui().spbOpen, [this] { openParameterFile(); });
    // Takes the editor's starting contents as the unchanged state. Without it the first comparison
    // would be with an empty array, and closing an untouched window would ask about unsaved
    // changes.
    keepEditorContents();
}

// Builds into a local image, so that asking for the contents leaves parameterImage_ alone. That
// one has to keep what the last transfer or file put there.
QByteArray TMainForm::editorContents() {
    ParameterImage image;
    parameterEditor_->buildImageFromEditor(image);
    return image.image();
}

void TMainForm::keepEditorContents() {
    keptEditorContents_ = editorContents();
}

// True means that the caller may go on and replace or drop the editor's contents. Unchanged
// contents and Discard give true, and Save gives true once the file is written. Cancel, or a save
// that failed or was called off, gives true only if cancellable is false: at a restart the window
// closes even though the save failed, while before opening a file the same failure stops the
// opening.
bool TMainForm::editorChangesKept(bool cancellable) {
    // The comparison is of image bytes, not of a "touched" mark, so a value that was changed and
    // then put back counts as no change.
    if (editorContents() == keptEditorContents_)
        return true;
    const QMessageBox::StandardButton answer =
        transferView_->askSaveDiscard(text("lbTXT_UNSAVED_CHANGES"), cancellable);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer == QMessageBox::Save)
        return saveParameterFile() || !cancellable;
    return !cancellable;
}

LinkFacts TMainForm::linkFacts() const {
    LinkFacts facts;
    // createParameters() makes linkStatus_, but the link picture callback set earlier in
    // createMonitor() also comes here. Until then it gets default facts instead of a null
    // dereference.
    if (!linkStatus_)
        return facts;
    facts.ipMode = linkStatus_->ipMode();
    facts.usbConnected = linkStatus_->usbConnected();
    facts.sessionConnected = gprs_ && gprs_->sessionConnected();
    return facts;
}

void TMainForm::commandSent(const StatusMessage& message) {
    // The red bar of a differing compare belongs to the message it had; the next action
    // starts afresh.
    if (differenceShown_) {
        differenceShown_ = false;
        ui().Progress->setValue(0);
        transferView_->setProgressColor(ProgressColor::Green);
    }
    statusLine_->showResult(message);
}

// The one path for the three transfer buttons and for writeImageToModule(). Unless the window
// closes meanwhile, each call ends in one transferFinished. A differing compare sends the module's
// image if the rest of it could be read; the other outcomes send parameterImage_ when the result
// is ok and an empty array when it is not.
void TMainForm::runTransfer(TransferKind kind) {
    differenceShown_ = false;
    const Millis start = context_.scheduler.now();
    ModuleTransfer::Result result;
    switch (kind) {
    case TransferKind::Read:
        result = transfer_->readFromModule();
        break;
    case TransferKind::Write:
        result = transfer_->writeToModule();
        break;
    case TransferKind::Compare:
        result = transfer_->compareWithModule();
        break;
    }
    // The transfer waited with events running, so the window may have been closed in the meantime.
    // formClose() has then stopped the queue and dropped the link, and nothing is shown or emitted
    // any more.
    if (closing_)
        return;
    if (result.ok())
        keepEditorContents(); // the editor and the module hold the same now
    if (result.outcome == ModuleTransfer::Outcome::Different) {
        const QByteArray module = showDifferences();
        if (!closing_)
            emit transferFinished(kind, result.outcome, module);
        return;
    }
    if (kind == TransferKind::Compare && diffWindow_) {
        // An open list would now be stale: it goes, and its window says why.
        diffWindow_->showNoList(result.outcome == ModuleTransfer::Outcome::Done
                                    ? "lbTXT_DIFF_NONE"
                                    : "lbTXT_DIFF_NOT_COMPARED");
    }
    statusLine_->showResult(
        transferStatus(kind, result.outcome, linkFacts(), context_.scheduler.now() - start));
    // After a read, a write or an equal compare the image is the module's.
    emit transferFinished(kind, result.outcome,
                          result.ok() ? parameterImage_.image() : QByteArray());
}

// Returns false when the user keeps unsaved changes instead; the editor, parameterImage_ and the
// kept contents are then as they were.
bool TMainForm::openImageInEditor(const QByteArray& image) {
    if (!editorChangesKept(true))
        return false;
    differenceShown_ = false;
    // Loading starts from a fresh image and replaces parameterImage_ as a whole, so no byte of the
    // earlier image can remain between the new ones.
    ParameterImage loaded;
    loaded.loadBytes(image);
    parameterImage_ = loaded;
    editorImage_->fillFromImage(parameterImage_);
    keepEditorContents();
    return true;
}

// The image goes through the editor like any other write, so the window shows what is sent. If the
// user does not give up unsaved changes, nothing is sent at all.
void TMainForm::writeImageToModule(const QByteArray& image) {
    if (openImageInEditor(image))
        runTransfer(TransferKind::Write);
}

// A cancelled file choice shows no message but still returns false, as a failed write does.
// editorChangesKept() relies on this: calling off the file dialog while closing keeps the window
// open, unless the question had no Cancel.
bool TMainForm::saveParameterFile() {
    const ParameterFile::Result result = parameterFile_->saveToFile();
    if (result.ok()) {
        keepEditorContents();
        commandSent({"lbTXT_STATUS_FILE_SAVED",
                     {StatusArgument::value(QDir::toNativeSeparators(transferView_->lastFile()))}});
    } else if (result.outcome == ParameterFile::Outcome::FileError) {
        commandSent({"lbTXT_STATUS_FILE_ERROR", {StatusArgument::value(result.error)}});
    }
    return result.ok();
}

void TMainForm::openParameterFile() {
    if (!editorChangesKept(true))
        return;
    differenceShown_ = false;
    const ParameterFile::Result result = parameterFile_->openFromFile();
    switch (result.outcome) {
    // Leaves without taking new kept contents, so changes the user was ready to discard are still
    // in the editor and are asked about again next time.
    case ParameterFile::Outcome::Cancelled:
        return;
    case ParameterFile::Outcome::FileError:
        statusLine_->showResult({"lbTXT_STATUS_FILE_ERROR", {StatusArgument::value(result.error)}});
        return;
    // Unlike a file error, a read error takes the editor's present contents as the unchanged
    // state, so the next question does not bring them up as unsaved changes.
    case ParameterFile::Outcome::ReadError:
        keepEditorContents();
        statusLine_->showResult({"lbTXT_FAILED_TO_READ_FILE", {}});
        return;
    default:
        // Also after a declined file: the editor shows what it has been filled with.
        keepEditorContents();
        if (result.ok())
            statusLine_->showResult(
                {"lbTXT_STATUS_FILE_OPENED",
                 {StatusArgument::value(QDir::toNativeSeparators(transferView_->lastFile()))}});
        return;
    }
}

// Wires what createParameters() does not. It runs after both create methods, but the handlers look
// up members such as connection_, events_ and transfer_ only when a widget fires.
void TMainForm::wireButtons() {
    auto& u = ui();
    const auto onClick = [this](QAbstractButton* button, auto handler) {
        connect(button, &QAbstractButton::clicked, this, [this, handler] {
            handler();
            focusDummy();
        });
    };
    onClick(u.btClearMsg, [this] { memoState_.clear(); });
    onClick(u.btCommission, [this] { showCommission(); });
    onClick(u.btClearMemoGPRS, [this] { memoGprs_.clear(); });
    // The status line reports that the command was sent; no reply of the module is awaited here.
    // relay(2, false), for example, sends the command for relay 2 and shows the "off" message with
    // the number 2.
    const auto relay = [this](int number, bool on) {
        module_commands::switchRelay(link_->sender, number, on);
        commandSent({on ? "lbTXT_STATUS_RELAY_ON" : "lbTXT_STATUS_RELAY_OFF",
                     {StatusArgument::value(QString::number(number))}});
    };
    // The helper is captured by value, because the local variable is gone by the time a button is
    // clicked.
    onClick(u.btREL1Start, [relay] { relay(1, true); });
    onClick(u.btREL1Stop, [relay] { relay(1, false); });
    onClick(u.btREL2Start, [relay] { relay(2, true); });
    onClick(u.btREL2Stop, [relay] { relay(2, false); });
    onClick(u.btStopAlarm, [this] {
        module_commands::stopAlarm(link_->sender);
        commandSent({"lbTXT_STATUS_ALARM_STOP_SENT", {}});
    });
    onClick(u.btRefresh, [this] { events_->btRefreshClick(); });
    onClick(u.btLongEventList, [this] { events_->btLongEventListClick(); });
    // Only asks for the stop. The click arrives while runTransfer() is still waiting further down
    // the call stack, and the transfer itself then ends and returns its outcome there.
    onClick(u.btnSTOP, [this] { transfer_->requestStop(); });
    connect(u.spbChangePW, &QToolButton::clicked, this, [this] {
        focusDummy();
        passwordWindows_->showPasswordChange();
    });
    connect(u.btnUSBConnect, &QPushButton::clicked, this,
            [this] { connection_->btnUSBConnectClick(); });
    // Only a change of selection switches the mode: a click on the button that is already
    // selected would otherwise tear down a working session and leave it without Disconnect.
    connect(u.rbUSB, &QRadioButton::toggled, this, [this](bool checked) {
        // A switch makes both radio buttons report a change, the one going off with false. Acting
        // only on true runs one mode handler for each switch.
        if (checked)
            connection_->rbUSBClick();
    });
    connect(u.rbIPmode, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            connection_->rbIPmodeClick();
    });
    connect(u.btGPRS_Connect, &QPushButton::clicked, this,
            [this] { connection_->btGPRS_ConnectClick(); });
    connect(u.btGPRS_Disconnect, &QPushButton::clicked, this,
            [this] { connection_->btGPRS_DisconnectClick(); });
    // The relay learns which view is open; the status tab is index 1.
    connect(u.pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            keepAliveBurst();
    });
    wireDetailsWindow();
}

void TMainForm::wireDetailsWindow() {
    TFormDetails* details = windows_.details.get();
    details->setOwner(this);
    connect(ui().btDetails, &QPushButton::clicked, this, [this, details] {
        focusDummy();
        // Read before show(), after which it would always be false. Only a window that was hidden
        // gets centred, so one that is open already stays where the user has put it. The other
        // windows opened from here follow the same rule.
        const bool opening = !details->isVisible();
        details->show();
        if (opening)
            centreOn(details, this);
        details->raise();
        keepAliveBurst();
    });
    connect(details, &TFormDetails::hidden, this, [this] {
        // Hiding this window changes bit 1 of the view mode, which the relay is told by a burst.
        // During formClose() the session is being ended, so no burst is started then.
        if (!closing_ && connection_->linkMode() == ConnectionManager::LinkMode::Ip)
            keepAliveBurst();
    });
    connect(details, &TFormDetails::saveRequested, this, [this] { saveCommunicationLog(); });
}

void TMainForm::saveCommunicationLog() {
    const QString file = chooseFile(
        context_.scheduler, windows_.details.get(), QFileDialog::AcceptSave,
        {QStringLiteral("Text file"), QStringLiteral("*.TXT"), QString(), QStringLiteral("*.TXT")},
        recentFolder_);
    if (file.isEmpty())
        return;
    // Collected after the file has been chosen, so the log holds what the memos show at that
    // moment, including lines that came in while the dialog was open.
    const QByteArray log = communicationLog(ui().lbVersion->text(), windows_.details->memos());
    if (const auto error = writeWholeFile(file, log))
        GuardedApplication::showGeneralError(*error);
}

// Has to run before any window that takes its texts from the text container connects to
// activeLanguageChanged. Qt calls slots in the order they were connected, so the localizers bound
// here put the container into the new language first, and those windows then read new texts rather
// than old ones.
void TMainForm::bindLocalizers() {
    struct Binding {
        QWidget* window;
        const char* section;
        const QStringList* properties;
    };
    const Binding bindings[] = {
        {this, "MainForm", &kMainProperties},
        {windows_.texts.get(), "TextContainer", &kCaptionHint},
        {windows_.details.get(), "FormDetails", &kCaptionHint},
        {windows_.onOffMode.get(), "FormOnOffMode", &kWithItems},
        {windows_.dialog.get(), "FormDialog", &kCaptionHint},
        {windows_.update.get(), "FormUpdate", &kCaptionHint},
        {windows_.message.get(), "MessageForm", &kCaptionHint},
        {windows_.passwordEntry.get(), "PWForm", &kCaptionHint},
    };
    for (const Binding& b : bindings) {
        localizers_.push_back(
            new FormLocalizer(b.window, QString::fromLatin1(b.section), *b.properties, languages_));
    }
}

// Growing comes before clamping, since a window that grew afterwards could reach past the screen's
// edge. The growth belongs to the first show only and leaves a size chosen by the user alone; the
// clamp runs at every show.
void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstShowPending_)
        growToContents(this);
    clampToScreen(this);
    if (firstShowPending_)
        formShow();
}

// The order matters: settings_ is read first, then the language files and the skin are put in
// place, and only then can spbLangClick() switch the language and redraw. firstShowPending_ is
// cleared near the end, because unpackResources() runs only while it is set and spbLangClick()
// would otherwise call show() from within the show event.
void TMainForm::formShow() {
    settings_ = IniFile::load(context_.settingsPath);
    unpackResources();
    const StoredSettings stored = StoredSettings::read(settings_);
    spbLangClick(languageIndexForCode(stored.languageCode));
    ui().cbSavePWD->setChecked(stored.savePassword);
    windows_.update->ui().cbAllowDownloadQuery->setChecked(stored.allowUpdateChecks);
    configureUpdater(stored.allowUpdateChecks);
    // formCreate() hid this button, but click() works on a hidden button as long as it is enabled.
    // The program thus starts the USB connection by the same handler as a real click.
    ui().btnUSBConnect->click();
    paramProc();
    firstShowPending_ = false;
    loadConnectionSettings();
}

void TMainForm::configureUpdater(bool allowed) {
    TUpdater* updater = context_.updater;
    if (!updater)
        return;
    // The first callback answers whether language index 0, the ENG entry, is active; the last one
    // gives the update window its texts from the text container.
    windows_.update->attach(updater, {this, [this] { return languages_.activeLanguage() == 0; },
                                      [this] { skin_.redraw(windows_.update.get()); },
                                      [this](const char* id) { return text(id); }});
    updater->setWindow(windows_.update.get());
    updater->ConfigureUpdater(QStringLiteral("GPRS_Zalvo"), QString::fromLatin1(kProgramVersion),
                              allowed, true);
    updater->setRestartHandler([this](QObject*, const QString&) { onRestart(); });
    // The updater is configured even when checks are not allowed, so that a click on the version
    // label can still start one. Only this automatic check depends on the setting.
    if (allowed)
        updater->StartUpdateCheck(true, false);
}

void TMainForm::onRestart() {
    // Set before close(), which calls closeEvent() directly: the question about unsaved changes
    // reads this flag to leave out its Cancel.
    restarting_ = true;
    close();
}

void TMainForm::unpackResources() {
    if (!firstShowPending_)
        return;
    // This list and kNames run in parallel, and the index is the language index as well: 0 is ENG,
    // 1 is SK and 2 is RO, the same numbers as the flag buttons' tags.
    static const char* const kLanguageResources[] = {
        ":/lang/GPRS_Zalvo_EN.lng", ":/lang/GPRS_Zalvo_SK.lng", ":/lang/GPRS_Zalvo_RO.lng"};
    static const char* const kNames[] = {"ENG=", "SK=", "RO="};
    for (int i = 0; i < 3; ++i) {
        const QString path = temporaryFiles_.languageFile(i);
        const QString error =
            TemporaryFiles::write(path, resourceBytes(QString::fromLatin1(kLanguageResources[i])));
        // Throwing leaves formShow() before a language is chosen. firstShowPending_ is then still
        // true, so a later show event would try the whole sequence again.
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        QString entryPath = path;
        // A user's own English file takes the place of the built-in one in entry 0 only. The
        // built-in file is written all the same, and its path is used whenever the user's file is
        // absent.
        if (i == 0 && QFile::exists(temporaryFiles_.userEnglishFile()))
            entryPath = temporaryFiles_.userEnglishFile();
        languages_.setEntry(i, QString::fromLatin1(kNames[i]) + entryPath);
    }
    const QString skinError = TemporaryFiles::write(
        temporaryFiles_.skinFile(), resourceBytes(QStringLiteral(":/skin/Zalvo3Skin.qss")));
    if (!skinError.isEmpty())
        throw std::runtime_error(skinError.toStdString());
    setUpSkin();
}

void TMainForm::setUpSkin() {
    skin_.load(temporaryFiles_.skinFile());
    // The details window, the event information window and the event grids keep the
    // system's look: their contents are read closely and the skin's colours got in the way.
    skin_.addWindow(this, {ui().cgEvents});
    for (QWidget* window : std::initializer_list<QWidget*>{
             windows_.passwordEntry.get(), windows_.dialog.get(), windows_.update.get(),
             windows_.message.get(), windows_.newPassword.get(), windows_.onOffMode.get()}) {
        skin_.addWindow(window);
    }
    skin_.activate();
}

void TMainForm::paramProc() {
    if (context_.arguments.isEmpty())
        return;
    const QString argument = context_.arguments.first();
    // A whole number of any size or sign; only 1 to 65535 names a port, every other number is
    // passed over without a word.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    // Only the first argument is read. Text that is no whole number, such as "80x", gets a message
    // and goes no further.
    if (!wholeNumber.match(argument).hasMatch()) {
        showSystemMessage(text("lbTXT_BAD_PORT_NUMBER"));
        return;
    }
    bool fits = false;
    const qlonglong port = argument.toLongLong(&fits);
    // "+8080" gives 8080 and is accepted, while "0" and "70000" fail the range. A number of 30
    // digits passes the pattern, but toLongLong() reports that it does not fit, so its value is
    // not used. Without a relay link the port is ignored too. The relay is given the argument as
    // typed, not the converted number.
    if (fits && port >= 1 && port <= 65535 && gprs_)
        gprs_->setRelayPort(argument);
}

void TMainForm::loadConnectionSettings() {
    const StoredSettings stored = StoredSettings::read(settings_);
    ui().edServerIP->setText(stored.serverIp);
    ui().edSerialNr->setText(stored.serialNumber);
    // The codec is built from the configuration and the adapter address, exactly as in
    // saveSettings(). Both places must use the same two sources, or a stored password could not be
    // read back.
    ui().edPWD->setText(
        ServerPasswordCodec::fromConfiguration(context_.configuration, readAdapterAddress())
            .decode(stored.storedPassword));
    // The loaded password counts as the confirmed one until the server login reports another
    // through its callback in createRelayLink().
    confirmedServerPassword_ = ui().edPWD->text();
}

void TMainForm::saveSettings() {
    // The program may be shutting down: the relay link's pending waits end now.
    if (gprs_)
        gprs_->setClosing();
    SettingsSnapshot snapshot;
    snapshot.serverIp = ui().edServerIP->text();
    snapshot.serialNumber = ui().edSerialNr->text();
    snapshot.savePassword = ui().cbSavePWD->isChecked();
    snapshot.passwordText = ui().edPWD->text();
    snapshot.activeLanguage = languages_.activeLanguage();
    snapshot.allowUpdateChecks = windows_.update->ui().cbAllowDownloadQuery->isChecked();
    // Starts from the file as it is on disk rather than from an empty one, so entries that the
    // snapshot does not write are kept.
    IniFile ini = IniFile::load(context_.settingsPath);
    snapshot.writeTo(
        ini, ServerPasswordCodec::fromConfiguration(context_.configuration, readAdapterAddress()));
    // At exit there is no window left to tell; the previous settings file stays as it was.
    if (const QString error = ini.save(context_.settingsPath); !error.isEmpty())
        qWarning("settings not saved: %s", qPrintable(error));
}

// Translating the main window replaces list items too, which can lose a combo box's selection. The
// indexes of cmbCLIP1 to cmbCLIP4 and cbZoneUnit1 to cbZoneUnit4 are therefore noted before the
// switch and set again after it: a box standing at index 2 stands at 2 again, with the new
// wording. A name that is not found is passed over.
void TMainForm::spbLangClick(int tag) {
    QList<QComboBox*> kept;
    for (int i = 1; i <= 4; ++i) {
        for (const QString& name :
             {QStringLiteral("cmbCLIP%1").arg(i), QStringLiteral("cbZoneUnit%1").arg(i)}) {
            if (auto* combo = findChild<QComboBox*>(name))
                kept << combo;
        }
    }
    std::vector<int> selections;
    for (QComboBox* combo : kept)
        selections.push_back(combo->currentIndex());

    // Set before the switch, so that retranslate() below can put the last message over this
    // placeholder and not the other way round.
    ui().MainStatusPanel->setText(QStringLiteral("   -   "));
    languages_.setActiveLanguage(tag);
    // The last message stays, in the new language.
    if (statusLine_)
        statusLine_->retranslate();
    update();
    windows_.texts->update();
    skin_.redraw(this);
    skin_.redraw(windows_.texts.get());
    status_->retranslate();
    for (qsizetype i = 0; i < kept.size(); ++i)
        kept[i]->setCurrentIndex(selections[static_cast<std::size_t>(i)]);
    // During the first show this runs from within the show event, where another show() has no
    // place.
    if (!firstShowPending_)
        show();
    for (QWidget* window : std::initializer_list<QWidget*>{
             windows_.passwordEntry.get(), windows_.newPassword.get(), windows_.details.get(),
             windows_.onOffMode.get(), windows_.message.get(), windows_.dialog.get()}) {
        // Each window has its own guarded() call, so a failure in one does not keep the others
        // from being redrawn.
        guarded("redraw a window in the new skin", [&] {
            window->update();
            skin_.redraw(window);
        });
    }
    activateWindow();
    focusDummy();
}

void TMainForm::showGsmHistory() {
    if (!gsmWindow_) {
        gsmWindow_ = new TFormGsmHistory(*gsmHistory_, *windows_.texts, this);
        // Closing deletes the window, after which gsmWindow_ reads null and the next click builds
        // a new one. No readings are lost by that: they are kept in gsmHistory_, which this window
        // owns. The commissioning and difference windows are handled in the same way.
        gsmWindow_->setAttribute(Qt::WA_DeleteOnClose);
        // Made after the localizers were bound, so the catalogue has its new texts by then.
        connect(&languages_, &LanguageSource::activeLanguageChanged, gsmWindow_,
                &TFormGsmHistory::retranslate);
    }
    const bool opening = !gsmWindow_->isVisible();
    gsmWindow_->showHistory();
    if (opening)
        centreOn(gsmWindow_, this);
}

void TMainForm::showCommission() {
    if (!commissionWindow_) {
        // The commissioning window gets the link and a set of callbacks rather than the main
        // window itself. The callbacks look up the present state at each call, so a change of link
        // mode or language while it is open is seen.
        TFormCommission::Links links{
            *link_,
            context_.scheduler,
            *linkStatus_,
            [this] {
                // Connected means a running session in IP mode and an attached module in USB mode.
                // relay() is null when the relay settings were unusable, so it is tested before it
                // is asked for its session.
                return linkStatus_->ipMode()
                           ? linkStatus_->relay() && linkStatus_->relay()->sessionConnected()
                           : linkStatus_->usbConnected();
            },
            [this](const ParameterDifference& d) {
                return inEditorWords(d, *this, *windows_.texts);
            },
            [this] { return uiLanguageOfIndex(languages_.activeLanguage()); },
            [this] {
                const QString factory =
                    context_.configuration.value(QStringLiteral("Module/DefaultPassword"))
                        .value_or(QString());
                // True only if a factory password is configured and the session's access password
                // equals it. The test for empty comes first, since an unset factory password would
                // otherwise match an empty access password.
                return !factory.isEmpty() && password_->accessPassword() == factory.toLatin1();
            },
            [this](bool passed, const QString& why, const QByteArray& image, const QString& note) {
                siteBook_->recorder().commissioned(passed, why, image, note);
            },
            [this](const QString& note) { siteBook_->recorder().noteOnModule(note); },
            [this] { return siteBook_->recorder().siteAndCustomer(); }};
        commissionWindow_ = new TFormCommission(std::move(links), languages_, this);
        commissionWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    const bool opening = !commissionWindow_->isVisible();
    commissionWindow_->show();
    commissionWindow_->raise();
    if (opening)
        centreOn(commissionWindow_, this);
}

// Follows a compare that found a difference: reads the rest of the module into a local image,
// lists how it differs from parameterImage_ and returns the module's image. An empty array tells
// runTransfer() that there is no complete image, because the read failed, was stopped or the
// window closed during it. parameterImage_ itself is not changed.
QByteArray TMainForm::showDifferences() {
    ParameterImage module;
    const ModuleTransfer::Result rest = transfer_->readRestOfModule(module);
    if (closing_)
        return {};
    // Set even if the rest cannot be read, since the compare has found a difference in either
    // case. The next commandSent() sees the flag and resets the progress bar.
    differenceShown_ = true;
    if (!rest.ok()) {
        // An open list would now be stale: it goes, and its window says why.
        if (diffWindow_)
            diffWindow_->showNoList(rest.outcome == ModuleTransfer::Outcome::Stopped
                                        ? "lbTXT_DIFF_REST_STOPPED"
                                        : "lbTXT_DIFF_REST_FAILED");
        statusLine_->showResult(differingCompareWithoutList(rest.outcome, linkFacts()));
        return {};
    }
    if (!diffWindow_) {
        diffWindow_ = new TFormParameterDiff(*windows_.texts, this);
        diffWindow_->setAttribute(Qt::WA_DeleteOnClose);
        diffWindow_->setWording([this](const ParameterDifference& d) {
            return inEditorWords(d, *this, *windows_.texts);
        });
        connect(&languages_, &LanguageSource::activeLanguageChanged, diffWindow_,
                &TFormParameterDiff::retranslate);
    }
    const bool opening = !diffWindow_->isVisible();
    const std::vector<ParameterDifference> differences = diffImages(parameterImage_, module);
    diffWindow_->showDifferences(differences);
    if (opening)
        centreOn(diffWindow_, this);
    statusLine_->showResult(differingCompare(static_cast<int>(differences.size())));
    return module.image();
}

QString TMainForm::text(const char* id) const {
    return windows_.texts->text(id);
}

void TMainForm::showSystemMessage(const QString& text) {
    windows_.message->showMessage(text);
}

void TMainForm::postMemoText(MemoLines* memo, const QString& text, bool alwaysWrite,
                             MessageQueue::Start start) {
    queue_.postMemoText(memo, text, alwaysWrite, start);
}

void TMainForm::focusDummy() {
    ui().btnFocusDummy->setFocus();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Asked once, before anything is closed; after a restart the new program runs already,
    // so the question has no Cancel then.
    if (!closing_ && !closeWithoutQuestion_ && !editorChangesKept(!restarting_)) {
        // Without ignore() Qt would go on and close the window although the user chose to stay.
        event->ignore();
        return;
    }
    // formClose() sets closing_ as its first act, so another close event, even one that arrives
    // while it is running, does not take the parts down a second time.
    if (!closing_)
        formClose();
    QWidget::closeEvent(event);
}

// The returned function writes straight to the first details memo and not through queue_, so a
// fault during closing still appears after the queue has been stopped. Both texts go into one
// arg() call, so a "%1" inside a step's name is not mistaken for a place to fill. It captures this
// and must not be called after the window is gone.
FaultLog TMainForm::faultLog() {
    return [this](const QString& step, const QString& fault) {
        detailsMemos_[0].appendLine(QStringLiteral("%1: %2").arg(step, fault));
    };
}

// Every step after the flag has its own guarded() call, so one that fails does not keep the later
// ones from running. The link is shut down before the windows are closed, and the temporary files
// go last, when the skin loaded from one of them is no longer active.
void TMainForm::formClose() {
    closing_ = true;
    // This may run inside a transfer's or a dialog's wait: end those first, or the exit would
    // wait on a countdown that is about to stop.
    guarded("close: end the waits", [this] { context_.scheduler.endWaits(); });
    guarded("close: disconnect from the server", [this] { connection_->btGPRS_DisconnectClick(); });
    guarded("close: stop the link timers", [this] { connection_->stopLinkTimers(); });
    guarded("close: stop the reply wait", [this] { link_->waiter.stop(); });
    // Comes after the disconnect, whose reports to the connection log still pass through this
    // queue.
    guarded("close: stop the message queue", [this] { queue_.stop(); });
    guarded("close: hide the window", [this] { hide(); });
    guarded("close: put the skin away", [this] { skin_.deactivate(); });
    guarded("close: close the USB link", [this] { connection_->dropUsbLink(); });
    guarded("close: close the message window", [this] { windows_.message->close(); });
    guarded("close: close the event list", [this] {
        if (TEventList* list = events_->eventList())
            list->close();
    });
    // With WA_DeleteOnClose the deletion itself waits for the event loop. If the loop does not
    // come to it any more, the destructor deletes the window before gsmHistory_ goes.
    guarded("close: close the GSM history", [this] {
        if (gsmWindow_)
            gsmWindow_->close();
    });
    guarded("close: close the difference list", [this] {
        if (diffWindow_)
            diffWindow_->close();
    });
    guarded("close: close the site book", [this] { siteBook_->close(); });
    // The splash window was handed in from outside and may be absent, hence the test.
    guarded("close: close the splash window", [this] {
        if (splash_)
            splash_->close();
    });
    guarded("close: delete the temporary files", [this] { temporaryFiles_.deleteAll(); });
}

} // namespace zalvo
