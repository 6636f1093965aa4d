#include "TUpdater.h"

#include "ReleaseSignature.h"
#include "UpdateDescription.h"

#include <Configuration.h>
#include <WholeFile.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zalvo {
namespace {

// "data.dat" holds a handful of addresses; anything longer is not ours.
constexpr qint64 kServerListCap = 64 * 1024;
constexpr qint64 kSignatureCap = 1024;

} // namespace

UpdaterSettings UpdaterSettings::fromConfiguration(const Configuration& configuration,
                                                   const QString& serverListFile,
                                                   const QString& programPath) {
    UpdaterSettings settings;
    settings.serverListFile = serverListFile;
    settings.programPath = programPath;
    if (const auto scramble =
            configuration.hexValue(QStringLiteral("Updater/ServerListScramble"), 1))
        settings.scramble = static_cast<unsigned char>(scramble->at(0));
    settings.defaultServer =
        configuration.value(QStringLiteral("Updater/DefaultServer")).value_or(QString()).trimmed();
    settings.publicKey = configuration.hexValue(QStringLiteral("Updater/PublicKey"), kPublicKeySize)
                             .value_or(QByteArray());
    // Optional bounds; a value that is not a positive number keeps the default.
    const auto number = [&configuration](const char* key, int& field, int unit) {
        bool ok = false;
        const int value = configuration.value(QStringLiteral("Updater/") + QLatin1String(key))
                              .value_or(QString())
                              .toInt(&ok);
        if (ok && value > 0 && value <= std::numeric_limits<int>::max() / unit)
            field = value * unit;
    };
    number("CheckDeadlineSeconds", settings.checkDeadlineMs, 1000);
    number("DownloadDeadlineSeconds", settings.downloadDeadlineMs, 1000);
    number("MaxAgeDays", settings.maxStatementAgeDays, 1);
    return settings;
}

struct TUpdater::Shared {
    std::atomic<bool> showIfNewer{false};
    std::atomic<bool> reportUpToDate{false};
    std::atomic<bool> downloadChosen{false};
    std::atomic<qint64> bytesWritten{-1};
    std::atomic<qint64> bytesAnnounced{-1};
    std::mutex mutex;
    std::condition_variable answerGiven;
    bool awaitingAnswer = false; // guarded by mutex
    bool stopping = false;       // guarded by mutex
    // Set and cleared on the updater's thread only; the steps handed back there look at it.
    TUpdater* owner = nullptr;
};

// One check: the signed description, the user's answer and the download. Blocking steps are
// fine here; what touches windows or the program file is handed to the updater's thread. Every
// wait ends when the thread is asked to stop, so the end of the program is never held up.
class TUpdater::CheckThread final : public QThread {
public:
    CheckThread(std::shared_ptr<Shared> shared, UpdaterSettings settings, QString productId,
                QString version, QStringList servers)
        : shared_(std::move(shared)), settings_(std::move(settings)),
          productId_(std::move(productId)), version_(std::move(version)),
          servers_(std::move(servers)) {
        setObjectName(QStringLiteral("Updater"));
    }

protected:
    void run() override {
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const Found found = fetchStatements(network);
        if (isInterruptionRequested())
            return;
        if (!found.fresh) {
            if (found.stale && shared_->reportUpToDate) {
                onUpdaterThread([version = version_](TUpdater& u) {
                    if (u.window_)
                        u.window_->reportOutOfDate(version);
                    u.shared_->reportUpToDate = false;
                });
            }
            return;
        }
        const ReleaseStatement& statement = *found.fresh;
        // The version shown, the version compared and the file fetched all come from this one
        // signed statement.
        const bool newer = isNewerVersion(version_, statement.version);
        if (newer && shared_->showIfNewer) {
            if (!awaitAnswer(statement.version))
                return;
            if (shared_->downloadChosen) {
                onUpdaterThread(
                    [name = statement.fileName](TUpdater& u) { u.downloadName_ = name; });
                downloadProgram(network, statement);
            }
        } else if (!newer && shared_->reportUpToDate) {
            onUpdaterThread([version = version_, remote = statement.version](TUpdater& u) {
                if (u.window_)
                    u.window_->reportUpToDate(version, remote);
                u.shared_->reportUpToDate = false;
            });
        }
    }

private:
    struct Found {
        std::optional<ReleaseStatement> fresh; // the first one in force
        bool stale = false;                    // signed, but too old to prove anything
    };

