#pragma once

class QSize;
class QWidget;

namespace zalvo {

// Window placement. The windows are laid out by Qt layouts, so a larger face, a screen scale or
// a longer translation makes their contents ask for more room; these helpers give a window that
// room where the screen has it and keep every window within the screen's available area.

// Grows a top-level window to what its layout asks for, and to what the pages that scroll inside
// it need to show their contents whole, no larger than the available area of its screen; then
// keeps it on the screen. A window is never made smaller here: a size the user gave it stays.
void growToContents(QWidget* window);

// Keeps a top-level window, frame included, within the available area of its screen: too large
// a window takes the area's size (its pages scroll), then it is moved inside.
void clampToScreen(QWidget* window);

// What the window manager's frame adds to a top-level window's size. Until a window is framed
// (before it is first shown) this is the frame of a window already framed, so that a window
// sized to the screen beforehand does not end with its edges beyond it.
QSize frameBorder(const QWidget* window);

// Centres a top-level window on another one, then keeps it on the screen.
void centreOn(QWidget* window, const QWidget* over);

} // namespace zalvo
