// GPRS_Zalvo3_Velorin: the configurator.

#include "GuardedApplication.h"
#include "ProgramContext.h"
#include "SecondaryWindows.h"
#include "TMainForm.h"
#include "TMessageForm.h"
#include "TTextContainer.h"
#include "TWelcomeForm.h"

#include <BookLocation.h>
#include <CommandLine.h>
#include <DeviceChoice.h>
#include <LinkCore.h>
#include <ProgramPaths.h>
#include <ProgramSettings.h>
#include <QtScheduler.h>
#include <TUpdater.h>
#include <TerminationSignals.h>

#include <QCommandLineParser>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

using namespace zalvo;

namespace {

// Answered before any window system is reached, under the program's own name whatever its file
// is called: the updater asks a new build this, on any PC, display or not, to see that it
// starts at all and is the release it was signed as.
bool versionAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (versionAsked(argc, argv)) {
        std::printf("%s %s\n", kProgramName, kProgramVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProgramName));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app-icon.svg")));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("GPRS Zalvo3 configurator"));
    parser.addHelpOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Attach an emulated module (demo mode)."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Use the serial port PATH as the module."),
                                  QStringLiteral("PATH"));
    parser.addOptions({simulate, port});
    parser.addPositionalArgument(QStringLiteral("relay-port"),
                                 QStringLiteral("TCP port of the relay server (3333)."));
    // The relay port may be any number, "-1" too: it is read later, not taken for an option.
    if (const auto exitCode = readCommandLine(
            parser, markNegativeNumbers(QApplication::arguments(), {simulate, port})))
        return *exitCode;

    const Configuration configuration = Configuration::load(ProgramPaths::configurationOverrides());
    const auto linkKey = linkKeyFrom(configuration);
    if (!linkKey) {
        QMessageBox::critical(nullptr, QStringLiteral("GPRS Zalvo3"),
                              QStringLiteral("The configuration holds no valid Link/LinkKey."));
        return 1;
    }

    QtScheduler scheduler;
    const std::unique_ptr<FtdiDriver> driver =
        chooseFtdiDriver(parser.isSet(simulate), parser.value(port), scheduler, configuration);

    std::unique_ptr<DeviceWatcher> watcher;
    if (parser.isSet(port))
        watcher = std::make_unique<PathDeviceWatcher>(parser.value(port));
    else if (!parser.isSet(simulate))
        watcher = std::make_unique<UdevDeviceWatcher>();

    const QString dataFolder = ProgramPaths::dataFolder();
    // Before any window: the updater reads its server list, or writes it on a first start. Its
    // publisher key and default server never come from a file the user can write.
    const Configuration trusted =
        Configuration::load(ProgramPaths::trustedConfigurationOverrides());
    TUpdater updater(UpdaterSettings::fromConfiguration(trusted,
                                                        dataFolder + QStringLiteral("/data.dat"),
                                                        QApplication::applicationFilePath()),
                     scheduler);
    ProgramContext context{configuration,
                           scheduler,
                           *driver,
                           dataFolder,
                           dataFolder + u'/' + ProgramPaths::programBaseName() +
                               QStringLiteral(".INI"),
                           unmarked(parser.positionalArguments()),
                           *linkKey,
                           watcher.get(),
                           &updater,
                           BookLocation::userDefault().path};

    // The windows in their order of creation; the splash brings up the main window.
    std::unique_ptr<ProgramWindows> windows;
    std::unique_ptr<TMainForm> mainForm;
    TWelcomeForm splash(scheduler, [&]() -> QWidget* {
        mainForm = std::make_unique<TMainForm>(context, *windows, &splash);
        return mainForm.get();
    });
    windows = std::make_unique<ProgramWindows>();
    QObject::connect(&splash, &TWelcomeForm::closed, &app, &QCoreApplication::quit);

    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &app, [&] {
        if (mainForm && !mainForm->isHidden())
            mainForm->closeWithoutQuestion();
        else
            splash.close();
    });

    splash.show();
    const int code = QApplication::exec();
    mainForm.reset(); // FormDestroy: the settings are written while the windows still exist
    return code;
}
