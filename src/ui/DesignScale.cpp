#include "DesignScale.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace zalvo {
namespace {

// A window manager frames a window only after it is shown; until then the window's frame is
// its size, and a window clamped then ends the frame's height below the screen. This clamps
// it again once, when the frame is known.
class FrameWatch : public QObject {
public:
    static constexpr const char* kName = "zalvoFrameWatch";

    explicit FrameWatch(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            window_->frameGeometry().size() != window_->size()) {
            window_->removeEventFilter(this);
            deleteLater();
            clampToScreen(window_);
        }
        return false;
    }

private:
    QWidget* window_;
};

bool frameUnknown(const QWidget* window) {
    return window->isVisible() && !(window->windowFlags() & Qt::FramelessWindowHint) &&
           window->frameGeometry().size() == window->size();
}

QRect availableArea(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QSize frameBorder(const QWidget* window) {
    const QSize own = window->frameGeometry().size() - window->size();
    if (!own.isNull() || (window->windowFlags() & Qt::FramelessWindowHint))
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() ||
            (other->windowFlags() & Qt::FramelessWindowHint))
            continue;
        const QSize border = other->frameGeometry().size() - other->size();
        if (!border.isNull())
            return border;
    }
    return own;
}

void growToContents(QWidget* window) {
    if (QLayout* layout = window->layout())
        layout->activate();
    QSize wanted = window->size().expandedTo(window->sizeHint());
    // A scroll area asks only for a part of its contents; the window asks for all of it.
    QSize deficit(0, 0);
    for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
        const QWidget* contents = area->widget();
        if (!contents || area->window() != window)
            continue;
        const QSize need = contents->sizeHint().expandedTo(contents->minimumSizeHint());
        deficit = deficit.expandedTo(need - area->viewport()->size());
    }
    wanted += deficit.expandedTo(QSize(0, 0));
    const QRect area = availableArea(window);
    if (area.isValid()) {
        wanted = wanted.boundedTo(area.size() - frameBorder(window));
    }
    wanted = wanted.expandedTo(window->size());
    if (wanted != window->size())
        window->resize(wanted);
    clampToScreen(window);
}

void clampToScreen(QWidget* window) {
    const QRect area = availableArea(window);
    if (!area.isValid())
        return;
    // Measured with what the contents need now, not with a size left from larger contents.
    if (QLayout* layout = window->layout())
        layout->activate();
    const QRect frame = window->frameGeometry();
    const QSize border = frameBorder(window);
    // Too large a window is made smaller first; a window that cannot shrink still shows its
    // top left corner, where its title bar is.
    QSize size = window->size().boundedTo(area.size() - border);
    size = size.expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size + border;
    const int left =
        std::max(area.left(), std::min(frame.left(), area.right() + 1 - outer.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - outer.height()));
    if (left != frame.left() || top != frame.top())
        window->move(left, top);
    if (frameUnknown(window) && !window->findChild<QObject*>(QString::fromLatin1(FrameWatch::kName),
                                                             Qt::FindDirectChildrenOnly))
        new FrameWatch(window);
}

void centreOn(QWidget* window, const QWidget* over) {
    if (over && over->isVisible()) {
        const QRect frame = over->frameGeometry();
        const QSize own = window->frameGeometry().size();
        window->move(frame.left() + (frame.width() - own.width()) / 2,
                     frame.top() + (frame.height() - own.height()) / 2);
    }
    clampToScreen(window);
}

} // namespace zalvo
