/*
 * Turns one open question into at most one reply. ask() shows it for an account, and the buttons,
 * Return, Escape and closing the window all end in answer(), where the answered_ flag lets the
 * first reply through and drops later ones.
 */
#include "TFormSiteName.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace zalvo {

TFormSiteName::TFormSiteName(QWidget* parent)
    : DesignedWindow(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    connect(ui().btSiteNameOK, &QPushButton::clicked, this, [this] { answer(true); });
    connect(ui().btSiteNameCancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(ui().edSiteName, &QLineEdit::returnPressed, this, [this] { answer(true); });
}

void TFormSiteName::ask(const QString& account, const QString& moduleLine) {
    // A question still open for another module is answered "no name" first.
    if (!answered_ && account != account_)
        emit declined(account_);
    account_ = account;
    answered_ = false;
    ui().lbSiteNameModule->setText(moduleLine);
    ui().edSiteName->clear();
    show();
    raise();
    activateWindow();
    ui().edSiteName->setFocus();
}

void TFormSiteName::answer(bool ok) {
    if (answered_)
        return;
    // Set before the signal and hide(), so that a slot closing this window finds the question
    // answered already.
    answered_ = true;
    const QString name = ui().edSiteName->text().simplified();
    if (ok && !name.isEmpty())
        emit named(account_, name);
    else
        emit declined(account_);
    hide();
}

void TFormSiteName::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        answer(false);
        return;
    }
    DesignedWindow::keyPressEvent(event);
}

void TFormSiteName::closeEvent(QCloseEvent* event) {
    // Closing after an answer emits nothing more: answer() returns at once then.
    answer(false);
    DesignedWindow::closeEvent(event);
}

} // namespace zalvo
