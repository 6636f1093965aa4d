#pragma once

#include <BookRecords.h>
#include <BookResult.h>
#include <ModuleTransfer.h>
#include <Scheduler.h>

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zalvo {

class GsmHistory;
class SiteBook;

// What the configurator does with a module, written into the site book as visits: reads,
// writes and compares with their outcome, the module's image where the transfer learned it
// (a version when new), event downloads merged into the archive, and the GSM levels of the
// session since the previous visit. It needs no window: the main window tells it what happened.
//
// Recording never stands in a transfer's way: it runs after the transfer has ended and told
// its outcome, a book that cannot be opened or written gives one line (problem()) and the
// visit is let go, and nothing here throws.
class SiteBookRecorder final : public QObject {
    Q_OBJECT
public:
    using Opener = std::function<BookResult<std::unique_ptr<SiteBook>>()>;
    enum class Action { Read, Write, Compare };

    // `open` opens the book chosen in the settings; `program` names this program in the visits.
    SiteBookRecorder(Scheduler& scheduler, const GsmHistory& gsm, Opener open, QString program,
                     QObject* parent = nullptr);
    ~SiteBookRecorder() override;

    // "Do not record": nothing is written while it is off; an event download in progress is
    // let go.
    void setRecording(bool on);
    bool recording() const { return recording_; }

    // The link identified a module ("TYPE  FAMILY  FIRMWARE  DataVersion:N", and " / SERIAL"
    // over the relay); over the relay its relay numbers are known from the start.
    void moduleIdentified(const QString& identity, VisitLink link, int relayAccount = 0,
                          int relayUnit = 0);
    // The link went down: the next module may be another one.
    void linkLost();

    // A transfer ended; `moduleImage` is what the module holds when the transfer learned it.
    void transferEnded(Action action, ModuleTransfer::Outcome outcome,
                       const QByteArray& moduleImage);

    // The event download: asked for `length` events; then each record as it arrives. The
    // download is recorded when the last asked-for event came, or when the module has been
    // quiet for kEventQuietMs (it holds fewer events than asked for).
    void eventsRequested(int length);
    void eventReceived(int number, const std::uint8_t* record);
    // Records the download in progress now (the program is closing, or the download reached
    // the events the archive holds).
    void finishEvents();
    // The connected module's newest archived events (at most 1,000), newest first, for a
    // download that stops where the archive begins; `firstRecord` tells the module's account
    // when nothing else has. Empty while not recording or when the book does not know it.
    std::vector<std::array<std::uint8_t, 36>> newestArchived(const std::uint8_t* firstRecord);
    static constexpr Millis kEventQuietMs = 4000;

    // A commissioning run ended: a visit "commission", verified when the run passed, else failed
    // for `why`; `moduleImage` (what the module holds, when the run learned it) becomes a version
    // when new, and `note`, the run's figures, is noted on the module.
    void commissioned(bool passed, const QString& why, const QByteArray& moduleImage,
                      const QString& note);
    // A note on the connected module (the report a run left), when the book knows the module.
    void noteOnModule(const QString& note);
    // The site and the customer the book holds for the connected module; empty when unknown.
    std::pair<QString, QString> siteAndCustomer();

    // The installer named the site of the module of `account` (asked by siteNameWanted).
    void nameSite(const QString& account, const QString& siteName);

    // The book, opened on first use; null (with `error` set) when it cannot be opened.
    SiteBook* book(QString* error = nullptr);
    // The book's module of the connected module; 0 while it is not known.
    qint64 currentModule() const { return moduleId_; }
    const QString& currentSite() const { return site_; }

    // What a visit's facts say of a module's identity text: type, firmware and data version.
    static void readIdentity(const QString& identity, ModuleFacts& facts);

signals:
    // One line for the memo: the book could not be opened or written; the transfer's own
    // outcome stands.
    void problem(const QString& reason);
    // A visit was recorded (the window shows it).
    void recorded(const zalvo::VisitReceipt& receipt);
    // A module new to the book, without a site: ask the installer once for its site's name.
    void siteNameWanted(const QString& account, const QString& moduleLine);
    // The connected module's site name (empty: none, or no module).
    void siteChanged(const QString& siteName);

private:
    struct EventBatch {
        int length = 0;
        std::vector<DownloadedEvent> events;
    };
    // True when the visit was recorded.
    bool record(VisitRecord visit, const QString& account);
    void adoptImageAccount(const QByteArray& moduleImage);
    std::vector<GsmSample> takeGsmSamples();
    void setSite(const QString& site);
    void fail(const QString& reason);
    // The book, or null after saying why it cannot be opened.
    SiteBook* bookOrFail();
    void lookUpModule();

    Scheduler& scheduler_;
    const GsmHistory& gsm_;
    Opener open_;
    QString program_;
    std::unique_ptr<SiteBook> book_;
    QString bookError_;
    Millis nextOpenAt_ = 0; // after a failed open, the next try waits a while
    bool recording_ = true;

    // The connected module as far as the session knows it.
    QString identity_;
    ModuleFacts facts_;
    VisitLink link_ = VisitLink::None;
    qint64 moduleId_ = 0;
    QString site_;
    qint64 gsmFrom_ = 0; // the GSM levels after this wall time belong to the next visit
    QSet<QString> askedAccounts_;

    std::optional<EventBatch> batch_;
    std::unique_ptr<Timer> quietTimer_;
};

} // namespace zalvo
