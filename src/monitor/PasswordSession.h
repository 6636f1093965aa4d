#pragma once

#include <ConnectionManager.h>
#include <DecoderSinks.h>
#include <LinkState.h>
#include <Scheduler.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace zalvo {

class CommandSender;

// What the password session shows; the windows implement it.
class PasswordView {
public:
    virtual ~PasswordView() = default;
    virtual void showPasswordEntry() = 0;  // the entry window, not modal
    virtual void hidePasswordChange() = 0; // the change window
    virtual void showSystemMessage(const char* textId) = 0;
    virtual void showChangeButton() = 0; // spbChangePW in place of its disabled twin
    virtual void showMessageBox(const char* textId) = 0;
};

// The module password: held in memory only, repeated to the module while the link is up
// (1 s after the start, then every 3 s), entered by the user when the module asks, and changed
// with a delayed second step.
class PasswordSession final : public PasswordAnswerSink, public PasswordRepeat {
public:
    static constexpr Millis kFirstRepeatMs = 1000;
    static constexpr Millis kRepeatMs = 3000;
    static constexpr Millis kAfterChangeMs = 4000;
    static constexpr Millis kChangeDelayMs = 2000;
    static constexpr int kEntryMaxLength = 10;
    static constexpr int kChangeMaxLength = 8;

    PasswordSession(LinkState& state, CommandSender& sender, Scheduler& scheduler,
                    QByteArray defaultPassword);
    ~PasswordSession() override;
    void setView(PasswordView* view) { view_ = view; }

    const QByteArray& accessPassword() const { return accessPassword_; }
    bool isEmpty() const { return accessPassword_.isEmpty(); }

    // PasswordRepeat on PWTimer.
    void startRepeat(Millis firstInterval = kFirstRepeatMs);
    void stopRepeat();
    bool repeating() const;
    Millis repeatInterval() const;

    // "OK" of the entry window.
    void entryConfirmed(const QByteArray& password);

    // "OK" of the change window. False (and a message box) when the old password is wrong.
    bool changeConfirmed(const QString& oldPassword, const QString& newPassword);
    bool changePending() const;
    // Whether "OK" of the change window may be pressed.
    static bool changeAllowed(const QString& oldPassword, const QString& newPassword,
                              const QString& repeated);
    // Why it may not: the catalogue text that says so, or null when it may.
    static const char* changeRefusal(const QString& oldPassword, const QString& newPassword,
                                     const QString& repeated);

    // PasswordRepeat, as the connection manager drives it.
    bool passwordEmpty() const override { return isEmpty(); }
    void startPasswordRepeat() override { startRepeat(kFirstRepeatMs); }
    void stopPasswordRepeat() override { stopRepeat(); }

    // Answers from the module.
    void passwordNeeded() override;
    void passwordAccepted() override;
    void newPasswordTaken() override;

private:
    void repeatTick();
    void changeStep();

    LinkState& state_;
    CommandSender& sender_;
    PasswordView* view_ = nullptr;
    QByteArray accessPassword_;
    QByteArray pendingNew_;
    std::unique_ptr<Timer> pwTimer_;
    std::unique_ptr<Timer> changeTimer_;
};

} // namespace zalvo
