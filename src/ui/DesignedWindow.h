#pragma once

#include "DesignScale.h"
#include "WheelGuard.h"

#include <QShowEvent>
#include <QWidget>

#include <memory>

namespace zalvo {

// A window built from its design: owns the generated form and sets it up on itself.
template <class Form> class DesignedWindow : public QWidget {
public:
    explicit DesignedWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags), ui_(std::make_unique<Form>()) {
        ui_->setupUi(this);
        WheelGuard::protect(this);
        // The design's size is the size at the standard face; a larger face asks for more.
        if (layout())
            resize(size().expandedTo(sizeHint()));
    }
    Form& ui() { return *ui_; }
    const Form& ui() const { return *ui_; }

protected:
    // A window never opens larger than the screen's available area, nor past its edges.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (isWindow() && !event->spontaneous())
            clampToScreen(this);
    }

private:
    std::unique_ptr<Form> ui_;
};

} // namespace zalvo
