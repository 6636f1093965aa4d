#pragma once

#include <QSize>

class QWidget;

namespace zalvo {

// The smallest size at which a control shows its caption whole: the text's widest line and its
// lines' height, plus what the style draws around it (frame, indicator, bevel) and a little
// space so that the text never touches an edge. A control without a caption of its own, or
// with rich text or a picture, needs nothing (an empty size); so does a dimension the text
// does not decide (a push button's height, a word-wrapped label's width).
QSize textRoom(const QWidget* control);

} // namespace zalvo
