#pragma once

#include "UpdateDescription.h"

#include <Scheduler.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace zalvo {

class Configuration;

// Why a download was not put in place; the update window shows it.
enum class UpdateRefusal {
    DownloadFailed, // no server delivered the file
    Unsigned,       // the file came without the publisher's signature
    BadSignature,   // the file is not the one the publisher signed (tampered, cut or longer)
    ReplaceFailed,  // the program files could not be swapped or started; the running one stays
    DoesNotStart,   // the signed program did not answer --version as it must on this PC
};

// Why the newest signed information found proves nothing about the current release.
enum class StatementDoubt {
    Stale,         // older than the settings allow
    FromTheFuture, // issued more than a day after the PC's time
};

// The update window as the updater drives it. Called on the user-interface thread only.
class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;
    // Asks whether to download `remote`; the answer comes back through TUpdater's handlers.
    virtual void offerNewerVersion(const QString& current, const QString& remote) = 0;
    virtual void reportUpToDate(const QString& current, const QString& remote) = 0;
    // The newest signed information found is too old or dated ahead of the PC's clock: it
    // proves nothing about the current release, so the user is not told "up to date", and the
    // PC's clock may be what is wrong.
    virtual void reportOutOfDate(const QString& current, StatementDoubt why) = 0;
    // A check asked for by hand got no usable answer from any server.
    virtual void reportNoAnswer(const QString& current) = 0;
    // A newer version exists, but this program belongs to the system's package manager (or
    // sits where the user cannot write): it is updated there, not downloaded here.
    virtual void reportManagedBySystem(const QString& current, const QString& remote) = 0;
    virtual void reportRefusal(UpdateRefusal why) = 0;
    // The new program is about to start: progress stops, the window goes.
    virtual void closeForRestart() = 0;
};

struct UpdaterSettings {
    QString serverListFile; // "data.dat"
    QString programPath;    // the running program file
    unsigned char scramble = 0;
    QString defaultServer;
    // The publisher's raw Ed25519 keys: one, or the old and the new while a key is changed.
    // A statement signed by any of them holds; without one no server answer is trusted at all.
    QList<QByteArray> publicKeys;
    QString platform = currentPlatform(); // statements for another platform are ignored
    int checkIntervalMs = 12'000'000;
    int requestTimeoutMs = 15'000; // a stall of one request
    // All requests of one check, the download excepted. Each server gets its share of what is
    // left, so one slow server cannot use up the time of the others.
    int checkDeadlineMs = 120'000;
    int downloadDeadlineMs = 30 * 60'000; // the whole download, over every server
    int maxStatementAgeDays = 30;         // older signed information counts as out of date
    int versionProbeMs = 10'000;          // how long the new program may take to tell its version
    int closeWaitMs = 2'000;              // how long the end of the program waits for a check
    qint64 descriptionCap = 64 * 1024;
    qint64 downloadCap = qint64{256} * 1024 * 1024;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Starts the program file that has just been put in place.
    std::function<bool(const QString& program)> start;
    // Whether the running program is updated by the system rather than by this updater.
    std::function<bool()> managedBySystem;

    // The [Updater] values of `configuration`, which must be one the user cannot write (the file
    // beside the program or the system's): a missing or malformed value leaves the field empty,
    // which means no default server, scramble 0 or no trusted answer at all. PublicKey holds one
    // key or several separated by commas; a malformed entry is left out.
    static UpdaterSettings fromConfiguration(const Configuration& configuration,
                                             const QString& serverListFile,
                                             const QString& programPath);
};

// Looks for a newer program on the update servers, offers it, downloads it beside the running
// program and swaps the two. Lives on the user-interface thread; the network work runs on a
// thread of its own that hands every step touching files or windows back to this thread.
class TUpdater final : public QObject {
    Q_OBJECT
public:
    using RestartHandler = std::function<void(QObject* source, const QString& fileName)>;

    // Reads the server list, or writes it with the default server on a first start.
    TUpdater(UpdaterSettings settings, Scheduler& scheduler, QObject* parent = nullptr);
    ~TUpdater() override;

    void setWindow(UpdateWindow* window) { window_ = window; }
    void ConfigureUpdater(const QString& productId, const QString& version, bool periodic,
                          bool showIfNewer);
    void setRestartHandler(RestartHandler handler) { restartHandler_ = std::move(handler); }
    void StartUpdateCheck(bool showIfNewer, bool reportUpToDate);

    // The update window's answers. A close releases a waiting check without changing the answer.
    void answerDownload();
    void answerDecline();
    void windowClosed();

    // What TimerPercentage shows: 0 before the download starts or when nothing is known.
    int downloadPercent() const;

    bool CheckBusy() const { return checkBusy_; }
    bool DownloadChosen() const;
    const QString& DownloadName() const { return downloadName_; }
    const QStringList& ServerList() const { return serverList_; }
    const QString& CurrentVersion() const { return currentVersion_; }
    bool checkTimerActive() const { return checkTimer_->isActive(); }

signals:
    // A check has ended (its thread is gone), whatever its outcome.
    void checkFinished();

private:
    class CheckThread;
    friend class CheckThread;
    struct Shared;
    struct CheckedFile {
        quint64 device = 0;
        quint64 inode = 0;
    };

    void saveServerList();
    void replaceAndRestart(CheckedFile checked);
    void refuse(UpdateRefusal why);
    void releaseAnswer();
    QString downloadFile() const { return settings_.programPath + QStringLiteral(".new"); }
    QString previousFile() const { return settings_.programPath + QStringLiteral(".old"); }

    const UpdaterSettings settings_;
    std::unique_ptr<Timer> checkTimer_;
    UpdateWindow* window_ = nullptr;
    RestartHandler restartHandler_;
    QString productId_;
    QString currentVersion_;
    QStringList serverList_;
    QString downloadName_;
    QStringList toldManaged_; // versions the user has been sent to the package manager for
    bool checkBusy_ = false;
    QPointer<QThread> thread_;
    // With the check thread, which may outlive the updater when it does not stop in time.
    std::shared_ptr<Shared> shared_;
};

} // namespace zalvo
