#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFont;
class QWidget;

namespace zalvo {

// The designs place their controls for the standard face (DejaVu Sans 9 points at 96 dots per
// inch). A larger face, from the user's font settings or a higher font resolution, enlarges a
// window and everything placed in it by one factor: the arrangement stays and every text keeps
// the room it has in the design. A screen scale factor needs nothing here, since it enlarges
// faces and places alike. Controls inside a Qt layout are left to that layout.
qreal designScale(const QFont& font);

// Placed by the design, not by a layout or by the control that owns it (the parts of a spin
// box, a table or a tab widget are nameless or named "qt_...").
bool placedByDesign(const QWidget* control);

// Scales a window built from its design: every placed control, fixed sizes and the window
// itself, then gives each text the room it needs at that face (fitDesignToTexts). Each call
// starts again from the design, so it can follow a change of face.
void fitDesignToFont(QWidget* window);

// Built from a design and scaled by fitDesignToFont.
bool isDesigned(const QWidget* window);

// The factor a window was last scaled by (1 before any scaling).
qreal appliedScale(const QWidget* window);
int scaledPixels(const QWidget* window, int designPixels);
QSize scaledSize(const QWidget* window, QSize design);

// For code that places a control in design coordinates once the window is built.
void placeDesigned(QWidget* control, const QRect& design);
void moveDesigned(QWidget* control, QPoint designTopLeft);

// Keeps a top-level window, frame included, within the available area of its screen.
void clampToScreen(QWidget* window);
// Centres a top-level window on another one, then keeps it on the screen.
void centreOn(QWidget* window, const QWidget* over);

} // namespace zalvo
