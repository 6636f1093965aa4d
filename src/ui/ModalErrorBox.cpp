#include "ModalErrorBox.h"

#include <QMessageBox>
#include <QPointer>

namespace zalvo {

void ModalErrorBox::showDeviceError(const QString& text) {
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Critical, QStringLiteral("GPRS Zalvo3"), text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    scheduler_.processUntil([&box] { return box.isNull() || !box->isVisible(); });
}

} // namespace zalvo
