/*
 * Logs in to the module again and again with the password held in accessPassword_, and swaps that
 * password when the user enters or changes it. pwTimer_ drives the repeated log-in through
 * repeatTick; changeTimer_ delays the change command until changeStep. The module's answers stop
 * the repeat or update the view, which may be null.
 */
#include "PasswordSession.h"

#include <PasswordCommands.h>

namespace zalvo {

PasswordSession::PasswordSession(LinkState& state, CommandSender& sender, Scheduler& scheduler,
                                 QByteArray defaultPassword)
    : state_(state), sender_(sender), accessPassword_(std::move(defaultPassword)),
      pwTimer_(scheduler.createTimer(kFirstRepeatMs, [this] { repeatTick(); })),
      changeTimer_(scheduler.createTimer(
          kChangeDelayMs, [this] { changeStep(); }, true)) {}

PasswordSession::~PasswordSession() = default;

void PasswordSession::startRepeat(Millis firstInterval) {
    pwTimer_->setInterval(firstInterval);
    pwTimer_->start();
}

void PasswordSession::stopRepeat() {
    pwTimer_->stop();
}
bool PasswordSession::repeating() const {
    return pwTimer_->isActive();
}
Millis PasswordSession::repeatInterval() const {
    return pwTimer_->interval();
}

// The first interval differs by occasion (1000 ms after a start, 4000 after a change); the first
// tick brings it to the steady 3000.
void PasswordSession::repeatTick() {
    if (pwTimer_->interval() != kRepeatMs)
        pwTimer_->setInterval(kRepeatMs);
    sendPasswordLogin(sender_, accessPassword_);
}

// Restarts the repeat that passwordNeeded stopped.
void PasswordSession::entryConfirmed(const QByteArray& password) {
    accessPassword_ = password.left(kEntryMaxLength);
    startRepeat(kFirstRepeatMs);
}

bool PasswordSession::changeAllowed(const QString& oldPassword, const QString& newPassword,
                                    const QString& repeated) {
    return changeRefusal(oldPassword, newPassword, repeated) == nullptr;
}

// The first failing check picks the text, so a new password of nine characters is called too long
// even when the repeat differs as well. Whether the old password is right is left to
// changeConfirmed.
const char* PasswordSession::changeRefusal(const QString& oldPassword, const QString& newPassword,
                                           const QString& repeated) {
    if (oldPassword.isEmpty())
        return "lbTXT_NEW_PW_OLD_EMPTY";
    if (newPassword.isEmpty())
        return "lbTXT_NEW_PW_EMPTY";
    // The fields take a digit more than fits, so that a ninth one is refused in words
    // instead of vanishing.
    if (newPassword.size() > kChangeMaxLength || repeated.size() > kChangeMaxLength)
        return "lbTXT_NEW_PW_TOO_LONG";
    if (newPassword != repeated)
        return "lbTXT_NEW_PW_DIFFER";
    return nullptr;
}

bool PasswordSession::changeConfirmed(const QString& oldPassword, const QString& newPassword) {
    if (modulePasswordBytes(oldPassword) != accessPassword_) {
        if (view_)
            view_->showMessageBox("lbTXT_GIVEN_PWD_NOT_CORRECT");
        return false;
    }
    // accessPassword_ keeps the old password for now: the log-in at 1 s still uses it, the change
    // goes out at 2 s, and the first log-in with the new one follows 4 s later.
    pendingNew_ = modulePasswordBytes(newPassword.left(kChangeMaxLength));
    startRepeat(kFirstRepeatMs);
    changeTimer_->start();
    // The log-in that follows is reported again.
    state_.passwordAccepted = false;
    return true;
}

bool PasswordSession::changePending() const {
    return changeTimer_->isActive();
}

void PasswordSession::changeStep() {
    changeTimer_->stop();
    // Stopped before the change is sent, so that no tick comes in between the command and the
    // longer wait set below.
    pwTimer_->stop();
    sendPasswordChange(sender_, pendingNew_);
    // The new password is adopted without waiting for the module's answer; newPasswordTaken just
    // updates the view.
    accessPassword_ = pendingNew_;
    startRepeat(kAfterChangeMs);
    if (view_)
        view_->hidePasswordChange();
}

// The repeat stops so that the refused password is not sent again while the user types.
void PasswordSession::passwordNeeded() {
    pwTimer_->stop();
    if (view_)
        view_->showPasswordEntry();
}

void PasswordSession::passwordAccepted() {
    // The decoder reports only the first acceptance after PasswordAccepted was cleared.
    if (view_) {
        view_->showSystemMessage("lbTXT_SECUR_PW_OK");
        view_->showChangeButton();
    }
}

void PasswordSession::newPasswordTaken() {
    if (view_) {
        view_->hidePasswordChange();
        view_->showSystemMessage("lbTXT_PW_CHANGE_OK");
    }
}

} // namespace zalvo
