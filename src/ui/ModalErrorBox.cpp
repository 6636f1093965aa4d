/*
 * Shows device errors in a message box and holds the caller in the scheduler's wait until the box
 * is closed.
 */
#include "ModalErrorBox.h"

#include <TextCatalogue.h>

#include <QPointer>

namespace zalvo {

void ModalErrorBox::showDeviceError(const QString& text) {
    show(QMessageBox::Critical, text);
}

void ModalErrorBox::showAccessDenied(const QString& devicePath) {
    show(QMessageBox::Warning, texts_.text("lbTXT_USB_ACCESS_DENIED").arg(devicePath));
}

void ModalErrorBox::show(QMessageBox::Icon icon, const QString& text) {
    // The box has no parent and deletes itself on closing, so the wait below must cope with the
    // pointer turning null.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringLiteral("GPRS Zalvo3"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse); // commands to copy into a terminal
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    scheduler_.processUntil([&box] { return box.isNull() || !box->isVisible(); });
}

} // namespace zalvo
