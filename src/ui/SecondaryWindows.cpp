#include "SecondaryWindows.h"

#include "FocusKeeper.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

namespace zalvo {

TFormDialog::TFormDialog(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    ui().Label1->setAlignment(Qt::AlignCenter);
    connect(ui().btnYes, &QPushButton::clicked, this, [this] {
        yes_ = true;
        answered_ = true;
        hide();
    });
    connect(ui().btnNo, &QPushButton::clicked, this, [this] {
        yes_ = false;
        answered_ = true;
        hide();
    });
}

bool TFormDialog::ask(Scheduler& scheduler, const QPoint& topLeft) {
    answered_ = false;
    yes_ = false;
    setWindowModality(Qt::ApplicationModal);
    move(topLeft);
    show();
    raise();
    activateWindow();
    scheduler.processUntil([this] { return answered_ || !isVisible(); });
    hide();
    return yes_;
}

void TFormDialog::closeEvent(QCloseEvent* event) {
    answered_ = true;
    QWidget::closeEvent(event);
}

TFormDetails::TFormDetails(QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                                 Qt::WindowCloseButtonHint) {
    const auto onClick = [this](QPushButton* button, auto handler) {
        connect(button, &QPushButton::clicked, this, [this, handler] {
            ui().btnFocusDummy->setFocus();
            handler();
        });
    };
    onClick(ui().btStart, [this] { setPaused(!paused_); });
    onClick(ui().btClear, [this] {
        for (QPlainTextEdit* memo : {ui().Memo3, ui().Memo4, ui().Memo5, ui().MemoDTMF})
            memo->clear();
    });
    onClick(ui().btClose, [this] { hide(); });
    onClick(ui().btSave, [this] { emit saveRequested(); });
}

void TFormDetails::setPaused(bool paused) {
    paused_ = paused;
    QPushButton* button = ui().btStart;
    button->setText(paused ? QStringLiteral("Start") : QStringLiteral("Stop"));
    QFont font = button->font();
    font.setBold(paused);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, paused ? QColor(0, 128, 0) : QColor(255, 0, 0));
    button->setPalette(palette);
}

void TFormDetails::setOwner(QWidget* owner) {
    owner_ = owner;
}

CommunicationMemos TFormDetails::memos() const {
    // Block by block: the plain text of the whole document would turn a no-break space (module
    // byte 0xA0) into a plain one, and the log must hold the bytes the module sent.
    const auto lines = [](const QPlainTextEdit* memo) {
        QStringList all;
        const QTextDocument* document = memo->document();
        if (document->isEmpty())
            return all;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            all << block.text();
        return all;
    };
    return {lines(ui().Memo5), lines(ui().Memo3), lines(ui().Memo4), lines(ui().MemoDTMF)};
}

void TFormDetails::showEvent(QShowEvent* event) {
    if (owner_ && owner_->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(owner_->windowHandle());
    // A restore from the minimised state is a show of its own kind (spontaneous): the width
    // the user gave the window meanwhile stays. The width is the outer one, frame included.
    if (!event->spontaneous()) {
        const int frame = frameGeometry().width() - geometry().width();
        resize(std::max(kShownWidth - frame, minimumSizeHint().width()), height());
        ui().btnFocusDummy->setFocus();
    }
    DesignedWindow::showEvent(event);
}

void TFormDetails::hideEvent(QHideEvent* event) {
    DesignedWindow::hideEvent(event);
    // Minimising hides the window spontaneously; the relay's burst is for a real hide only.
    if (!event->spontaneous())
        emit hidden();
}

TPWForm::TPWForm(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    echoPasswordsAsStars(this);
}

TNewPW::TNewPW(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    ui().edMasterCode->hide();
    echoPasswordsAsStars(this);
}

void TNewPW::keyPressEvent(QKeyEvent* event) {
    // The fields pass Enter on to the window; a disabled "OK" ignores it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        if (ui().btNewPW->isEnabled() && ui().btNewPW->isVisible())
            ui().btNewPW->click();
        event->accept();
        return;
    }
    DesignedWindow::keyPressEvent(event);
}

