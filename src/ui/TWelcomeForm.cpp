/*
 * Shows a splash with a progress bar, then swaps it for the main window. The show event creates
 * the main window before it starts the timer, whose ticks fill the bar and finally make the swap.
 * Closing the splash stops the timer and emits closed.
 */
#include "TWelcomeForm.h"

#include <ProgramSettings.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace zalvo {

TWelcomeForm::TWelcomeForm(Scheduler& scheduler, std::function<QWidget*()> createMain)
    : DesignedWindow(nullptr,
                     Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      createMain_(std::move(createMain)),
      timer1_(scheduler.createTimer(kTickMs, [this] { timer1Timer(); })) {
    ui().lbVersion->setText(u'v' + QString::fromLatin1(kProgramVersion));
    ui().imgSplash->setPixmap(QPixmap(QStringLiteral(":/images/splash.svg")));
    ui().imgSplash->setScaledContents(true);
}

void TWelcomeForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // A repeated show keeps the existing main window and only restarts the count.
    if (!main_ && createMain_)
        main_ = createMain_();
    counter_ = 0;
    timer1_->start();
}

void TWelcomeForm::timer1Timer() {
    // The bar gets 2 to 31 over thirty ticks; the next tick swaps the windows.
    if (counter_ < kTicks) {
        ++counter_;
        ui().ProgressBar1->setValue(counter_ + 1);
        return;
    }
    hide();
    if (main_)
        main_->show();
    timer1_->stop();
}

void TWelcomeForm::closeEvent(QCloseEvent* event) {
    timer1_->stop();
    QWidget::closeEvent(event);
    emit closed();
}

} // namespace zalvo
