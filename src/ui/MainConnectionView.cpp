/*
 * Shows the state of the connection in the main form and hands the server fields' contents to its
 * callers. It keeps little state of its own: most answers are read from the widgets when asked.
 * Changes are passed on through callbacks, and those for the link, the identified module and the
 * login may be unset.
 */
#include "MainConnectionView.h"

#include "PasswordWindows.h"
#include "StatusView.h"
#include "ui_TMainForm.h"

#include <TextCatalogue.h>

namespace zalvo {

MainConnectionView::MainConnectionView(Ui::TMainForm& ui, StatusView& status,
                                       PasswordWindows& passwords, const Texts& texts,
                                       std::function<void(const QString&)> systemMessage)
    : ui_(ui), status_(status), passwords_(passwords), texts_(texts),
      systemMessage_(std::move(systemMessage)) {
    // Each picture is rendered at the size its label has at this moment.
    const auto picture = [](QLabel* label, const char* file) {
        label->setPixmap(QIcon(QString::fromLatin1(file)).pixmap(label->size()));
    };
    picture(ui_.imgUSB_NONE, ":/images/link-none.svg");
    picture(ui_.imgUSB_SEARCH, ":/images/link-search.svg");
    picture(ui_.imgUSB_OK, ":/images/link-ok.svg");
    picture(ui_.imgUSB_INVALID, ":/images/link-invalid.svg");
    picture(ui_.imgUSB, ":/images/mode-usb.svg");
    picture(ui_.imgInternet, ":/images/mode-internet.svg");
    // The start state goes through the setters, so that just one picture of each set is visible
    // from the beginning.
    setUsbIcon(IconNone);
    setLinkModeIcon(ModeUsb);
    enableModuleCommands(!ui_.lbVersion->text().isEmpty());
}

void MainConnectionView::setUsbIcon(int state) {
    // The range test relies on IconOk being the lowest state and IconNone the highest. A value
    // outside leaves the pictures as they are and calls nobody.
    if (state < IconOk || state > IconNone)
        return;
    usbIcon_ = state;
    ui_.imgUSB_OK->setVisible(state == IconOk);
    ui_.imgUSB_SEARCH->setVisible(state == IconSearching);
    ui_.imgUSB_INVALID->setVisible(state == IconInvalid);
    ui_.imgUSB_NONE->setVisible(state == IconNone);
    // Runs for each state other than IconOk, searching included, and again when the same state is
    // set twice, so the callback must bear repeated calls. By then the pictures and usbIcon_
    // already hold the new state.
    if (state != IconOk && linkDown_)
        linkDown_();
    if (linkPicture_)
        linkPicture_(state);
}

void MainConnectionView::setLinkModeIcon(int mode) {
    if (mode != ModeUsb && mode != ModeIp)
        return;
    ui_.imgUSB->setVisible(mode == ModeUsb);
    ui_.imgInternet->setVisible(mode == ModeIp);
}

QString MainConnectionView::versionText() const {
    return ui_.lbVersion->text();
}
void MainConnectionView::setVersionText(const QString& text) {
    ui_.lbVersion->setText(text);
    // An empty version text stands for no identified module and switches the module commands off.
    enableModuleCommands(!text.isEmpty());
    if (!text.isEmpty() && identified_) {
        // In IP mode the serial number is added: version "V1" and serial number "123" are reported
        // as "V1 / 123". The number is read from its field now, so it has to be there before the
        // version is set.
        identified_(ui_.rbIPmode->isChecked() ? text + QStringLiteral(" / ") + serialNumberText()
                                              : text);
    }
}

void MainConnectionView::enableModuleCommands(bool enabled) {
    for (QWidget* w : {ui_.btREL1Start, ui_.btREL1Stop, ui_.btREL2Start, ui_.btREL2Stop,
                       ui_.btStopAlarm, ui_.btRefresh, ui_.btTestNow})
        w->setEnabled(enabled);
}

// Each of these buttons has a disabled twin, and exactly one of the two is shown. A new button
// needs its pair in both lists here and in disableModuleButtons, or both twins could be visible
// together.
void MainConnectionView::enableModuleButtons() {
    for (QWidget* w : {ui_.spbReadModule, ui_.spbWriteModule, ui_.spbCompareData, ui_.spbChangePW})
        w->setVisible(true);
    for (QWidget* w : {ui_.spbReadModuleDisabled, ui_.spbWriteModuleDisabled,
                       ui_.spbCompareDataDisabled, ui_.spbChangePWDisabled})
        w->setVisible(false);
}

void MainConnectionView::disableModuleButtons() {
    for (QWidget* w : {ui_.spbReadModule, ui_.spbWriteModule, ui_.spbCompareData, ui_.spbChangePW})
        w->setVisible(false);
    for (QWidget* w : {ui_.spbReadModuleDisabled, ui_.spbWriteModuleDisabled,
                       ui_.spbCompareDataDisabled, ui_.spbChangePWDisabled})
        w->setVisible(true);
}

void MainConnectionView::clearModuleStatus() {
    status_.clearModuleStatus();
}

void MainConnectionView::setServerFieldsEnabled(bool enabled) {
    // The casts give the list one element type; the widgets are of different classes, and the loop
    // could not deduce a common one.
    for (QWidget* w : {static_cast<QWidget*>(ui_.edServerIP), static_cast<QWidget*>(ui_.edSerialNr),
                       static_cast<QWidget*>(ui_.edPWD), static_cast<QWidget*>(ui_.MemoGPRS),
                       static_cast<QWidget*>(ui_.btClearMemoGPRS)})
        w->setEnabled(enabled);
}

// The two flags are independent, so both buttons can be off at once.
void MainConnectionView::setServerButtons(bool connectEnabled, bool disconnectEnabled) {
    ui_.btGPRS_Connect->setEnabled(connectEnabled);
    ui_.btGPRS_Disconnect->setEnabled(disconnectEnabled);
}

void MainConnectionView::setSavePasswordEnabled(bool enabled) {
    ui_.cbSavePWD->setEnabled(enabled);
}

bool MainConnectionView::passwordEntryVisible() const {
    return passwords_.entryVisible();
}

void MainConnectionView::showPasswordEntryModal() {
    passwords_.showPasswordEntryModal();
}

void MainConnectionView::showIncompatibleModule(const QString& moduleTypeName) {
    // The parts are joined by carriage returns into three lines: the notice, the name of this
    // program, and the type of the connected module.
    const QChar cr(13);
    systemMessage_(texts_.text("lbTXT_VELORIN_INCOMPATIBLE") + cr +
                   texts_.text("lbTXT_STARTED_VELORIN_NAME") + QStringLiteral("   GPRS Zalvo") +
                   cr + texts_.text("lbTXT_CONNECTED_MODULE_NAME") + QStringLiteral("   ") +
                   moduleTypeName);
}

// Giving the focus to this button takes it away from whichever field of the form held it.
void MainConnectionView::focusDummy() {
    ui_.btnFocusDummy->setFocus();
}

QString MainConnectionView::serverAddress() const {
    return ui_.edServerIP->text();
}

QString MainConnectionView::serverPassword() const {
    return ui_.edPWD->text();
}

void MainConnectionView::setServerPassword(const QString& password) {
    ui_.edPWD->setText(password);
}

QString MainConnectionView::serialNumberText() const {
    return ui_.edSerialNr->text();
}

bool MainConnectionView::confirmServerPasswordChange() {
    // Without a callback the answer is no, as if the change had been declined.
    return login_.askPasswordChange && login_.askPasswordChange();
}

QString MainConnectionView::confirmedServerPassword() const {
    // An empty result can also mean that no callback is set.
    return login_.confirmedPassword ? login_.confirmedPassword() : QString();
}

void MainConnectionView::storeConfirmedServerPassword(const QString& password) {
    if (login_.storeConfirmedPassword)
        login_.storeConfirmedPassword(password);
}

void MainConnectionView::postServerLine(const char* textId) {
    // The caller passes a text id, not a text; it is looked up here, and the line end is added
    // here as well.
    if (login_.postGprsLine)
        login_.postGprsLine(texts_.text(textId) + u'\n');
}

} // namespace zalvo
