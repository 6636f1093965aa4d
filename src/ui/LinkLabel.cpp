/*
 * Turns an existing label into a link by watching its events, which still reach the label
 * afterwards. The object is a child of the label and is destroyed with it, so the caller need not
 * keep it.
 */
#include "LinkLabel.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace zalvo {

LinkLabel::LinkLabel(QLabel* label, std::function<void()> onClick)
    : QObject(label), label_(label), onClick_(std::move(onClick)) {
    label_->setCursor(Qt::PointingHandCursor);
    label_->installEventFilter(this);
    paint(kNormal);
}

void LinkLabel::paint(const QColor& colour) {
    // The label's own style sheet, so that the skin's colours do not win over the link's.
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

bool LinkLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_) {
        switch (event->type()) {
        case QEvent::Enter:
            paint(kHover);
            break;
        case QEvent::Leave:
            paint(kNormal);
            break;
        case QEvent::MouseButtonRelease:
            // Only a left button released inside the label counts, so dragging off it before
            // letting go cancels the click. An empty callback is allowed.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                label_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint()) &&
                onClick_)
                onClick_();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zalvo
