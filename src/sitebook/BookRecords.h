#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zalvo {

// What the site book keeps, as values. Times are UTC; numbers of the book (ids) are only
// meaningful within one book.

// How the program reached the module.
enum class VisitLink { Usb, Relay, None };
QString visitLinkText(VisitLink link); // "usb", "relay", "none"
std::optional<VisitLink> visitLinkOfText(const QString& text);

// How a visit ended.
enum class VisitOutcome {
    Done,      // read, backup, event download: it worked
    Verified,  // a write the module was compared with afterwards, and it held the image
    Different, // a compare (or a write's verification) found differences
    Failed,    // it did not work; the visit's `why` says why
};
QString visitOutcomeText(VisitOutcome outcome); // "done", "verified", "different", "failed"
std::optional<VisitOutcome> visitOutcomeOfText(const QString& text);

// What a visit did. Free text in the book so that later programs can add their own steps; these
// are the ones in use.
namespace visit_action {
inline const QString Read = QStringLiteral("read");
inline const QString Write = QStringLiteral("write");
inline const QString Compare = QStringLiteral("compare");
inline const QString Backup = QStringLiteral("backup");
inline const QString Events = QStringLiteral("events");
inline const QString Bench = QStringLiteral("bench");
inline const QString Fleet = QStringLiteral("fleet");
inline const QString Commission = QStringLiteral("commission");
inline const QString Sweep = QStringLiteral("sweep");
} // namespace visit_action

// How the book knows a module. Any field may be unknown (empty, or 0 for the relay numbers).
struct ModuleFacts {
    // The Contact ID account (CTID_ACCOUNT of the image, or bytes 18-19 of an event record), as
    // four upper-case hexadecimal digits.
    QString account;
    // The relay server's account and the module's unit, where the link gives them.
    int relayAccount = 0;
    int relayUnit = 0;
    // From the identity block: the module type, the firmware and the data version.
    QString type;
    QString firmware;
    QString dataVersion;
    // The site the installer names (zalvo3ctl --site, the configurator's prompt); used when
    // the module is new to the book or has no site yet. Never moves a module that has one.
    QString siteName;

    // "ACCOUNT:UNIT", the relay account in decimal and the unit as three hexadecimal digits
    // ("123:2C3"); empty unless both are known.
    QString relaySerial() const;
};

// The relay serial's two numbers, from "ACCOUNT:UNIT" as relaySerial() writes it.
std::optional<std::pair<int, int>> parseRelaySerial(const QString& text);

// The Contact ID account of a parameter image (its CTID_ACCOUNT record), empty when the image
// holds none.
QString contactIdAccountOfImage(const QByteArray& image);
// The Contact ID account of a 36-byte event record (bytes 18 and 19).
QString contactIdAccountOfRecord(const std::uint8_t* record);

// One level of the GSM history, as GsmHistory keeps it.
struct GsmSample {
    enum class Kind { Level = 0, Unknown = 1, Gap = 2 };
    qint64 wallMs = 0; // milliseconds since the epoch
    int level = 0;
    Kind kind = Kind::Level;
    bool operator==(const GsmSample&) const = default;
};

// One event as a download delivered it: its number (1 the newest) and its 36 bytes.
struct DownloadedEvent {
    int number = 0;
    std::array<std::uint8_t, 36> record{};
};

// One visit to record. The image, the events and the GSM samples are optional; what is given
// is recorded together with the visit or not at all.
struct VisitRecord {
    QDateTime at;    // when; invalid: now
    QString program; // "zalvo3ctl 1.15", "GPRS_Zalvo3_Velorin 1.15"
    QString osUser;  // invalid: the user this program runs as
    VisitLink link = VisitLink::Usb;
    QString action; // visit_action
    VisitOutcome outcome = VisitOutcome::Done;
    QString why; // a failure's reason, or what differed, in a few words
    // The image of a read, or of a write the module verified: a version when its content is
    // new to this module. Never give the image of an unverified or failed write.
    std::optional<QByteArray> image;
    // An event download (newest first, numbers from 1): merged into the module's archive.
    std::optional<std::vector<DownloadedEvent>> events;
    std::vector<GsmSample> gsm;
};

// What the event archive made of one download.
struct EventMergeReport {
    int received = 0;
    int added = 0;   // events new to the archive
    int updated = 0; // held events whose channel states changed (the earlier states are kept)
    int unchanged = 0;
    // No downloaded event was in the archive (and the archive held events): what may be
    // missing, as the user reads it: "events may be missing between 2024/05/17. 18:42:07 and
    // 2024/06/01. 08:00:00".
    std::optional<QString> gap;
};

// What recording a visit did.
struct VisitReceipt {
    qint64 moduleId = 0;
    qint64 visitId = 0;
    bool newModule = false;
    QString site;          // the module's site name, empty when it has none
    int versionNumber = 0; // the version the visit points at, 0 for none
    bool versionAdded = false;
    std::optional<EventMergeReport> events;
};

// A module as the lists show it.
struct ModuleSummary {
    qint64 id = 0;
    QString account;
    QString relaySerial;
    QString site;
    QString type;
    QString firmware;
    QString dataVersion;
    QDateTime lastVisit; // invalid when none
    QString lastAction;
    QString lastOutcome; // visitOutcomeText
    int versions = 0;
    qint64 events = 0; // -1 when not counted
};

// The optional fields of a site and of a module; an unset optional leaves the stored value.
struct SiteFields {
    std::optional<QString> customer;
    std::optional<QString> address;
    std::optional<QString> notes;
};
struct SimFields {
    std::optional<QString> number;
    std::optional<QString> operatorName;
    std::optional<QDate> expiry;
};

struct ModuleDetails {
    ModuleSummary summary;
    QString customer;
    QString address;
    QString siteNotes;
    QString simNumber;
    QString simOperator;
    QDate simExpiry;
    QDateTime firstSeen;
};

struct VisitEntry {
    qint64 id = 0;
    QDateTime at;
    QString program;
    QString osUser;
    VisitLink link = VisitLink::None;
    QString action;
    VisitOutcome outcome = VisitOutcome::Done;
    QString why;
    int versionNumber = 0; // 0: none
};

struct VersionEntry {
    int number = 0;
    QDateTime at; // when it was first seen
    QString action;
    VisitOutcome outcome = VisitOutcome::Done;
    QString sha256; // lower-case hex over the 2,688 bytes
    QByteArray image;
};

// An event of the archive, oldest first in a list.
struct ArchivedEvent {
    qint64 id = 0;
    std::array<std::uint8_t, 36> record{}; // with its latest channel states
    QDateTime firstSeen;
    QDateTime lastChanged;
    int stateChanges = 0; // earlier channel states kept
};

// Channel states an archived event had before, oldest first.
struct EventStateEntry {
    QDateTime seen;
    std::array<std::uint8_t, 12> channels{};
};

struct EventGapEntry {
    QDateTime recorded;
    QString text; // "events may be missing between … and …"
};

struct NoteEntry {
    qint64 id = 0;
    QDateTime at;
    QString osUser;
    QString text;
};

// GSM samples of one visit.
struct GsmVisit {
    qint64 visitId = 0;
    QDateTime at;
    std::vector<GsmSample> samples;
};

// The user this program runs as, for the visits it records.
QString currentOsUser();

// Lower-case hexadecimal SHA-256 of the 2,688 saved bytes of an image.
QString imageSha256(const QByteArray& image);

} // namespace zalvo
