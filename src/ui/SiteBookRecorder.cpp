/*
 * Turns what happens on the link into visits in the site book. moduleIdentified() and linkLost()
 * keep the session's picture of the connected module, and transferEnded(), commissioned() and
 * finishEvents() build a VisitRecord from it and pass it to record(). A successful record() gives
 * back the module's id and site, which later notes and lookups rely on. Downloaded events gather
 * in batch_ first, and that batch has to be closed before the module's facts change. The book is
 * opened on first use by book(), and its errors leave as problem() signals.
 */
#include "SiteBookRecorder.h"

#include <EventLog.h>
#include <GsmHistory.h>
#include <GsmVisitSamples.h>
#include <SiteBook.h>

#include <algorithm>
#include <cstring>

namespace zalvo {
namespace {

// After a book could not be opened, the next visits do not each wait for it again (a server
// that does not answer would hold the window every time).
constexpr Millis kReopenPauseMs = 30000;

QString actionText(SiteBookRecorder::Action action) {
    switch (action) {
    case SiteBookRecorder::Action::Read:
        return visit_action::Read;
    case SiteBookRecorder::Action::Write:
        return visit_action::Write;
    case SiteBookRecorder::Action::Compare:
        return visit_action::Compare;
    }
    // Reached only by a value outside the enum, since each named action returns above.
    return {};
}

// A failure's reason in the book's few words.
QString failureReason(ModuleTransfer::Outcome outcome) {
    using Outcome = ModuleTransfer::Outcome;
    // Done and Different give no text: transferEnded() handles both itself and comes here only for
    // the other outcomes.
    switch (outcome) {
    case Outcome::NoData:
        return QStringLiteral("the editor's parameters are not valid");
    case Outcome::NoLink:
        return QStringLiteral("no module connected");
    case Outcome::NoConnection:
        return QStringLiteral("the module did not answer");
    case Outcome::Mismatch:
        return QStringLiteral("the module holds another data structure");
    case Outcome::Declined:
        return QStringLiteral("another data structure, not read");
    case Outcome::Failed:
        return QStringLiteral("a block did not arrive");
    case Outcome::Stopped:
        return QStringLiteral("stopped by the user");
    case Outcome::Done:
    case Outcome::Different:
        break;
    }
    return {};
}

} // namespace

// The scheduler and the GSM history are held by reference, so both must outlive the recorder.
SiteBookRecorder::SiteBookRecorder(Scheduler& scheduler, const GsmHistory& gsm, Opener open,
                                   QString program, QObject* parent)
    : QObject(parent), scheduler_(scheduler), gsm_(gsm), open_(std::move(open)),
      program_(std::move(program)), quietTimer_(scheduler.createTimer(
                                        kEventQuietMs, [this] { finishEvents(); }, true)) {}

// Defined here because the header only declares SiteBook, and unique_ptr needs the complete type
// to delete it. A batch still open is not recorded on destruction, so finishEvents() has to be
// called before.
SiteBookRecorder::~SiteBookRecorder() = default;

// The module's facts stay when recording goes off, so visits after switching it on again still
// carry them.
void SiteBookRecorder::setRecording(bool on) {
    recording_ = on;
    if (!on) {
        quietTimer_->stop();
        batch_.reset();
    }
}

// For "AB  CD  1.2  DataVersion:7 / 123" the serial is cut off first, then the four parts give
// type "AB CD", firmware "1.2" and data version "7". Firmware is counted from the end, so extra
// parts in the middle do not shift it. Text of another shape goes into the type as a whole, and
// the other two fields are cleared so that no older values remain.
void SiteBookRecorder::readIdentity(const QString& identity, ModuleFacts& facts) {
    QString text = identity;
    if (const qsizetype serial = text.indexOf(QStringLiteral(" / ")); serial >= 0)
        text.truncate(serial);
    const QStringList parts = text.split(QStringLiteral("  "), Qt::SkipEmptyParts);
    static const QString kDataVersion = QStringLiteral("DataVersion:");
    if (parts.size() >= 4 && parts.last().startsWith(kDataVersion)) {
        facts.type = parts[0].trimmed() + u' ' + parts[1].trimmed();
        facts.firmware = parts[parts.size() - 2].trimmed();
        facts.dataVersion = parts.last().mid(kDataVersion.size()).trimmed();
    } else {
        facts.type = text.trimmed();
        facts.firmware.clear();
        facts.dataVersion.clear();
    }
}

void SiteBookRecorder::moduleIdentified(const QString& identity, VisitLink link, int relayAccount,
                                        int relayUnit) {
    // The link's periodic version checks tell the same module again and again.
    if (identity == identity_ && link == link_)
        return;
    identity_ = identity;
    // Events still in the batch belong to the previous module, so they are recorded while its
    // facts and link stand. That may set the old module's id and site through record(), which is
    // why both are reset only afterwards.
    finishEvents();
    facts_ = ModuleFacts{};
    readIdentity(identity, facts_);
    facts_.relayAccount = relayAccount;
    facts_.relayUnit = relayUnit;
    link_ = link;
    moduleId_ = 0;
    setSite(QString());
    // Over the relay the module is known before anything is read: its site shows at once.
    if (recording_ && !facts_.relaySerial().isEmpty())
        lookUpModule();
}

void SiteBookRecorder::lookUpModule() {
    SiteBook* b = book();
    if (!b)
        return; // told when a visit is recorded
    // ok() with an empty value means that the book answered but does not know the module; the id
    // then stays 0 and the site empty.
    const auto found = b->moduleFor(facts_);
    if (found.ok() && found.value()) {
        moduleId_ = found.value()->id;
        setSite(found.value()->site);
    }
}

void SiteBookRecorder::linkLost() {
    // Without this, the same module coming back over the same link would look like a repeated
    // check in moduleIdentified() and its facts would stay empty.
    identity_.clear();
    finishEvents();
    facts_ = ModuleFacts{};
    link_ = VisitLink::None;
    moduleId_ = 0;
    setSite(QString());
}

// Has to run before the visit is recorded, because record() hands facts_ to the book. An image
// that is empty or yields no account changes nothing. The id is dropped only when one known
// account replaces another: after "1234", an image telling "5678" sets it to 0, while a first
// account keeps an id already found over the relay.
void SiteBookRecorder::adoptImageAccount(const QByteArray& moduleImage) {
    const QString imageAccount =
        moduleImage.isEmpty() ? QString() : contactIdAccountOfImage(moduleImage);
    if (!imageAccount.isEmpty() && imageAccount != facts_.account) {
        // Another account than the one seen before: the module's own image says which it is.
        if (!facts_.account.isEmpty())
            moduleId_ = 0;
        facts_.account = imageAccount;
    }
}

void SiteBookRecorder::commissioned(bool passed, const QString& why, const QByteArray& moduleImage,
                                    const QString& note) {
    if (!recording_)
        return;
    adoptImageAccount(moduleImage);
    VisitRecord visit;
    visit.program = program_;
    visit.link = link_;
    visit.action = visit_action::Commission;
    visit.outcome = passed ? VisitOutcome::Verified : VisitOutcome::Failed;
    if (!passed)
        visit.why = why;
    if (!moduleImage.isEmpty())
        visit.image = moduleImage;
    visit.gsm = takeGsmSamples();
    // The note waits for a recorded visit, since only then does moduleId_ surely name the module
    // the run was made on.
    if (record(std::move(visit), facts_.account))
        noteOnModule(note);
}

void SiteBookRecorder::noteOnModule(const QString& note) {
    if (!recording_ || moduleId_ == 0 || note.isEmpty())
        return;
    SiteBook* b = bookOrFail();
    if (!b)
        return;
    const auto added = b->addNote(moduleId_, note);
    if (!added.ok())
        fail(added.error());
}

// Uses book() rather than bookOrFail(), so a book that cannot be opened gives an empty pair and no
// problem() line.
std::pair<QString, QString> SiteBookRecorder::siteAndCustomer() {
    if (!recording_ || moduleId_ == 0)
        return {};
    SiteBook* b = book();
    if (!b)
        return {};
    const auto details = b->module(moduleId_);
    if (!details.ok())
        return {};
    return {details->summary.site, details->customer};
}

void SiteBookRecorder::transferEnded(Action action, ModuleTransfer::Outcome outcome,
                                     const QByteArray& moduleImage) {
    if (!recording_)
        return;
    using Outcome = ModuleTransfer::Outcome;
    adoptImageAccount(moduleImage);
    VisitRecord visit;
    visit.program = program_;
    visit.link = link_;
    visit.action = actionText(action);
    switch (outcome) {
    case Outcome::Done:
        // A write is only known to hold once a compare has seen it: its image is not a version
        // until then (the compare that finds the module equal offers it).
        visit.outcome = action == Action::Compare ? VisitOutcome::Verified : VisitOutcome::Done;
        if (action != Action::Write && !moduleImage.isEmpty())
            visit.image = moduleImage;
        break;
    case Outcome::Different:
        visit.outcome = VisitOutcome::Different;
        visit.why = QStringLiteral("the module's parameters differ from the editor's");
        // The whole module was read for the list of differences: that is what it holds.
        if (!moduleImage.isEmpty())
            visit.image = moduleImage;
        break;
    // Covers the outcomes that failureReason() has words for. The image is not stored with these
    // visits, though its account has already been adopted above.
    default:
        visit.outcome = VisitOutcome::Failed;
        visit.why = failureReason(outcome);
        break;
    }
    visit.gsm = takeGsmSamples();
    record(std::move(visit), facts_.account);
}

void SiteBookRecorder::eventsRequested(int length) {
    if (!recording_)
        return;
    // An earlier batch is closed first so that events of two downloads do not mix. The timer
    // starts with the request, so a module that sends nothing also ends its batch, which is then
    // dropped as empty.
    finishEvents();
    batch_ = EventBatch{length, {}};
    quietTimer_->start();
}

// `record` must point to at least as many bytes as DownloadedEvent's record holds; they are
// copied, so the caller may reuse its buffer.
void SiteBookRecorder::eventReceived(int number, const std::uint8_t* record) {
    if (!recording_ || number < 1)
        return;
    // An event nobody asked for opens a batch of length 0, which the test below cannot close; the
    // quiet timer or an outside finishEvents() does.
    if (!batch_)
        batch_ = EventBatch{0, {}};
    DownloadedEvent event;
    event.number = number;
    std::memcpy(event.record.data(), record, event.record.size());
    batch_->events.push_back(event);
    // Goes by the event's number, not by how many came, so a missing one in between does not hold
    // the batch open. With 50 asked for, number 50 closes it at once; a module holding 20 is
    // closed by the timer.
    if (batch_->length > 0 && number >= batch_->length)
        finishEvents();
    else
        quietTimer_->start();
}

void SiteBookRecorder::finishEvents() {
    quietTimer_->stop();
    if (!batch_)
        return;
    // The batch is taken out before anything is recorded: record() emits signals, and a slot that
    // calls finishEvents() again must not find the same events.
    EventBatch batch = std::move(*batch_);
    batch_.reset();
    // Nothing came: the module's log is empty or it did not answer; nothing to keep.
    if (batch.events.empty() || !recording_)
        return;
    // An account learned from the events stays in facts_, so later visits of this module can be
    // kept under it as well.
    if (facts_.account.isEmpty())
        facts_.account = contactIdAccountOfRecord(batch.events.front().record.data());
    VisitRecord visit;
    visit.program = program_;
    visit.link = link_;
    visit.action = visit_action::Events;
    visit.outcome = VisitOutcome::Done;
    // The count has to be read before the next line moves the events away.
    visit.why = QStringLiteral("%1 events").arg(batch.events.size());
    visit.events = std::move(batch.events);
    visit.gsm = takeGsmSamples();
    record(std::move(visit), facts_.account);
}

std::vector<std::array<std::uint8_t, 36>>
SiteBookRecorder::newestArchived(const std::uint8_t* firstRecord) {
    std::vector<std::array<std::uint8_t, 36>> newestFirst;
    if (!recording_)
        return newestFirst;
    // A copy, so that the account read from `firstRecord` serves this lookup only and leaves the
    // session's facts alone.
    ModuleFacts facts = facts_;
    if (facts.account.isEmpty())
        facts.account = contactIdAccountOfRecord(firstRecord);
    if (facts.account.isEmpty() && facts.relaySerial().isEmpty())
        return newestFirst;
    SiteBook* b = bookOrFail();
    if (!b)
        return newestFirst;
    const auto found = b->moduleFor(facts);
    if (!found.ok() || !found.value())
        return newestFirst;
    const auto archived = b->events(found.value()->id, 0, event_log::kMaxListLength);
    if (!archived.ok()) {
        fail(archived.error());
        return newestFirst;
    }
    newestFirst.reserve(archived->size());
    // Walks the book's list backwards, as the caller wants the newest event first.
    for (auto e = archived->rbegin(); e != archived->rend(); ++e)
        newestFirst.push_back(e->record);
    return newestFirst;
}

// Returns false without a message when there is nothing to file the visit under, and after a
// problem() line when the book fails. On success the id and site are set before the signals go
// out, so a slot already sees them.
bool SiteBookRecorder::record(VisitRecord visit, const QString& account) {
    // A module the link never told of, and whose parameters and events were not seen: there
    // is nothing the visit could be kept under.
    if (account.isEmpty() && facts_.relaySerial().isEmpty())
        return false;
    SiteBook* b = bookOrFail();
    if (!b)
        return false;
    const BookResult<VisitReceipt> receipt = b->recordVisit(facts_, visit);
    if (!receipt.ok()) {
        // The connection may be what failed (a restarted server): the next visit opens anew.
        book_.reset();
        fail(receipt.error());
        return false;
    }
    moduleId_ = receipt->moduleId;
    setSite(receipt->site);
    emit recorded(*receipt);
    if (receipt->newModule && receipt->site.isEmpty() && !account.isEmpty() &&
        !askedAccounts_.contains(account)) {
        // Remembered before the signal, so each account is asked about at most once in the
        // recorder's lifetime, even when the question goes unanswered.
        askedAccounts_.insert(account);
        QString line = facts_.type;
        if (!facts_.firmware.isEmpty())
            line += QStringLiteral(", ") + facts_.firmware;
        emit siteNameWanted(account, line);
    }
    return true;
}

void SiteBookRecorder::nameSite(const QString& account, const QString& siteName) {
    if (siteName.trimmed().isEmpty())
        return;
    SiteBook* b = bookOrFail();
    if (!b)
        return;
    // The answer may come after another module was connected. The current id is used only when the
    // account still matches; otherwise the module is looked up by its account.
    qint64 id = account == facts_.account ? moduleId_ : 0;
    if (id == 0) {
        ModuleFacts facts;
        facts.account = account;
        const auto found = b->moduleFor(facts);
        if (!found.ok()) {
            fail(found.error());
            return;
        }
        if (!found.value())
            return;
        id = found.value()->id;
    }
    const BookStatus named = b->setSite(id, siteName.trimmed());
    if (!named.ok()) {
        fail(named.error());
        return;
    }
    // Naming a module that is no longer connected must not change the site shown for the present
    // one.
    if (id == moduleId_)
        setSite(siteName.trimmed());
}

// A failed open at time 10000 sets nextOpenAt_ to 40000; calls before that get the stored error
// without trying, and a call at 40000 tries again.
SiteBook* SiteBookRecorder::book(QString* error) {
    if (book_)
        return book_.get();
    if (scheduler_.now() < nextOpenAt_) {
        if (error)
            *error = bookError_;
        return nullptr;
    }
    BookResult<std::unique_ptr<SiteBook>> opened = open_();
    if (!opened.ok()) {
        bookError_ = opened.error();
        // The clock is read again after open_() returned, so the time spent waiting for it does
        // not use up the pause.
        nextOpenAt_ = scheduler_.now() + kReopenPauseMs;
        if (error)
            *error = bookError_;
        return nullptr;
    }
    book_ = std::move(opened.value());
    nextOpenAt_ = 0;
    // Sent once per opening, with book_ already set, so a slot that asks for the book gets this
    // one and does not open another.
    if (const QString notice = book_->notice(); !notice.isEmpty())
        emit problem(notice);
    return book_.get();
}

// During the pause each call still emits the stored reason, so every visit let go has its line.
SiteBook* SiteBookRecorder::bookOrFail() {
    QString error;
    SiteBook* b = book(&error);
    if (!b)
        fail(error);
    return b;
}

std::vector<GsmSample> SiteBookRecorder::takeGsmSamples() {
    // The qualifier is needed: without it the member of the same name would hide the free
    // function.
    return zalvo::takeGsmSamples(gsm_, gsmFrom_);
}

void SiteBookRecorder::setSite(const QString& site) {
    if (site == site_)
        return;
    // Stored before the signal, so a slot reading currentSite() gets the new name.
    site_ = site;
    emit siteChanged(site_);
}

void SiteBookRecorder::fail(const QString& reason) {
    emit problem(reason);
}

} // namespace zalvo