    template <class Step> void onUpdaterThread(Step step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared = shared_, work = std::move(step)] {
                if (shared->owner)
                    work(*shared->owner);
            },
            Qt::QueuedConnection);
    }

    bool fresh(const ReleaseStatement& statement) const {
        const QDateTime now = settings_.now();
        return statement.issued.addDays(settings_.maxStatementAgeDays) >= now &&
               (!statement.expires.isValid() || statement.expires >= now);
    }

    // A signed description, parsed once. Empty when the signature is not the publisher's.
    std::optional<UpdateDescription> verified(const QByteArray& text,
                                              const QByteArray& signature) const {
        if (!verifyReleaseSignature(text, signature, settings_.publicKey))
            return std::nullopt;
        return UpdateDescription::parse(text);
    }

    Found fetchStatements(QNetworkAccessManager& network) {
        const qint64 cap = settings_.descriptionCap;
        const QDeadlineTimer deadline(settings_.checkDeadlineMs);
        Found found;
        Found local;
        {
            // What a "service.dat" in the current folder says holds until a server answers,
            // and only with the publisher's signature beside it.
            QFile start(QDir::current().filePath(QStringLiteral("service.dat")));
            QFile signature(start.fileName() + QStringLiteral(".sig"));
            if (start.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly)) {
                if (const auto description =
                        verified(start.read(cap), signature.read(kSignatureCap))) {
                    if (const auto statement = ReleaseStatement::read(*description, productId_)) {
                        if (fresh(*statement))
                            local.fresh = *statement;
                        else
                            local.stale = true;
                    }
                }
            }
        }
        QStringList servers = servers_;
        for (const QString& base : servers_) {
            if (isInterruptionRequested() || deadline.hasExpired())
                break;
            const QByteArray answer =
                fetchSmall(network, base + QStringLiteral("updates.ini"), cap, deadline);
            if (answer.isEmpty())
                continue;
            const QByteArray signature = fetchSmall(
                network, base + QStringLiteral("updates.ini.sig"), kSignatureCap, deadline);
            // Unsigned answers are not read at all: neither their versions nor their servers.
            const auto description = verified(answer, signature);
            if (!description)
                continue;
            const auto statement = ReleaseStatement::read(*description, productId_);
            if (!statement)
                continue;
            // An old statement can be replayed by anyone: it neither offers nor replaces the
            // server list, and the next server may know better.
            if (!fresh(*statement)) {
                found.stale = true;
                continue;
            }
            found.fresh = *statement;
            if (syncServerList(*description, servers)) {
                onUpdaterThread([servers](TUpdater& u) {
                    u.serverList_ = servers;
                    u.saveServerList();
                });
            }
            // The first signed answer holds: no later server can change what it says.
            break;
        }
        servers_ = servers;
        if (!found.fresh) {
            found.fresh = local.fresh;
            found.stale = found.stale || local.stale;
        }
        return found;
    }

    // Shows the offer and blocks until the window answers or the updater goes away.
    bool awaitAnswer(const QString& remote) {
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->awaitingAnswer = true;
        }
        onUpdaterThread([version = version_, remote](TUpdater& u) {
            if (u.window_)
                u.window_->offerNewerVersion(version, remote);
            else
                u.releaseAnswer();
        });
        std::unique_lock lock(shared_->mutex);
        shared_->answerGiven.wait(lock,
                                  [this] { return !shared_->awaitingAnswer || shared_->stopping; });
        return !shared_->stopping;
    }

    // The download file, created afresh: a link planted under its name is removed, never
    // followed.
    static int createDownloadFile(const QString& path) {
        const QByteArray native = QFile::encodeName(path);
        ::unlink(native.constData());
        return ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }

    // The SHA-256 of what the open file holds now, read back through the same handle.
    std::optional<QByteArray> digestOf(QFile& file) {
        if (!file.seek(0))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            if (isInterruptionRequested())
                return std::nullopt;
            const qint64 n = file.read(block.data(), block.size());
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            hash.addData(QByteArrayView(block.constData(), n));
        }
        return hash.result();
    }

    void downloadProgram(QNetworkAccessManager& network, const ReleaseStatement& statement) {
        const QString path = settings_.programPath + QStringLiteral(".new");
        const QDeadlineTimer deadline(settings_.downloadDeadlineMs);
        bool mismatch = false;
        const int descriptor =
            statement.length <= settings_.downloadCap ? createDownloadFile(path) : -1;
        QFile file;
        if (descriptor >= 0 &&
            file.open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            for (const QString& base : std::as_const(servers_)) {
                if (isInterruptionRequested() || deadline.hasExpired())
                    break;
                // What a failed attempt wrote would end up in the middle of the next one.
                if (!file.resize(0) || !file.seek(0))
                    break;
                shared_->bytesAnnounced = -1;
                shared_->bytesWritten = 0;
                const bool ok =
                    fetch(network, base + statement.fileName, statement.length, deadline, true,
                          [&file](const QByteArray& chunk) {
                              return file.write(chunk) == chunk.size();
                          }) &&
                    file.flush() && file.size() == statement.length;
                if (!ok)
                    continue;
                // These exact bytes, under this exact name, are what gets renamed and started.
                if (digestOf(file) != statement.sha256) {
                    mismatch = true;
                    continue;
                }
                // Startable like the program it replaces.
                struct stat running {};
                struct stat info {};
                if (::stat(QFile::encodeName(settings_.programPath).constData(), &running) != 0 ||
                    ::fchmod(descriptor, running.st_mode & 07777) != 0 ||
                    ::fstat(descriptor, &info) != 0)
                    break;
                file.close();
                onUpdaterThread([checked = CheckedFile{quint64(info.st_dev), quint64(info.st_ino)}](
                                    TUpdater& u) { u.replaceAndRestart(checked); });
                return;
            }
            file.close();
        } else if (descriptor >= 0) {
            ::close(descriptor);
        }
        // Nothing half-downloaded stays behind, also when the program is ending.
        if (descriptor >= 0)
            QFile::remove(path);
        shared_->bytesWritten = -1;
        if (isInterruptionRequested())
            return;
        const UpdateRefusal why =
            mismatch ? UpdateRefusal::BadSignature : UpdateRefusal::DownloadFailed;
        onUpdaterThread([why](TUpdater& u) { u.refuse(why); });
    }

    // A small answer in full, or nothing.
    QByteArray fetchSmall(QNetworkAccessManager& network, const QString& address, qint64 cap,
                          const QDeadlineTimer& deadline) {
        QByteArray answer;
        const bool ok =
            fetch(network, address, cap, deadline, false, [&answer](const QByteArray& chunk) {
                answer += chunk;
                return true;
            });
        return ok ? answer : QByteArray();
    }

    // One GET. True when the server answered 2xx in full (as long as it announced) within
    // `cap` bytes and before `deadline`, and `sink` took every byte. The cap holds while the
    // answer streams in, whether or not it announced a length.
    bool fetch(QNetworkAccessManager& network, const QString& address, qint64 cap,
               const QDeadlineTimer& deadline, bool progress,
               const std::function<bool(const QByteArray&)>& sink) {
        const QUrl url(address);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            return false;
        QNetworkRequest request(url);
        request.setRawHeader("Cache-Control", "no-cache, must-revalidate");
        request.setRawHeader("Pragma", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        // A redirect to another host would let anyone on the way choose what is fetched.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(settings_.requestTimeoutMs);
        const std::unique_ptr<QNetworkReply> reply(network.get(request));
        // Without it the network layer would buffer whatever the server sends, past any cap.
        reply->setReadBufferSize(kReadBuffer);
        QEventLoop loop;
        qint64 received = 0;
        bool refused = false;
        const auto statusOk = [&reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status < 300;
        };
        const auto refuse = [&] {
            if (refused)
                return;
            refused = true;
            if (!reply->isFinished())
                reply->abort();
            loop.quit();
        };
        const auto drain = [&] {
            // An aborted reply is closed: nothing is left to read.
            while (!refused && reply->isOpen() && reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->read(kReadBuffer);
                if (chunk.isEmpty())
                    return;
                if (!statusOk() || received + chunk.size() > cap || !sink(chunk))
                    return refuse();
                received += chunk.size();
                if (progress)
                    shared_->bytesWritten = received;
            }
        };
        QObject::connect(reply.get(), &QIODevice::readyRead, &loop, drain);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > cap)
                return refuse();
            if (progress)
                shared_->bytesAnnounced = length.isValid() ? length.toLongLong() : -1;
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The overall deadline, and a look at whether the program is ending.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (deadline.hasExpired() || isInterruptionRequested())
                refuse();
        });
        watch.start(kWatchMs);
        if (!reply->isFinished() && !deadline.hasExpired() && !isInterruptionRequested())
            loop.exec();
        watch.stop();
        if (!reply->isFinished())
            refuse();
        drain();
        if (refused || reply->error() != QNetworkReply::NoError || !statusOk())
            return false;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return !length.isValid() || length.toLongLong() == received;
    }

    static constexpr qint64 kReadBuffer = 64 * 1024;
    static constexpr int kWatchMs = 50;

    const std::shared_ptr<Shared> shared_;
    const UpdaterSettings settings_;
    const QString productId_;
    const QString version_;
    QStringList servers_;
};