void echoPasswordsAsStars(QWidget* window) {
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->echoMode() == QLineEdit::Password ||
            field->echoMode() == QLineEdit::PasswordEchoOnEdit)
            field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
}

TFormOnOffMode::TFormOnOffMode(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    connect(ui().btClose, &QPushButton::clicked, this, [this] {
        ui().btnFocusDummy->setFocus();
        emit methodChosen(selected());
        close();
    });
    FocusKeepers::watch(this);
}

void TFormOnOffMode::choose(int current) {
    const QList<QRadioButton*> items{ui().rgOnOffMode_0, ui().rgOnOffMode_1, ui().rgOnOffMode_2,
                                     ui().rgOnOffMode_3, ui().rgOnOffMode_4, ui().rgOnOffMode_5};
    if (current >= 0 && current < items.size())
        items[current]->setChecked(true);
    closed_ = false;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

int TFormOnOffMode::selected() const {
    const QList<QRadioButton*> items{ui().rgOnOffMode_0, ui().rgOnOffMode_1, ui().rgOnOffMode_2,
                                     ui().rgOnOffMode_3, ui().rgOnOffMode_4, ui().rgOnOffMode_5};
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isChecked())
            return i;
    }
    return -1;
}

void TFormOnOffMode::closeEvent(QCloseEvent* event) {
    closed_ = true;
    QWidget::closeEvent(event);
}

void TFormOnOffMode::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !closed_ &&
        FocusKeepers::holds(this)) {
        // The user finishes with the method before going back to the main window.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !closed_ && FocusKeepers::holds(this)) {
                raise();
                activateWindow();
            }
        });
    }
}

TEListInfoForm::TEListInfoForm(QWidget* parent)
    : DesignedWindow(parent, Qt::ToolTip | Qt::FramelessWindowHint) {}

TFormUpdate::TFormUpdate(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      timerPercentage_(new QTimer(this)) {
    timerPercentage_->setObjectName(QStringLiteral("TimerPercentage"));
    timerPercentage_->setInterval(100);
    connect(timerPercentage_, &QTimer::timeout, this, &TFormUpdate::timerPercentageTimer);
    connect(ui().btnStartDownload, &QPushButton::clicked, this,
            &TFormUpdate::btnStartDownloadClick);
    connect(ui().btnDontDownload, &QPushButton::clicked, this, &TFormUpdate::btnDontDownloadClick);
    connect(ui().btnOK, &QPushButton::clicked, this, &TFormUpdate::btnOKClick);
    ui().btnFocusDummy->setFixedSize(0, 0);
    ui().lbDownloadRefused->setWordWrap(true);
    ui().lbNoDownloadRequired->setWordWrap(true);
    // Versions come from the update server: shown as they are, never as markup.
    for (QLabel* label : {ui().lbCurrentVersion, ui().lbNewVersion, ui().lbNoDownloadRequired,
                          ui().lbDownloadRefused})
        label->setTextFormat(Qt::PlainText);
    FocusKeepers::watch(this);
}

TFormUpdate::~TFormUpdate() {
    if (updater_)
        updater_->setWindow(nullptr);
}

void TFormUpdate::attach(TUpdater* updater, Surroundings surroundings) {
    updater_ = updater;
    surroundings_ = std::move(surroundings);
}

QString TFormUpdate::catalogueText(const char* id) const {
    return surroundings_.text ? surroundings_.text(id) : QString();
}

// A version text longer than its column widens the window through its layout, up to the
// screen's width; what still does not fit is shortened in the middle and shown whole in the
// label's tooltip.
void TFormUpdate::fillVersions(const QString& current, const QString& remote) {
    const std::pair<QLabel*, QString> values[] = {{ui().lbCurrentVersion, current},
                                                  {ui().lbNewVersion, remote}};
    for (const auto& [label, text] : values) {
        label->setText(text);
        label->setToolTip(QString());
    }
    const int margin = fontMetrics().averageCharWidth();
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    const int design = kDesignWidth;
    const int limit =
        std::max(design, shownOn ? shownOn->availableGeometry().width() - 4 * margin : design);
    layout()->activate();
    const int excess = minimumSizeHint().width() - limit;
    if (excess <= 0)
        return;
    for (const auto& [label, text] : values) {
        const QFontMetrics metrics = label->fontMetrics();
        const int room = std::max(0, label->minimumSizeHint().width() - excess);
        if (metrics.horizontalAdvance(text) <= room)
            continue;
        label->setText(metrics.elidedText(text, Qt::ElideMiddle, room));
        label->setToolTip(text);
    }
}

void TFormUpdate::indentCheckBox() {
    // The English texts leave the box further in, as the English design does.
    const bool english = surroundings_.englishActive && surroundings_.englishActive();
    const int windowMargin = layout()->contentsMargins().left();
    ui().boxAllowQuery->setContentsMargins((english ? 80 : 30) - windowMargin, 0, 0, 0);
}

void TFormUpdate::fitToContents(int designHeight) {
    // The design's size at the standard face; whatever the shown texts need beyond it.
    layout()->activate();
    QSize size = QSize(kDesignWidth, designHeight).expandedTo(minimumSizeHint());
    if (layout()->hasHeightForWidth())
        size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(size.width())));
    setFixedSize(size);
}

