#pragma once

#include "DesignScale.h"

#include <QWidget>

#include <memory>

namespace zalvo {

// A window built from its design: owns the generated form and sets it up on itself.
template <class Form> class DesignedWindow : public QWidget {
public:
    explicit DesignedWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags), ui_(std::make_unique<Form>()) {
        ui_->setupUi(this);
        fitDesignToFont(this);
    }
    Form& ui() { return *ui_; }
    const Form& ui() const { return *ui_; }

private:
    std::unique_ptr<Form> ui_;
};

} // namespace zalvo