TUpdater::TUpdater(UpdaterSettings settings, Scheduler& scheduler, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      checkTimer_(scheduler.createTimer(
          settings_.checkIntervalMs,
          [this] { StartUpdateCheck(shared_->showIfNewer, shared_->reportUpToDate); })),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    QFile file(settings_.serverListFile);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly))
            serverList_ = readServerList(file.read(kServerListCap), settings_.scramble);
    } else {
        if (!settings_.defaultServer.isEmpty())
            serverList_ << settings_.defaultServer;
        saveServerList();
    }
}

TUpdater::~TUpdater() {
    shared_->owner = nullptr;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->answerGiven.notify_all();
    if (thread_) {
        thread_->requestInterruption();
        // Every wait of the check ends on the request; should one not, the program still ends
        // on time and the thread, which no longer reaches the updater, is left to finish.
        if (!thread_->wait(settings_.closeWaitMs)) {
            thread_->setParent(nullptr);
            connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        }
    }
}

void TUpdater::ConfigureUpdater(const QString& productId, const QString& version, bool periodic,
                                bool showIfNewer) {
    productId_ = productId;
    currentVersion_ = version;
    shared_->showIfNewer = showIfNewer;
    if (periodic && !checkTimer_->isActive())
        checkTimer_->start();
}

