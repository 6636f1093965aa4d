#pragma once

#include <QApplication>

namespace zalvo {

// No exception escapes an event handler: an unexpected one is reported in the general error
// box and the program goes on.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
    static void showGeneralError(const QString& text);
};

} // namespace zalvo
