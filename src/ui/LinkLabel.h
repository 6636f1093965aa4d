#pragma once

#include <QColor>
#include <QObject>

#include <functional>

class QLabel;

namespace zalvo {

// A label that behaves like a link: hand cursor, maroon under the mouse, navy otherwise, and a
// click runs `onClick`.
class LinkLabel final : public QObject {
public:
    static inline const QColor kHover{128, 0, 0};
    static inline const QColor kNormal{0, 0, 128};

    LinkLabel(QLabel* label, std::function<void()> onClick);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint(const QColor& colour);

    QLabel* label_;
    std::function<void()> onClick_;
};

} // namespace zalvo
