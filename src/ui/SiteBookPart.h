#pragma once

#include "SiteBookRecorder.h"

#include <NewEventsOnly.h>
#include <SiteBookSettings.h>

#include <QObject>
#include <QPointer>

namespace zalvo {

class EventLog;
class TFormSiteBook;
class TFormSiteName;
class TMainForm;
struct ProgramWindows;

// The site book in the configurator: the recorder fed by the main window's transfers, event
// downloads, link and GSM levels; the site book window behind the main window's button; the
// question for a new module's site name; the site name in the main window's title; and the
// settings that choose the book and switch recording off.
class SiteBookPart final : public QObject {
    Q_OBJECT
public:
    SiteBookPart(TMainForm& main, ProgramWindows& windows);
    ~SiteBookPart() override;

    SiteBookRecorder& recorder() { return recorder_; }
    // The window, made by the first click on the main window's button.
    TFormSiteBook* window() const;
    TFormSiteName* siteNameWindow() const;
    void showWindow();
    // The program is closing: a download in progress is recorded, the windows close.
    void close();

private:
    BookResult<std::unique_ptr<SiteBook>> openBook();
    void setDoNotRecord(bool doNotRecord);
    bool bookNamed() const;
    void showSiteName(const QString& site);
    void tell(const QString& line);
    // The download reached the archive: the rows below the held event, the visit, a memo line.
    void showArchiveBelow(EventLog& log);

    TMainForm& main_;
    SiteBookSettings settings_;
    std::vector<std::array<std::uint8_t, 36>> archived_; // newest first, of this download
    NewEventsOnly onlyNew_;
    SiteBookRecorder recorder_;
    QPointer<TFormSiteBook> window_;
    QPointer<TFormSiteName> siteName_;
};

} // namespace zalvo
