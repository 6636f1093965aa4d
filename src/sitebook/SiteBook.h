#pragma once

#include "BookBundle.h"
#include "BookLocation.h"
#include "BookRecords.h"
#include "BookResult.h"

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

namespace zalvo {

class BookStore;

// The installer's site book: every module the tools have touched, its visits, its parameter
// versions, its event archive, its GSM levels per visit and its notes. One object is one
// connection, used from one thread; several programs (a fleet's jobs, the configurator, a
// colleague's PC on a shared server) may write the same book at once without losing a record.
//
// Every value goes to the database as a bound value. Each recording is one transaction:
// recorded whole or not at all. Nothing here throws; a failure comes back as a message.
class SiteBook {
public:
    struct OpenOptions {
        // Open an existing book only; never create one (the commands that just read).
        bool mustExist = false;
        // How long a write waits for another program's write to end.
        int busyTimeoutMs = 15000;
    };

    // Opens the book, creating an SQLite book (owner-only file, its folder made) when none is
    // there, and bringing an older book to this program's schema (an SQLite book is copied
    // beside itself first). A file that is not a site book is refused and left as it was. A book
    // written by a newer program opens read-only; notice() then says so.
    static BookResult<std::unique_ptr<SiteBook>> open(const BookLocation& location);
    static BookResult<std::unique_ptr<SiteBook>> open(const BookLocation& location,
                                                      const OpenOptions& options);
    ~SiteBook();
    SiteBook(const SiteBook&) = delete;
    SiteBook& operator=(const SiteBook&) = delete;

    const BookLocation& location() const;
    bool readOnly() const;
    // A message the user should see once after opening (read-only because newer, migrated and
    // where the copy of the old book is); empty when there is nothing to say.
    QString notice() const;
    // The schema this program writes, and the book's.
    static int currentSchemaVersion();
    int schemaVersion() const;

    // --- Recording ---------------------------------------------------------------------------

    // One visit with what it brought (image, events, GSM samples), in one transaction. The
    // module is found by its relay serial, else by its Contact ID account (at its site, when
    // several modules share the account); a module new to the book is added under facts'
    // site (made when no site has that name), or under its account alone. Needs the account
    // or the relay serial.
    BookResult<VisitReceipt> recordVisit(const ModuleFacts& module, const VisitRecord& visit);

    // A note on a module, by the user this program runs as.
    BookResult<qint64> addNote(qint64 moduleId, const QString& text);
    // Names the module's site (made when no site has that name); the module moves to it.
    BookStatus setSite(qint64 moduleId, const QString& siteName);
    BookStatus setSiteFields(qint64 moduleId, const SiteFields& fields);
    BookStatus setSimFields(qint64 moduleId, const SimFields& fields);

    // --- Finding ------------------------------------------------------------------------------

    // The modules a KEY names: "#N" the book's module number; a Contact ID account (four
    // hexadecimal digits); a relay serial "ACCOUNT:UNIT"; a site name (any case), else a part of
    // one. The first of these that names any module decides; several modules then come back
    // and the caller asks for a narrower key.
    BookResult<std::vector<ModuleSummary>> findModules(const QString& key);
    // The module KEY names when it names exactly one; else a message that lists the
    // candidates (or says none matched).
    BookResult<ModuleSummary> resolveModule(const QString& key);
    // The module facts would record a visit under, if the book knows it.
    BookResult<std::optional<ModuleSummary>> moduleFor(const ModuleFacts& module);

    // Every module whose site, account or relay serial contains `filter` (all for an empty
    // one), ordered by site then account, `limit` rows from `offset` (-1: all): the lists page
    // through ten thousand modules this way. The event count of a listed module is not
    // counted there (-1); module() counts it.
    BookResult<std::vector<ModuleSummary>> listModules(const QString& filter = {}, int offset = 0,
                                                       int limit = -1);
    BookResult<qint64> countModules(const QString& filter = {});

    // --- A module's records -------------------------------------------------------------------

    BookResult<ModuleDetails> module(qint64 moduleId);
    BookResult<std::vector<VisitEntry>> visits(qint64 moduleId); // oldest first
    BookResult<std::vector<VersionEntry>> versions(qint64 moduleId, bool withImages = false);
    BookResult<VersionEntry> version(qint64 moduleId, int number);
    // The archive, oldest first: `limit` events before the newest `offset` (-1: all).
    BookResult<std::vector<ArchivedEvent>> events(qint64 moduleId, qint64 offset = 0,
                                                  qint64 limit = -1);
    BookResult<std::vector<EventStateEntry>> eventStates(qint64 eventId);
    BookResult<std::vector<EventGapEntry>> eventGaps(qint64 moduleId);
    BookResult<std::vector<GsmVisit>> gsmHistory(qint64 moduleId); // oldest visit first
    BookResult<std::vector<NoteEntry>> notes(qint64 moduleId);

    // The identities (bytes 17-31) of the module's newest archived events, newest first, for
    // a download that stops at the events the archive holds.
    BookResult<std::vector<QByteArray>> newestEventKeys(qint64 moduleId, int count);

    // The underlying connection, for a read-only model over the lists (the configurator's
    // lazy table). Do not write through it.
    QSqlDatabase database() const;

private:
    friend BookResult<std::vector<BundleModule>> bundleModules(SiteBook&,
                                                               const std::vector<qint64>&);
    friend BookResult<BundleImportReport> importBundle(SiteBook&, const std::vector<BundleModule>&);
    explicit SiteBook(std::unique_ptr<BookStore> store);
    std::unique_ptr<BookStore> store_;
};

} // namespace zalvo
