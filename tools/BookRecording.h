#pragma once

#include "CtlCommands.h"
#include "FleetPlan.h"

#include <BookLocation.h>
#include <BookRecords.h>
#include <BookResult.h>
#include <SiteBook.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zalvo {

// The book a command works with: --book, else the configuration's [SiteBook] Database=, else
// the user's own book.
std::optional<BookLocation> ctlBookLocation(const CtlContext& c, QString* problem);
BookResult<std::unique_ptr<SiteBook>> openCtlBook(const CtlContext& c, bool mustExist);

// What a module command did, for its visit.
struct CtlVisit {
    QString action;
    VisitOutcome outcome = VisitOutcome::Done;
    QString why;
    // The image the module holds, when the command knows it (a read, a verified write, an
    // equal compare); only then is it offered as a version.
    std::optional<QByteArray> image;
    // The module's Contact ID account when no image tells it (the file of a compare or write).
    QString account;
    std::optional<std::vector<DownloadedEvent>> events;
};

// Records the visit unless --no-book. Never changes the command's outcome: a book that cannot
// be written gives one warning line on stderr. The receipt, when it was recorded. `gsm`: the
// GSM levels the command measured, kept with the visit.
std::optional<VisitReceipt> recordCtlVisit(const CtlContext& c, const CtlVisit& visit,
                                           const std::vector<GsmSample>& gsm = {});

// The facts of the command's module: the relay account and unit of a relay session and --site.
ModuleFacts ctlModuleFacts(const CtlContext& c, const QString& account);

// The options that hand the book on to the sessions fleet and the bench start.
QStringList bookArguments(const CtlContext& c);

// The sites of the modules fleet and the bench report: looked up in the book after each
// module (the session recorded it there); empty without a book.
class BookSites {
public:
    explicit BookSites(const CtlContext& c) : context_(c) {}
    QString siteOf(const FleetModule& module);

private:
    const CtlContext& context_;
    std::unique_ptr<SiteBook> book_;
    bool tried_ = false;
};

// "zalvo3ctl 1.15"
QString ctlProgramName();

} // namespace zalvo