void TFormUpdate::showCentred(int designHeight) {
    fitToContents(designHeight);
    if (surroundings_.redraw)
        surroundings_.redraw();
    // Shown first: the frame's size is known only once the window has one.
    show();
    if (QWidget* main = surroundings_.mainWindow) {
        // Outer sizes on both sides, title bars included, as the window manager places them.
        const QRect frame = main->frameGeometry();
        const QSize own = frameGeometry().size();
        const int top = frame.top() + qRound(frame.height() / 2.0) - qRound(own.height() / 2.0);
        const int left = frame.left() + qRound(frame.width() / 2.0) - qRound(own.width() / 2.0);
        move(left, top);
    }
    clampToScreen(this);
}

void TFormUpdate::offerNewerVersion(const QString& current, const QString& remote) {
    restoreDesign();
    fillVersions(current, remote);
    ui().lbNoDownloadRequired->hide();
    ui().btnOK->hide();
    ui().lbDownloadRefused->clear();
    ui().lbDownloadRefused->show();
    // A new offer starts afresh, whatever an earlier download left on the window.
    ui().btnStartDownload->setEnabled(true);
    ui().btnDontDownload->setEnabled(true);
    ui().pbUpdate->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{ui().lbWantToDownload, ui().lbWaitForRestart,
                                                      ui().btnStartDownload, ui().btnDontDownload,
                                                      ui().pbUpdate})
        w->show();
    indentCheckBox();
    showCentred(kOfferHeight);
}

void TFormUpdate::reportUpToDate(const QString& current, const QString& remote) {
    report(current, remote, catalogueText("lbTXT_NO_UPDATE_REQUIRED"));
}

void TFormUpdate::reportOutOfDate(const QString& current, StatementDoubt why) {
    // Either way the PC's clock is the likely culprit: the publisher renews the statement in
    // time and never dates it ahead.
    const char* what = why == StatementDoubt::FromTheFuture ? "lbTXT_UPDATE_FROM_FUTURE"
                                                            : "lbTXT_UPDATE_OUT_OF_DATE";
    report(current, QStringLiteral("-"),
           catalogueText(what) + u'\n' + catalogueText("lbTXT_UPDATE_CHECK_CLOCK"));
}

void TFormUpdate::reportNoAnswer(const QString& current) {
    report(current, QStringLiteral("-"), catalogueText("lbTXT_UPDATE_NO_ANSWER"));
}

void TFormUpdate::reportManagedBySystem(const QString& current, const QString& remote) {
    report(current, remote, catalogueText("lbTXT_UPDATE_BY_PACKAGE_MANAGER"));
}

