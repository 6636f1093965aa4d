#pragma once

#include <PasswordSession.h>

#include <QObject>

#include <functional>

class QLabel;

namespace zalvo {

class TNewPW;
class TPWForm;
class Texts;

// The password entry and change windows around the password session: field rules, focus
// keeping, and what the session shows.
class PasswordWindows final : public QObject, public PasswordView {
    Q_OBJECT
public:
    PasswordWindows(TPWForm& entry, TNewPW& change, PasswordSession& session, const Texts& texts,
                    Scheduler& scheduler, QObject* parent = nullptr);

    // Callbacks into the main window.
    std::function<void(const QString&)> systemMessage;
    std::function<void()> changeButtonShown;

    void showPasswordEntry() override;
    void showPasswordEntryModal(); // the link came up without a password
    void hidePasswordChange() override;
    void showSystemMessage(const char* textId) override;
    void showChangeButton() override;
    void showMessageBox(const char* textId) override;

    void showPasswordChange(); // spbChangePWClick
    bool entryVisible() const;

private:
    void entryOk();
    void changeOk();
    void updateChangeButton();
    void keepFocus(QWidget* window);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TPWForm& entry_;
    TNewPW& change_;
    PasswordSession& session_;
    const Texts& texts_;
    Scheduler& scheduler_;
    bool entryClosed_ = true;
    bool passwordGiven_ = false;      // the user confirmed a password in the entry window
    QLabel* refusedLine_ = nullptr;   // in the entry window: the module refused the password
    QLabel* changeRefusal_ = nullptr; // in the change window: why "OK" is disabled
};

} // namespace zalvo
