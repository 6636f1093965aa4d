#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;

namespace zalvo {

// The skin: a style sheet kept in a file next to the program. Its rules only match widgets
// marked with the dynamic property "skin", so a window or control can stay out of it simply
// by not being marked.
class SkinManager {
public:
    static constexpr const char* kProperty = "skin";

    // Reads the style sheet file; false when it cannot be read.
    bool load(const QString& path);
    void activate();
    void deactivate();
    bool isActive() const { return active_; }

    // Marks a window and all its controls, except the exempt ones and their children.
    void addWindow(QWidget* window, const QList<QWidget*>& exempt = {});
    // Draws a window again after its texts or state changed.
    void redraw(QWidget* window);

    static bool isSkinned(const QWidget* widget);

private:
    void mark(QWidget* widget, const QList<QWidget*>& exempt);
    QString styleSheet_;
    QList<QPointer<QWidget>> windows_;
    bool active_ = false;
};

} // namespace zalvo
