#pragma once

// The main window and its windows around an emulated module behind the simulated FTDI
// driver, on a virtual clock: the common ground of the main-window tests that talk to a module.

#include <Configuration.h>
#include <LinkCore.h>
#include <ProgramContext.h>
#include <QtScheduler.h>
#include <SecondaryWindows.h>
#include <SimulatedFtdiDriver.h>
#include <TMainForm.h>
#include <VirtualScheduler.h>

#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QTemporaryDir>

#include <algorithm>

#include <memory>

namespace zalvo::test {

inline QByteArray configuredKey() {
    return linkKeyFrom(Configuration::defaults()).value_or(QByteArray(16, '\0'));
}

inline QByteArray configuredPassword() {
    return Configuration::defaults()
        .value(QStringLiteral("Module/DefaultPassword"))
        .value_or(QString())
        .toLatin1();
}

// A module with `password` that pushes nothing of its own and holds `events` log entries.
inline sim::FirmwareOptions quietModule(const QByteArray& password, int events) {
    sim::FirmwareOptions options;
    options.password = password;
    options.shortStatusPeriod = 0;
    options.fullStatusPeriod = 0;
    options.eventCount = events;
    return options;
}

// On the virtual clock by default; on Qt's real event loop and timers for the tests that must
// see what real time does.
template <typename SchedulerType> struct BasicEmulatedMainWindow {
    // `siteBook`: the file of the site book the program keeps when its settings name none;
    // empty, the program keeps no book. `settings`: the settings file the program starts with.
    explicit BasicEmulatedMainWindow(const sim::FirmwareOptions& firmware,
                                     const sim::LineOptions& line = sim::LineOptions::instant(),
                                     const QString& siteBook = {}, const QByteArray& settings = {})
        : driver(scheduler, configuredKey(), firmware, line),
          context{Configuration::defaults(),
                  scheduler,
                  driver,
                  dir.path(),
                  dir.path() + QStringLiteral("/GPRS_Zalvo3_Velorin.INI"),
                  {},
                  configuredKey()} {
        context.defaultSiteBook = siteBook;
        if (!settings.isEmpty()) {
            QFile file(context.settingsPath);
            if (file.open(QIODevice::WriteOnly))
                file.write(settings);
        }
        main = std::make_unique<TMainForm>(context, windows, nullptr);
    }
    ~BasicEmulatedMainWindow() { closeMain(); }
    BasicEmulatedMainWindow(const BasicEmulatedMainWindow&) = delete;
    BasicEmulatedMainWindow& operator=(const BasicEmulatedMainWindow&) = delete;

    // Closes and destroys the main window; a fixture whose members the window reaches (a
    // frame observer, say) calls it first in its own destructor.
    // The editor's changes are not asked about: no one would answer.
    void closeMain() {
        if (!main)
            return;
        main->closeWithoutQuestion();
        main.reset();
    }

    Ui::TMainForm& ui() { return main->ui(); }
    sim::ModuleFirmware& module() { return driver.firmware(); }

    // The colour the progress bar is drawn in: the skin draws the chunk, so the palette alone
    // says nothing; the pixel near the bar's left end is what the user sees.
    QColor progressColour() {
        QProgressBar* bar = ui().Progress;
        const QImage drawn = bar->grab().toImage();
        const int filled = bar->width() * std::max(bar->value(), 1) / std::max(bar->maximum(), 1);
        return drawn.pixelColor(std::max(filled / 2, 2), bar->height() / 2);
    }

    QTemporaryDir dir;
    SchedulerType scheduler;
    sim::SimulatedFtdiDriver driver;
    ProgramContext context;
    ProgramWindows windows;
    std::unique_ptr<TMainForm> main; // destroyed before the windows it uses
};

using EmulatedMainWindow = BasicEmulatedMainWindow<VirtualScheduler>;

} // namespace zalvo::test
