#pragma once

class QWidget;

namespace zalvo {

// Gives every control a window's design places the room its caption needs (textRoom): a
// control that needs more grows; the controls after it in its row, and below it in its column,
// move along by as much as the space between them cannot take, and controls that start at the
// same place move together, so columns stay aligned; the boxes around them, tab pages and the
// window grow with them. Each run first undoes what the last one did to controls the code has
// not placed since, so a shorter text gives the room back. At the design's texts and face
// nothing moves.
void fitDesignToTexts(QWidget* window);

// Puts back what the last fitDesignToTexts changed, where the code has not placed it since.
void undoTextFit(QWidget* window);

// The widget whose placed children make the window's design, when it is not the window itself
// (contents in a scroll area): it grows with them, and so does the window's largest size.
void setDesignRoot(QWidget* window, QWidget* root);

} // namespace zalvo
