#pragma once

#include <Configuration.h>
#include <DeviceWatcher.h>
#include <FtdiDriver.h>
#include <RelaySocket.h>
#include <Scheduler.h>

#include <QStringList>

#include <memory>

namespace zalvo {

class TEListInfoForm;
class TFormDetails;
class TFormDialog;
class TFormOnOffMode;
class TFormUpdate;
class TMessageForm;
class TNewPW;
class TPWForm;
class TTextContainer;
class TUpdater;

// What the program is started with: configuration, the time seam, where its files live, the
// serial device layer and its command line.
struct ProgramContext {
    Configuration configuration;
    Scheduler& scheduler;
    FtdiDriver& driver;
    QString dataFolder;    // settings, temporary language files, skin
    QString settingsPath;  // <program>.INI
    QStringList arguments; // positional arguments: the first is the relay port
    QByteArray linkKey;
    DeviceWatcher* deviceWatcher = nullptr; // device arrivals and removals, when watched
    TUpdater* updater = nullptr;            // the program updater, when there is one
    // The site book's file when the settings name no book; empty: no book is kept.
    QString defaultSiteBook = QString();
};

// The windows created once at start-up, in this order, living until the program ends.
struct ProgramWindows {
    ProgramWindows();
    ~ProgramWindows();
    std::unique_ptr<TFormDetails> details;
    // The relay link's socket (the relay link itself lives with the main window's link core).
    std::unique_ptr<RelaySocket> gprsSocket;
    std::unique_ptr<TPWForm> passwordEntry;
    std::unique_ptr<TFormDialog> dialog;
    std::unique_ptr<TFormUpdate> update;
    std::unique_ptr<TMessageForm> message;
    std::unique_ptr<TNewPW> newPassword;
    std::unique_ptr<TEListInfoForm> eventInfo;
    std::unique_ptr<TFormOnOffMode> onOffMode;
    std::unique_ptr<TTextContainer> texts;
};

} // namespace zalvo
