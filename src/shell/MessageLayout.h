#pragma once

#include <QRect>

#include <cmath>

namespace zalvo {

// Rounding to the nearest integer, halves to the even neighbour.
inline int roundHalfEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

// Where the system message window puts itself for a message: widened for a long text,
// heightened by the number of lines, centred on the main window.
struct MessageLayout {
    static constexpr int kDesignWidth = 300;
    static constexpr int kDesignLabelLeft = 148;
    static constexpr int kDesignButtonLeft = 115;
    static constexpr int kLineHeight = 16;

    int windowWidth = kDesignWidth;
    int windowHeight = 120;
    int labelLeft = kDesignLabelLeft;
    int buttonLeft = kDesignButtonLeft;
    int buttonTop = 45;
    int windowLeft = 0;
    int windowTop = 0;

    // `currentWidth` and `currentButtonLeft` are the window's as they stand (the design
    // values after a close); a short message leaves the button where it is.
    static MessageLayout compute(int currentWidth, int labelWidth, int labelHeight, int buttonWidth,
                                 const QRect& mainWindow,
                                 int currentButtonLeft = kDesignButtonLeft) {
        MessageLayout layout;
        layout.windowWidth = currentWidth;
        layout.buttonLeft = currentButtonLeft;
        if (labelWidth > currentWidth - 30) {
            layout.windowWidth = labelWidth + 40;
            layout.labelLeft = 16;
            layout.buttonLeft = roundHalfEven((layout.windowWidth - buttonWidth) / 2.0) - 4;
        } else {
            layout.labelLeft = roundHalfEven((currentWidth - labelWidth) / 2.0);
        }
        if (labelHeight == 2 * kLineHeight) {
            layout.windowHeight = 136;
            layout.buttonTop = 61;
        } else if (labelHeight == 3 * kLineHeight) {
            layout.windowHeight = 152;
            layout.buttonTop = 77;
        } else {
            layout.windowHeight = 120;
            layout.buttonTop = 45;
        }
        layout.windowTop =
            mainWindow.top() + roundHalfEven((mainWindow.height() - layout.windowHeight) / 2.0);
        layout.windowLeft =
            mainWindow.left() + roundHalfEven((mainWindow.width() - layout.windowWidth) / 2.0);
        return layout;
    }
};

} // namespace zalvo
