#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zalvo {

// The windows that keep the focus until they are closed take turns: of those open, the one
// shown last keeps it and the others wait until it closes. Two of them taking the focus back
// from each other would never rest.
class FocusKeepers final : public QObject {
public:
    // Follows `window`'s showing and hiding from now on.
    static void watch(QWidget* window) { window->installEventFilter(instance()); }

    // Whether `window` is the one shown last among the open keepers.
    static bool holds(const QWidget* window) {
        const auto& order = instance()->order_;
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            if (*it && (*it)->isVisible())
                return *it == window;
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        if (!window || !window->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            order_.removeAll(window);
            order_.append(window);
        } else if (event->type() == QEvent::Hide) {
            order_.removeAll(window);
            // The keeper that waited gets its turn.
            for (auto it = order_.crbegin(); it != order_.crend(); ++it) {
                if (*it && (*it)->isVisible()) {
                    QWidget* next = *it;
                    QTimer::singleShot(0, next, [next] {
                        if (next->isVisible() && holds(next)) {
                            next->raise();
                            next->activateWindow();
                        }
                    });
                    break;
                }
            }
        }
        return false;
    }

private:
    using QObject::QObject;
    static FocusKeepers* instance() {
        static QPointer<FocusKeepers> keepers;
        if (!keepers)
            keepers = new FocusKeepers(QCoreApplication::instance());
        return keepers;
    }
    QList<QPointer<QWidget>> order_;
};

// For the windows that keep the focus until they are closed: when `window` loses activation
// (event from its changeEvent) and is not being closed, it takes the focus back once the
// activation change is over, unless a keeper shown after it is open.
inline void takeFocusBack(QWidget* window, const QEvent* event, const bool& closeInProgress) {
    if (event->type() != QEvent::ActivationChange || window->isActiveWindow() ||
        !window->isVisible() || closeInProgress || !FocusKeepers::holds(window))
        return;
    QTimer::singleShot(0, window, [window, &closeInProgress] {
        if (window->isVisible() && !closeInProgress && FocusKeepers::holds(window)) {
            window->raise();
            window->activateWindow();
        }
    });
}

} // namespace zalvo
