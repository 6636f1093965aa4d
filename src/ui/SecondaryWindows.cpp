#include "SecondaryWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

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

TFormDetails::TFormDetails(QWidget* parent) : DesignedWindow(parent, Qt::Window) {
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

CommunicationMemos TFormDetails::memos() const {
    const auto lines = [](const QPlainTextEdit* memo) {
        const QString text = memo->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    };
    return {lines(ui().Memo5), lines(ui().Memo3), lines(ui().Memo4), lines(ui().MemoDTMF)};
}

void TFormDetails::showEvent(QShowEvent* event) {
    resize(kShownWidth, height());
    ui().btnFocusDummy->setFocus();
    DesignedWindow::showEvent(event);
}

void TFormDetails::hideEvent(QHideEvent* event) {
    DesignedWindow::hideEvent(event);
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
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible() && !closed_) {
        // The user finishes with the method before going back to the main window.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !closed_) {
                raise();
                activateWindow();
            }
        });
    }
}

TEListInfoForm::TEListInfoForm(QWidget* parent)
    : DesignedWindow(parent, Qt::ToolTip | Qt::FramelessWindowHint) {}

TFormUpdate::TFormUpdate(QWidget* parent)
    : DesignedWindow(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

} // namespace zalvo
