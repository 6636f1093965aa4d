#include "WheelGuard.h"

#include "CharGrid.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace zalvo {
namespace {

constexpr const char* kGuardName = "zalvoWheelGuard";

// The control a watched object stands for: a grid's viewport stands for its grid.
QWidget* controlOf(QObject* watched) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && !WheelGuard::wheelEdits(w) && w->parentWidget() &&
        qobject_cast<CharGrid*>(w->parentWidget()))
        return w->parentWidget();
    return w;
}

} // namespace

bool WheelGuard::wheelEdits(const QWidget* control) {
    return qobject_cast<const QAbstractSpinBox*>(control) ||
           qobject_cast<const QComboBox*>(control) || qobject_cast<const CharGrid*>(control);
}

WheelGuard* WheelGuard::of(QWidget* control) {
    QWidget* window = control->window();
    auto* guard =
        window->findChild<WheelGuard*>(QString::fromLatin1(kGuardName), Qt::FindDirectChildrenOnly);
    if (!guard) {
        guard = new WheelGuard(window);
        guard->setObjectName(QString::fromLatin1(kGuardName));
    }
    return guard;
}

void WheelGuard::protectControl(QWidget* control) {
    if (!wheelEdits(control))
        return;
    // Focus by click or Tab; the default of these controls also takes it by the wheel.
    control->setFocusPolicy(Qt::StrongFocus);
    WheelGuard* guard = of(control);
    control->installEventFilter(guard);
    if (auto* grid = qobject_cast<CharGrid*>(control))
        grid->viewport()->installEventFilter(guard);
}

void WheelGuard::protect(QWidget* window) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (wheelEdits(w))
            protectControl(w);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    const QWidget* control = controlOf(watched);
    if (control && !control->hasFocus()) {
        // Handled here and left unaccepted: the application passes it on to the parents, where
        // the page's scroll area takes it.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zalvo
