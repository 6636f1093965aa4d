#pragma once

#include <QObject>

class QWidget;

namespace zalvo {

// The mouse wheel scrolls the page; it edits a value only where the user chose to edit. Spin
// boxes, combo boxes and character grids take the wheel while they have the keyboard focus,
// which they get by a click or by Tab, never by the wheel itself. Without the focus the wheel
// goes on to the scroll area around them.
class WheelGuard final : public QObject {
    Q_OBJECT
public:
    // Guards every such control in `window` as it is now; the guard belongs to the window.
    static void protect(QWidget* window);
    // Guards one control (and, for a grid, its viewport).
    static void protectControl(QWidget* control);

    // Whether `control` is of a kind whose value the wheel would change.
    static bool wheelEdits(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QObject* parent) : QObject(parent) {}
    static WheelGuard* of(QWidget* control);
};

} // namespace zalvo
