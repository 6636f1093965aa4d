#include "GuardedApplication.h"

#include <QMessageBox>

#include <exception>

namespace zalvo {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showGeneralError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showGeneralError(QStringLiteral("Unknown error"));
    }
    return false;
}

void GuardedApplication::showGeneralError(const QString& text) {
    // Not exec(): the box must not start an event loop of its own inside a handler.
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("GPRS Zalvo3"), text,
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

} // namespace zalvo
