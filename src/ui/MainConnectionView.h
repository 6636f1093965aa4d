#pragma once

#include <ConnectionManager.h>

#include <functional>

namespace Ui {
class TMainForm;
}

namespace zalvo {

class PasswordWindows;
class StatusView;
class Texts;

// The connection manager's view on the main window: version label, link pictures, the module
// buttons and their disabled twins, the server fields.
class MainConnectionView final : public ConnectionView {
public:
    MainConnectionView(Ui::TMainForm& ui, StatusView& status, PasswordWindows& passwords,
                       const Texts& texts, std::function<void(const QString&)> systemMessage);

    void setUsbIcon(int state) override;
    void setLinkModeIcon(int mode) override;
    QString versionText() const override;
    void setVersionText(const QString& text) override;
    void enableModuleButtons() override;
    void disableModuleButtons() override;
    void clearModuleStatus() override;
    void setServerFieldsEnabled(bool enabled) override;
    void setServerButtons(bool connectEnabled, bool disconnectEnabled) override;
    void setSavePasswordEnabled(bool enabled) override;
    bool passwordEntryVisible() const override;
    void showPasswordEntryModal() override;
    void showIncompatibleModule(const QString& moduleTypeName) override;
    void focusDummy() override;

    QString serverAddress() const override;
    QString serverPassword() const override;
    void setServerPassword(const QString& password) override;
    QString serialNumberText() const override;
    bool confirmServerPasswordChange() override;
    QString confirmedServerPassword() const override;
    void storeConfirmedServerPassword(const QString& password) override;
    void postServerLine(const char* textId) override;

    // What the main window does for the server login: ask the yes/no window, hold and store
    // ConfirmedServerPassword, post to MemoGPRS.
    struct ServerLogin {
        std::function<bool()> askPasswordChange;
        std::function<QString()> confirmedPassword;
        std::function<void(const QString&)> storeConfirmedPassword;
        std::function<void(const QString&)> postGprsLine;
    };
    void setServerLogin(ServerLogin login) { login_ = std::move(login); }

    int usbIcon() const { return usbIcon_; }
    // Told whenever the link picture shows anything but a working link.
    void setOnLinkDown(std::function<void()> linkDown) { linkDown_ = std::move(linkDown); }
    // Told of every picture the link shows (the status line follows the link's state).
    void setOnLinkPicture(std::function<void(int state)> picture) {
        linkPicture_ = std::move(picture);
    }
    // Told when a module is identified, with what tells it from another: its type and version,
    // and over the relay the serial number it was reached by.
    void setOnModuleIdentified(std::function<void(const QString&)> identified) {
        identified_ = std::move(identified);
    }

private:
    // The module's direct commands (relays, alarm stop, test report, event refresh) work only
    // with an identified module; without one they would send into nothing.
    void enableModuleCommands(bool enabled);

    Ui::TMainForm& ui_;
    StatusView& status_;
    PasswordWindows& passwords_;
    const Texts& texts_;
    std::function<void(const QString&)> systemMessage_;
    int usbIcon_ = IconNone;
    ServerLogin login_;
    std::function<void()> linkDown_;
    std::function<void(int)> linkPicture_;
    std::function<void(const QString&)> identified_;
};

} // namespace zalvo
