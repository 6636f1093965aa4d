#include "DesignScale.h"

#include "DesignFlow.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zalvo {
namespace {

constexpr const char* kDesignRect = "zalvoDesignRect";
constexpr const char* kDesignMin = "zalvoDesignMinimum";
constexpr const char* kDesignMax = "zalvoDesignMaximum";
constexpr const char* kScale = "zalvoDesignScale";

// The standard face's line height and the width of its letters and digits, in pixels.
constexpr qreal kDesignLineHeight = 13.97;
constexpr qreal kDesignSampleWidth = 461.31;
const char kSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

int scale(int pixels, qreal factor) {
    return static_cast<int>(std::lround(pixels * factor));
}

// Edges scaled one by one, so that neighbours that touch in the design still touch.
QRect scaleRect(const QRect& r, qreal factor) {
    const int left = scale(r.x(), factor);
    const int top = scale(r.y(), factor);
    return {left, top, scale(r.x() + r.width(), factor) - left,
            scale(r.y() + r.height(), factor) - top};
}

QSize scaleLimit(QSize size, qreal factor) {
    const auto one = [factor](int v) { return v >= QWIDGETSIZE_MAX ? v : scale(v, factor); };
    return {one(size.width()), one(size.height())};
}

// Minimum and maximum sizes from the design, scaled alike.
void scaleLimits(QWidget* w, qreal factor) {
    if (!w->property(kDesignMin).isValid()) {
        w->setProperty(kDesignMin, w->minimumSize());
        w->setProperty(kDesignMax, w->maximumSize());
    }
    w->setMinimumSize(scaleLimit(w->property(kDesignMin).toSize(), factor));
    w->setMaximumSize(scaleLimit(w->property(kDesignMax).toSize(), factor));
}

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

} // namespace

bool placedByDesign(const QWidget* w) {
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")))
        return false;
    const QWidget* parent = w->parentWidget();
    return parent && !parent->layout();
}

qreal designScale(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal height = metrics.height() / kDesignLineHeight;
    const qreal width =
        metrics.horizontalAdvance(QString::fromLatin1(kSample)) / kDesignSampleWidth;
    // Within a few hundredths of the design the design stays as it is.
    const qreal factor = std::max(height, width);
    return factor < 1.03 ? 1.0 : factor;
}

void fitDesignToFont(QWidget* window) {
    undoTextFit(window);
    const qreal factor = designScale(window->font());
    window->setProperty(kScale, factor);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !placedByDesign(w))
            continue;
        if (!w->property(kDesignRect).isValid())
            w->setProperty(kDesignRect, w->geometry());
        scaleLimits(w, factor);
        w->setGeometry(scaleRect(w->property(kDesignRect).toRect(), factor));
    }
    if (!window->property(kDesignRect).isValid())
        window->setProperty(kDesignRect, QRect(QPoint(0, 0), window->size()));
    scaleLimits(window, factor);
    window->resize(scaleRect(window->property(kDesignRect).toRect(), factor).size());
    fitDesignToTexts(window);
}

bool isDesigned(const QWidget* window) {
    return window && window->property(kScale).isValid();
}

qreal appliedScale(const QWidget* window) {
    const QVariant factor = window ? window->window()->property(kScale) : QVariant();
    return factor.isValid() ? factor.toReal() : 1.0;
}

int scaledPixels(const QWidget* window, int designPixels) {
    return scale(designPixels, appliedScale(window));
}

QSize scaledSize(const QWidget* window, QSize design) {
    return scaleLimit(design, appliedScale(window));
}

void placeDesigned(QWidget* control, const QRect& design) {
    control->setProperty(kDesignRect, design);
    control->setGeometry(scaleRect(design, appliedScale(control)));
}

void moveDesigned(QWidget* control, QPoint designTopLeft) {
    QRect design = control->property(kDesignRect).toRect();
    if (!control->property(kDesignRect).isValid())
        design = control->geometry();
    design.moveTopLeft(designTopLeft);
    placeDesigned(control, design);
}

void clampToScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QSize border = frame.size() - window->size();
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
