/*
 * Puts one style sheet on a set of registered windows and takes it off again. addWindow() marks
 * the widgets present at that moment; load() only stores the text, so it has to come before
 * activate().
 */
#include "SkinManager.h"

#include <QFile>
#include <QStyle>
#include <QWidget>

namespace zalvo {

bool SkinManager::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    styleSheet_ = QString::fromUtf8(file.readAll());
    return true;
}

// An exempt widget ends the descent, which leaves its children unmarked too. Child windows are
// skipped and need their own addWindow().
void SkinManager::mark(QWidget* widget, const QList<QWidget*>& exempt) {
    if (exempt.contains(widget))
        return;
    widget->setProperty(kProperty, true);
    for (QObject* child : widget->children()) {
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            mark(w, exempt);
    }
}

void SkinManager::addWindow(QWidget* window, const QList<QWidget*>& exempt) {
    if (!window || exempt.contains(window))
        return;
    mark(window, exempt);
    windows_ << window;
    if (active_)
        window->setStyleSheet(styleSheet_);
}

void SkinManager::activate() {
    active_ = true;
    for (const auto& window : windows_) {
        // The QPointer turns null when a window is destroyed.
        if (window)
            window->setStyleSheet(styleSheet_);
    }
}

void SkinManager::deactivate() {
    active_ = false;
    for (const auto& window : windows_) {
        if (window)
            window->setStyleSheet(QString());
    }
}

void SkinManager::redraw(QWidget* window) {
    if (!window)
        return;
    // Polishing anew makes the style evaluate its rules against the changed properties.
    window->style()->unpolish(window);
    window->style()->polish(window);
    window->update();
}

bool SkinManager::isSkinned(const QWidget* widget) {
    return widget->property(kProperty).toBool();
}

} // namespace zalvo
