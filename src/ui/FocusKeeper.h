#pragma once

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zalvo {

// For the windows that keep the focus until they are closed: when `window` loses activation
// (event from its changeEvent) and is not being closed, it takes the focus back once the
// activation change is over.
inline void takeFocusBack(QWidget* window, const QEvent* event, const bool& closeInProgress) {
    if (event->type() != QEvent::ActivationChange || window->isActiveWindow() ||
        !window->isVisible() || closeInProgress)
        return;
    QTimer::singleShot(0, window, [window, &closeInProgress] {
        if (window->isVisible() && !closeInProgress) {
            window->raise();
            window->activateWindow();
        }
    });
}

} // namespace zalvo
