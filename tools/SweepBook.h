#pragma once

#include "ModuleCheck.h"

#include <BookLocation.h>
#include <BookResult.h>
#include <MaintenanceChecks.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zalvo {

class SiteBook;

// A module of the book as a sweep reaches it: through the relay, by its relay serial.
struct BookModule {
    qint64 id = 0;
    QString site;
    QString relaySerial; // ACCOUNT:UNIT
    int relayAccount = 0;
    int relayUnit = 0;
    QString account; // Contact ID account
};

// What a sweep found of one module, for the book.
struct SweepVerdict {
    BookModule module;
    bool checked = false; // the check ran to its end (else the findings say why not)
    std::vector<maintenance::Finding> findings;
};

// The site book as the maintenance check and the sweep use it. Recording never fails a check:
// a book that cannot be opened or written is a warning, and the check's own result stands.
class SweepBook {
public:
    // Nothing: no book (--no-book).
    explicit SweepBook(std::optional<BookLocation> location);
    ~SweepBook();
    SweepBook(const SweepBook&) = delete;
    SweepBook& operator=(const SweepBook&) = delete;

    QString displayName() const;

    // --- The sweep ----------------------------------------------------------------------------

    // Every module of the book with a relay serial, in the book's order (site, account).
    BookResult<std::vector<BookModule>> relayModules();
    // How each module's check is told to use the same book.
    QStringList argumentsForChecks() const;
    // Each module's verdict as a visit "sweep" at the run's start, so that the run's modules
    // share its time (see lastSweepRun); the reason when the book could not take them.
    QString recordRun(const QDateTime& started, const std::vector<SweepVerdict>& verdicts);

    // --- One module's check -------------------------------------------------------------------

    // What the book holds of the module reached through the relay (`relayModule`), else of the
    // module whose image was read: its last version, its newest archived events, its SIM.
    CheckBaseline baseline(const std::optional<std::pair<int, int>>& relayModule,
                           const ParameterImage& image);
    // The check as a visit "check" with the image read (a version when it changed), the new
    // events and the GSM levels; the reason when it could not be recorded.
    QString record(const std::optional<std::pair<int, int>>& relayModule, const CheckResult& result,
                   const std::vector<maintenance::Finding>& findings);
    QString site() const { return site_; }
    QString contactIdAccount() const { return account_; }
    bool recorded() const { return recorded_; }

private:
    // The book, opened on first use; null (and problem_ set) when it cannot be.
    SiteBook* book(bool mustExist);

    std::optional<BookLocation> location_;
    std::unique_ptr<SiteBook> book_;
    QString problem_;
    QString site_;
    QString account_;
    bool recorded_ = false;
};

// The findings of a sweep verdict as the book's visit keeps them: one "reason: detail" a line.
QString findingsText(const std::vector<maintenance::Finding>& findings);

} // namespace zalvo
