/*
 * Connects checks and sweeps with the site book. A sweep takes its modules from relayModules() and
 * stores its verdicts with recordRun(); a single check asks baseline() for what the book knows and
 * hands its result to record(). All of them go through book(), which opens the book on first use
 * and keeps either the book or the problem. baseline() and record() also share the site and
 * account they found.
 */
#include "SweepBook.h"

#include "FleetReport.h"

#include <SiteBook.h>

#include <QCoreApplication>

#include <algorithm>

namespace zalvo {
namespace {

// How many of the newest archived events a download looks for the edge among.
constexpr int kArchiveEdge = 64;

QString programName() {
    return QStringLiteral("zalvo3ctl %1").arg(QCoreApplication::applicationVersion());
}

// Gathers what identifies a module: the relay numbers when it was reached that way, and the
// account from its image when there is one. Either may be missing.
ModuleFacts factsOf(const std::optional<std::pair<int, int>>& relayModule,
                    const QByteArray& image) {
    ModuleFacts facts;
    if (relayModule) {
        facts.relayAccount = relayModule->first;
        facts.relayUnit = relayModule->second;
    }
    if (!image.isEmpty())
        facts.account = contactIdAccountOfImage(image);
    return facts;
}

} // namespace

QString findingsText(const std::vector<maintenance::Finding>& findings) {
    QStringList lines;
    for (const auto& f : findings)
        lines << f.reason + QStringLiteral(": ") + f.detail;
    return lines.join(u'\n');
}

SweepBook::SweepBook(std::optional<BookLocation> location) : location_(std::move(location)) {}
SweepBook::~SweepBook() = default;

QString SweepBook::displayName() const {
    return location_ ? location_->displayName() : QStringLiteral("(none)");
}

// Null means either that no book is wanted, with problem_ empty, or that opening failed, with the
// reason in problem_. A failure is remembered and not tried again, and `mustExist` counts only for
// the call that opens the book.
SiteBook* SweepBook::book(bool mustExist) {
    if (book_ || !problem_.isEmpty() || !location_)
        return book_.get();
    SiteBook::OpenOptions options;
    options.mustExist = mustExist;
    auto opened = SiteBook::open(*location_, options);
    if (!opened) {
        problem_ = opened.error();
        return nullptr;
    }
    book_ = std::move(opened.value());
    return book_.get();
}

BookResult<std::vector<BookModule>> SweepBook::relayModules() {
    if (!location_)
        return BookResult<std::vector<BookModule>>::failure(
            QStringLiteral("sweep checks the modules of a site book (not with --no-book)"));
    SiteBook* b = book(true);
    if (!b)
        return BookResult<std::vector<BookModule>>::failure(problem_);
    auto listed = b->listModules();
    if (!listed)
        return BookResult<std::vector<BookModule>>::failure(listed.error());
    std::vector<BookModule> modules;
    for (const ModuleSummary& m : *listed) {
        // A module without a readable relay serial cannot be reached by a sweep and is left out
        // without an error.
        const auto serial = parseRelaySerial(m.relaySerial);
        if (!serial)
            continue;
        modules.push_back({m.id, m.site, m.relaySerial, serial->first, serial->second, m.account});
    }
    return modules;
}

QStringList SweepBook::argumentsForChecks() const {
    if (!location_)
        return {QStringLiteral("--no-book")};
    // The location as the user gave it reads the same in the child: a path, or a URL without
    // a password (libpq finds that itself).
    return {QStringLiteral("--book"),
            location_->isServer() ? location_->displayName() : location_->path};
}

QString SweepBook::recordRun(const QDateTime& started, const std::vector<SweepVerdict>& verdicts) {
    SiteBook* b = book(true);
    // Running without a book is no error and gives an empty text; only a failed opening is
    // reported.
    if (!b)
        return location_ ? problem_ : QString();
    // The first visit that cannot be recorded ends the loop, so the verdicts after it are not
    // stored.
    for (const SweepVerdict& v : verdicts) {
        ModuleFacts facts;
        facts.relayAccount = v.module.relayAccount;
        facts.relayUnit = v.module.relayUnit;
        VisitRecord visit;
        visit.at = started;
        visit.program = programName();
        visit.link = VisitLink::Relay;
        visit.action = visit_action::Sweep;
        // With findings, `checked` tells a module that was reached and differs from one that could
        // not be checked.
        visit.outcome = v.findings.empty() ? VisitOutcome::Done
                        : v.checked        ? VisitOutcome::Different
                                           : VisitOutcome::Failed;
        visit.why = findingsText(v.findings);
        const auto recorded = b->recordVisit(facts, visit);
        if (!recorded)
            return recorded.error();
    }
    return {};
}

// Whatever the book cannot supply stays empty in the result and no error is returned, so a check
// also works without a book or with a module it does not know.
CheckBaseline SweepBook::baseline(const std::optional<std::pair<int, int>>& relayModule,
                                  const ParameterImage& image) {
    CheckBaseline baseline;
    SiteBook* b = book(false);
    if (!b)
        return baseline;
    const auto found = b->moduleFor(factsOf(relayModule, image.image()));
    if (!found || !found.value())
        return baseline;
    const ModuleSummary& m = **found;
    site_ = m.site;
    account_ = m.account;
    if (m.versions > 0) {
        auto versions = b->versions(m.id, true);
        if (versions && !versions->empty()) {
            // The highest number counts, whatever the order of the list: of 3, 5 and 4 it is 5.
            const auto last = std::max_element(
                versions->begin(), versions->end(),
                [](const VersionEntry& x, const VersionEntry& y) { return x.number < y.number; });
            baseline.lastVersion = last->image;
        }
    }
    // The byte arrays copy the records, so they stay valid after `events` is gone.
    if (auto events = b->events(m.id, 0, kArchiveEdge)) {
        // Oldest first from the book; the check wants the newest first.
        for (auto e = events->rbegin(); e != events->rend(); ++e)
            baseline.archivedNewestFirst.push_back(QByteArray(
                reinterpret_cast<const char*>(e->record.data()), qsizetype(e->record.size())));
    }
    if (auto details = b->module(m.id); details && details->simExpiry.isValid())
        baseline.simExpiry = details->simExpiry;
    return baseline;
}

QString SweepBook::record(const std::optional<std::pair<int, int>>& relayModule,
                          const CheckResult& result,
                          const std::vector<maintenance::Finding>& findings) {
    if (!location_)
        return {};
    SiteBook* b = book(false);
    if (!b)
        return problem_;
    const QByteArray image = result.image.image();
    ModuleFacts facts = factsOf(relayModule, image);
    // Passing the identity through a report row gives the book the same type, firmware and version
    // texts as the reports.
    FleetReportRow identity;
    setIdentity(identity, result.identity);
    facts.type = identity.type;
    facts.firmware = identity.firmware;
    facts.dataVersion = identity.dataVersion;

    VisitRecord visit;
    visit.program = programName();
    visit.link = relayModule ? VisitLink::Relay : VisitLink::Usb;
    visit.action = QStringLiteral("check");
    visit.outcome = findings.empty() ? VisitOutcome::Done : VisitOutcome::Different;
    visit.why = findingsText(findings);
    visit.image = image;
    std::vector<DownloadedEvent> events;
    // A copy, as the edge event is added to it and `result` must stay unchanged.
    auto received = result.newEvents;
    if (result.edgeEvent)
        received.push_back(*result.edgeEvent);
    for (const auto& [number, record] : received) {
        DownloadedEvent e;
        e.number = number;
        // At most 36 bytes of a record are taken; a shorter one fills only the front.
        std::copy_n(record.constData(), std::min<qsizetype>(record.size(), 36),
                    reinterpret_cast<char*>(e.record.data()));
        events.push_back(e);
    }
    // The edge event was appended last whatever its number, so the list is put in ascending order
    // here.
    std::sort(events.begin(), events.end(), [](const DownloadedEvent& x, const DownloadedEvent& y) {
        return x.number < y.number;
    });
    if (!events.empty())
        visit.events = std::move(events);
    // Levels and times belong together by index; with 5 levels and 4 times, 4 samples are stored.
    for (std::size_t i = 0; i < result.gsmLevels.size() && i < result.gsmTimes.size(); ++i)
        visit.gsm.push_back({result.gsmTimes[i], result.gsmLevels[i], GsmSample::Kind::Level});
    const auto receipt = b->recordVisit(facts, visit);
    if (!receipt)
        return receipt.error();
    // The book's receipt settles the site, while an account already found by baseline() is kept.
    // These fields and recorded_ change only after the visit was stored.
    site_ = receipt->site;
    if (account_.isEmpty())
        account_ = facts.account;
    recorded_ = true;
    return {};
}

} // namespace zalvo
