#pragma once

#include "DesignedWindow.h"
#include "EventGrid.h"
#include "EventHint.h"
#include "FileChooser.h"
#include "ui_TEventList.h"

#include <ContactIdMeanings.h>
#include <EventExport.h>
#include <EventLog.h>

#include <QPointer>

#include <functional>
#include <memory>

class QTableWidget;

namespace zalvo {

class CommandSender;
class LanguageSource;
class TEListInfoForm;
struct EventDownload;

// The event list window: as many events as the user asks for, fetched with "Start" and
// exported to a file. Created on demand and destroyed when closed; its grid content goes
// with it.
class TEventList final : public DesignedWindow<Ui::TEventList> {
    Q_OBJECT
public:
    // `texts` names the export dialog; `folder` is where it starts (both optional).
    TEventList(QWidget* mainWindow, EventLog& log, EventHint& hint, LanguageSource& languages,
               const Texts* texts = nullptr, RecentFolder* folder = nullptr);
    ~TEventList() override;

    EventGrid& grid() { return *grid_; }

    void evReqStartClick();
    // Runs the save dialog (not modal to the program: it is a sheet of this window).
    void btListExportClick();
    // The dialog's outcome: writes the grid in the format of the chosen filter entry; a
    // failure is shown in a message box and returned.
    event_export::Result exportList(const QString& chosenName, const QString& filter);

protected:
    void mouseMoveEvent(QMouseEvent* event) override; // FormMouseMove
    void closeEvent(QCloseEvent* event) override;

private:
    EventLog& log_;
    EventHint& hint_;
    EventGrid* grid_; // owned by the table
    const Texts* texts_;
    RecentFolder* folder_;
    RecentFolder ownFolder_; // when no folder is shared
};

// The event log's part of the main window: the short grid, the hint, the event list window
// and the download logic the decoder reports to.
class EventLogUi final : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QWidget* mainWindow;
        QTableWidget* shortGrid; // the main window's cgEvents
        EventDownload& download; // LinkState::eventDownload
        CommandSender& sender;
        const Texts& texts;
        LanguageSource& languages;
        TEListInfoForm& info;
        RecentFolder* folder = nullptr; // where the export dialog starts
    };
    explicit EventLogUi(const Setup& setup);
    ~EventLogUi() override;

    // The decoder's EventLogSink.
    EventLog& log() { return log_; }
    EventGrid& shortGrid() { return *shortGrid_; }
    EventHint& hint() { return hint_; }
    // The event list window while it exists.
    TEventList* eventList() const { return list_; }

    // The event names: the caption of the editor's event label for type 0 to 10 ("01. Z1
    // Riasztás"), in the current language. Until set, labels named EventLabel1 ... EventLabel11
    // of the main window are used, else the built-in Hungarian or English captions.
    void setEventCaptions(std::function<QString(int type)> caption);
    // ShowSystemMessage, for "event log deleted".
    void setSystemMessage(std::function<void(const QString&)> show);

    void btRefreshClick();
    void btLongEventListClick();

private:
    QString defaultCaption(int type) const;

    QWidget* mainWindow_;
    LanguageSource& languages_;
    const Texts& texts_;
    RecentFolder* folder_;
    FunctionEventCaptions captions_;
    std::function<QString(int)> caption_;
    ContactIdMeanings meanings_;
    EventLog log_;
    EventHint hint_;
    EventGrid* shortGrid_; // owned by the table
    QPointer<TEventList> list_;
};

} // namespace zalvo