void TFormUpdate::report(const QString& current, const QString& remote, const QString& message) {
    restoreDesign();
    fillVersions(current, remote);
    QLabel* line = ui().lbNoDownloadRequired;
    line->setText(message);
    line->show();
    for (QWidget* w : std::initializer_list<QWidget*>{ui().lbWantToDownload, ui().lbWaitForRestart,
                                                      ui().btnStartDownload, ui().btnDontDownload,
                                                      ui().pbUpdate, ui().lbDownloadRefused})
        w->hide();
    indentCheckBox();
    ui().cbAllowDownloadQuery->show();
    ui().btnOK->show();
    showCentred(kReportHeight);
}

void TFormUpdate::reportRefusal(UpdateRefusal why) {
    timerPercentage_->stop();
    const QLabel* reason = ui().lbTXT_DOWNLOAD_FAILED; // none: the catalogue has the text
    switch (why) {
    case UpdateRefusal::DownloadFailed:
        break;
    case UpdateRefusal::Unsigned:
        reason = ui().lbTXT_UPDATE_UNSIGNED;
        break;
    case UpdateRefusal::BadSignature:
        reason = ui().lbTXT_UPDATE_BAD_SIGNATURE;
        break;
    case UpdateRefusal::ReplaceFailed:
        reason = ui().lbTXT_UPDATE_NOT_REPLACED;
        break;
    case UpdateRefusal::DoesNotStart:
        reason = nullptr;
        break;
    }
    // The reason takes the place of the promise to restart; the offer can no longer be taken
    // and the window says how to leave it.
    QLabel* line = ui().lbDownloadRefused;
    line->setText(reason ? reason->text() : catalogueText("lbTXT_UPDATE_DOES_NOT_START"));
    line->show();
    ui().lbWaitForRestart->hide();
    ui().btnStartDownload->setEnabled(false);
    QPushButton* close = ui().btnOK;
    if (okText_.isNull())
        okText_ = close->text();
    close->setText(surroundings_.text ? surroundings_.text("lbTXT_UPDATE_CLOSE") : okText_);
    close->show();
    fitToContents(kOfferHeight);
    // Closed while downloading: the user still learns why nothing happened.
    if (!isVisible())
        show();
}

// What a refusal changed goes back to the design before the window shows anything else.
void TFormUpdate::restoreDesign() {
    if (!okText_.isNull()) {
        ui().btnOK->setText(okText_);
        okText_ = QString();
    }
}

void TFormUpdate::closeForRestart() {
    timerPercentage_->stop();
    close();
}

void TFormUpdate::btnStartDownloadClick() {
    ui().btnFocusDummy->setFocus();
    ui().btnDontDownload->setEnabled(false);
    timerPercentage_->start();
    if (updater_)
        updater_->answerDownload();
}

void TFormUpdate::btnDontDownloadClick() {
    ui().btnFocusDummy->setFocus();
    if (updater_)
        updater_->answerDecline();
    close();
}

void TFormUpdate::btnOKClick() {
    ui().btnFocusDummy->setFocus();
    close();
}

void TFormUpdate::timerPercentageTimer() {
    if (ui().pbUpdate->value() >= ui().pbUpdate->maximum()) {
        timerPercentage_->stop();
        return;
    }
    const int percent = updater_ ? updater_->downloadPercent() : 0;
    if (percent != 0)
        ui().pbUpdate->setValue(percent);
}

bool TFormUpdate::event(QEvent* event) {
    // Hidden, the window still measures its contents afresh when a text changes: Qt refreshes
    // the nested layouts only when it lays out a shown window.
    if (event->type() == QEvent::LayoutRequest && !isVisible() && layout())
        layout()->activate();
    return DesignedWindow::event(event);
}

void TFormUpdate::showEvent(QShowEvent* event) {
    closeInProgress_ = false;
    QWidget::showEvent(event);
}

void TFormUpdate::hideEvent(QHideEvent* event) {
    // The size fixed for the texts last shown goes with them; the next showing measures anew.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    DesignedWindow::hideEvent(event);
}

void TFormUpdate::closeEvent(QCloseEvent* event) {
    closeInProgress_ = true;
    if (updater_)
        updater_->windowClosed();
    QWidget::closeEvent(event);
}

void TFormUpdate::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    takeFocusBack(this, event, closeInProgress_);
}

} // namespace zalvo
