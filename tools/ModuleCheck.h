#pragma once

#include <LinkState.h>
#include <MaintenanceChecks.h>
#include <ModuleTransfer.h>
#include <ParameterDiff.h>
#include <ParameterImage.h>
#include <Scheduler.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace zalvo {

class LinkCore;

// What a maintenance check reaches the module through: the link spine, its clock, the link
// the parameter read goes over, and the module's pushed statuses.
struct CheckLink {
    LinkCore& link;
    Scheduler& scheduler;
    const TransferLinkStatus& transferLink;
    // How long one memory block may take (the transfers' units of 100 ms).
    std::int32_t blockTicks = 15;
    // The link went away: every wait ends.
    std::function<bool()> lost;
    // The next status the module pushes, within the time given.
    std::function<std::optional<ModuleStatus>(Millis)> nextStatus;
    // Asks the module to push no statuses (the relay's view mode): a status block between the
    // blocks of an event would be taken for event data.
    std::function<void()> quietStatuses;
};

// What the records hold of the module before the check.
struct CheckBaseline {
    // The last parameter version recorded; nothing when there is none yet.
    std::optional<QByteArray> lastVersion;
    // The archive's newest events (36-byte records, the newest first).
    std::vector<QByteArray> archivedNewestFirst;
    std::optional<QDate> simExpiry;
};

struct CheckOptions {
    // The module's statuses are gathered for the GSM level until this many came, or for at
    // most the window.
    int statusesWanted = 3;
    Millis statusWindow = 15000;
    // A download with nothing archived yet takes this many of the newest events.
    int firstDownload = 50;
    // Silence that ends an event download (the module sends the next event only after the
    // acknowledgement, so a quiet module has no more).
    Millis eventSilence = 5000;
    QDateTime now = QDateTime::currentDateTime();
};

struct CheckResult {
    // Empty when the module was checked; otherwise why it could not be (not reached, its
    // parameters not read), and nothing below is meaningful.
    QString failure;
    QString identity;
    ParameterImage image;
    std::vector<ParameterDifference> drift; // against the last version, in record words
    std::vector<int> gsmLevels;
    std::vector<qint64> gsmTimes; // when each level came, ms since the epoch
    // The events new to the archive, event 1 (the newest) first, with their numbers.
    std::vector<std::pair<int, QByteArray>> newEvents;
    // Events received that the archive held already (where the download stopped).
    int knownEventsReceived = 0;
    // The first of them, as the module holds it now (its delivery may have gone on): with it
    // the archive sees where the new events join the ones it holds.
    std::optional<std::pair<int, QByteArray>> edgeEvent;
    std::vector<maintenance::Finding> findings; // drift excluded: its words are the caller's
};

// What the records hold of the module whose parameters were just read (over USB the image
// tells which module it is).
using BaselineLookup = std::function<CheckBaseline(const ParameterImage& image)>;

// One module's maintenance check, each step in turn over one session: identity; the
// parameters, read and compared with the last recorded version; the GSM level of the statuses
// it pushes; only the events the archive does not hold (the download stops at the first one
// it does); the periodic test and the SIM expiry.
CheckResult checkModule(CheckLink& link, const BaselineLookup& baseline,
                        const CheckOptions& options);

// Whether two 36-byte records are the same event: their type, Contact ID message and time
// (bytes 17 to 31), which do not change while the delivery goes on, agree.
bool sameEvent(const QByteArray& a, const QByteArray& b);

} // namespace zalvo
