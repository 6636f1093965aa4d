#pragma once

#include "DesignedWindow.h"
#include "ui_TWelcomeForm.h"

#include <Scheduler.h>

#include <functional>

namespace zalvo {

// The splash window. Showing it brings up the main window, which appears at the 31st tick of
// 50 ms. It is the program's first window: closing it ends the program.
class TWelcomeForm final : public DesignedWindow<Ui::TWelcomeForm> {
    Q_OBJECT
public:
    static constexpr Millis kTickMs = 50;
    static constexpr int kTicks = 30;

    // `createMain` runs once, at the first show, and returns the main window.
    TWelcomeForm(Scheduler& scheduler, std::function<QWidget*()> createMain);
    int tickCount() const { return counter_; }

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void timer1Timer();

    std::function<QWidget*()> createMain_;
    QWidget* main_ = nullptr;
    std::unique_ptr<Timer> timer1_;
    int counter_ = 0;
};

} // namespace zalvo
