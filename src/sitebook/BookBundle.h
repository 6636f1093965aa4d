#pragma once

#include "BookRecords.h"
#include "BookResult.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zalvo {

class SiteBook;

// A bundle carries modules with their whole records from one book to another (another PC, a
// colleague's book): one JSON document, {"format": "zalvo3-sitebook-bundle", "version": 1,
// "modules": [...]}. Importing adds what the book lacks and nothing twice: a module is matched
// by its relay serial or account and site, a visit by its time, program, user, action and
// outcome, a version by its SHA-256, an event by its identity, a note by its time and text.
struct BundleModule {
    ModuleFacts facts; // siteName: the module's site
    QString customer;
    QString address;
    QString siteNotes;
    QString simNumber;
    QString simOperator;
    QDate simExpiry;
    struct Visit {
        VisitEntry entry;
        QString versionSha256; // the version the visit pointed at, empty for none
        std::vector<GsmSample> gsm;
    };
    std::vector<Visit> visits;          // oldest first
    std::vector<VersionEntry> versions; // with images, oldest first
    struct Event {
        std::array<std::uint8_t, 36> record{};
        QDateTime firstSeen;
        std::vector<EventStateEntry> earlierStates;
    };
    std::vector<Event> events; // oldest first
    std::vector<EventGapEntry> gaps;
    std::vector<NoteEntry> notes;
};

struct BundleImportReport {
    int modules = 0; // modules new to the book
    int visits = 0;  // records added, of each kind
    int versions = 0;
    int events = 0;
    int notes = 0;
};

// The bundle's limits: a bigger file or a longer list is refused, not read.
inline constexpr qint64 kMaxBundleBytes = 2LL * 1024 * 1024 * 1024 - 1;

// Reads a bundle; a clear message for anything that is not one (bad JSON, another format, a
// newer version, a wrong field, an image that is not 2,688 bytes, a version whose SHA-256 does
// not match its image).
BookResult<std::vector<BundleModule>> parseBundle(const QByteArray& bytes);
QByteArray writeBundle(const std::vector<BundleModule>& modules);

// The modules of the book (by id) as a bundle, and a bundle into the book in one transaction.
BookResult<std::vector<BundleModule>> bundleModules(SiteBook& book,
                                                    const std::vector<qint64>& moduleIds);
BookResult<BundleImportReport> importBundle(SiteBook& book,
                                            const std::vector<BundleModule>& modules);

} // namespace zalvo