void TUpdater::StartUpdateCheck(bool showIfNewer, bool reportUpToDate) {
    shared_->showIfNewer = showIfNewer;
    shared_->reportUpToDate = reportUpToDate;
    // A check asked for by hand also starts the periodic cycle.
    if (!checkTimer_->isActive())
        checkTimer_->start();
    if (checkBusy_)
        return;
    checkBusy_ = true;
    auto* thread = new CheckThread(shared_, settings_, productId_, currentVersion_, serverList_);
    thread->setParent(this);
    thread_ = thread;
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->wait();
        delete thread;
        checkBusy_ = false;
        emit checkFinished();
    });
    thread->start();
}

void TUpdater::releaseAnswer() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->awaitingAnswer = false;
    }
    shared_->answerGiven.notify_all();
}

bool TUpdater::DownloadChosen() const {
    return shared_->downloadChosen;
}

void TUpdater::answerDownload() {
    shared_->downloadChosen = true;
    releaseAnswer();
}

void TUpdater::answerDecline() {
    shared_->downloadChosen = false;
    releaseAnswer();
}

void TUpdater::windowClosed() {
    releaseAnswer();
}

int TUpdater::downloadPercent() const {
    const qint64 written = shared_->bytesWritten;
    if (written <= 0)
        return 0;
    qint64 announced = shared_->bytesAnnounced;
    if (announced <= 0)
        announced = written;
    const double percent = static_cast<double>(written) * 100.0 / static_cast<double>(announced);
    return std::clamp(static_cast<int>(percent + 0.5), 0, 100);
}

void TUpdater::saveServerList() {
    if (const auto error = writeWholeFile(settings_.serverListFile,
                                          writeServerList(serverList_, settings_.scramble)))
        qWarning("server list not saved: %s", qPrintable(*error));
}

void TUpdater::refuse(UpdateRefusal why) {
    if (window_)
        window_->reportRefusal(why);
}

void TUpdater::replaceAndRestart(CheckedFile checked) {
    const QString fresh = downloadFile();
    const QString program = settings_.programPath;
    const QString previous = previousFile();
    const auto putBack = [&] {
        QFile::remove(program);
        QFile::rename(previous, program);
        QFile::remove(fresh);
        refuse(UpdateRefusal::ReplaceFailed);
    };
    if (QFileInfo::exists(previous) && !QFile::remove(previous)) {
        QFile::remove(fresh);
        return refuse(UpdateRefusal::ReplaceFailed);
    }
    if (!QFile::rename(program, previous)) {
        QFile::remove(fresh);
        return refuse(UpdateRefusal::ReplaceFailed);
    }
    if (!QFile::rename(fresh, program)) {
        QFile::rename(previous, program);
        QFile::remove(fresh);
        return refuse(UpdateRefusal::ReplaceFailed);
    }
    // Only the file whose bytes were checked may be started: not another one put under the
    // download's name in the meantime, nor a link.
    struct stat info {};
    const QByteArray native = QFile::encodeName(program);
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        quint64(info.st_dev) != checked.device || quint64(info.st_ino) != checked.inode)
        return putBack();
    const bool started =
        settings_.start ? settings_.start(program)
                        : QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
    if (!started)
        return putBack();
    if (window_)
        window_->closeForRestart();
    const QString name = strippedDownloadName(downloadName_);
    if (restartHandler_)
        restartHandler_(this, name);
    else
        QCoreApplication::quit();
}

} // namespace zalvo
