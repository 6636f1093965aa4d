#include "TUpdater.h"

#include "ReleaseSignature.h"
#include "UpdateDescription.h"

#include <Configuration.h>
#include <WholeFile.h>

#include <QCoreApplication>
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
    return settings;
}

// One check: the description, the user's answer and the download. Blocking steps are fine
// here; what touches windows or the program's files is handed to the updater's thread.
class TUpdater::CheckThread final : public QThread {
public:
    CheckThread(TUpdater& updater, QString productId, QString version, QStringList servers)
        : updater_(updater), productId_(std::move(productId)), version_(std::move(version)),
          servers_(std::move(servers)) {
        setObjectName(QStringLiteral("Updater"));
    }

protected:
    void run() override {
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        const UpdateDescription description = fetchDescription(network);
        if (isInterruptionRequested() || !description.hasSection(productId_))
            return;
        const QString remote = description.value(productId_, QStringLiteral("Current_version"))
                                   .value_or(QStringLiteral("0"));
        const bool newer = isNewerVersion(version_, remote);
        if (newer && updater_.showIfNewer_) {
            if (!awaitAnswer(remote))
                return;
            if (updater_.downloadChosen_) {
                const QString name =
                    description.value(productId_, QStringLiteral("Filename")).value_or(QString());
                onUpdaterThread([name](TUpdater& u) { u.downloadName_ = name; });
                downloadProgram(network, name);
            }
        } else if (!newer && updater_.reportUpToDate_) {
            onUpdaterThread([version = version_, remote](TUpdater& u) {
                if (u.window_)
                    u.window_->reportUpToDate(version, remote);
                u.reportUpToDate_ = false;
            });
        }
    }

private:
    template <class Step> void onUpdaterThread(Step step) {
        QMetaObject::invokeMethod(
            &updater_, [u = &updater_, work = std::move(step)] { work(*u); }, Qt::QueuedConnection);
    }

    UpdateDescription fetchDescription(QNetworkAccessManager& network) {
        const qint64 cap = updater_.settings_.descriptionCap;
        QByteArray buffer;
        {
            QFile start(QDir::current().filePath(QStringLiteral("service.dat")));
            if (start.open(QIODevice::ReadOnly))
                buffer = start.read(cap);
        }
        UpdateDescription description = UpdateDescription::parse(buffer);
        buffer.clear();
        QStringList servers = servers_;
        for (const QString& base : servers_) {
            if (isInterruptionRequested())
                break;
            QByteArray answer;
            const bool ok = fetch(network, base + QStringLiteral("updates.ini"), cap, true, false,
                                  [&answer](const QByteArray& chunk) {
                                      answer += chunk;
                                      return true;
                                  });
            if (!ok || answer.isEmpty())
                continue;
            // The answers follow each other; a line break keeps the last line of one apart
            // from the first of the next.
            buffer += answer + "\r\n";
            description = UpdateDescription::parse(buffer);
            if (syncServerList(description, servers)) {
                onUpdaterThread([servers](TUpdater& u) {
                    u.serverList_ = servers;
                    u.saveServerList();
                });
                break;
            }
        }
        servers_ = servers;
        return description;
    }

    // Shows the offer and blocks until the window answers or the updater goes away.
    bool awaitAnswer(const QString& remote) {
        {
            const std::lock_guard lock(updater_.answerMutex_);
            updater_.awaitingAnswer_ = true;
        }
        onUpdaterThread([version = version_, remote](TUpdater& u) {
            if (u.window_)
                u.window_->offerNewerVersion(version, remote);
            else
                u.releaseAnswer();
        });
        std::unique_lock lock(updater_.answerMutex_);
        updater_.answerGiven_.wait(
            lock, [this] { return !updater_.awaitingAnswer_ || updater_.stopping_; });
        return !updater_.stopping_;
    }

    void downloadProgram(QNetworkAccessManager& network, const QString& name) {
        QFile file(updater_.downloadFile());
        bool unsigned_ = false;
        if (!name.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const QString& base : std::as_const(servers_)) {
                if (isInterruptionRequested())
                    return;
                // What a failed attempt wrote would end up in the middle of the next one.
                file.resize(0);
                file.seek(0);
                updater_.bytesAnnounced_ = -1;
                updater_.bytesWritten_ = 0;
                const bool ok =
                    fetch(network, base + name, updater_.settings_.downloadCap, false, true,
                          [&file](const QByteArray& chunk) {
                              return file.write(chunk) == chunk.size();
                          }) &&
                    file.flush() && file.size() > 0;
                if (!ok)
                    continue;
                QByteArray signature;
                if (fetch(network, base + name + QStringLiteral(".sig"), kSignatureCap, true, false,
                          [&signature](const QByteArray& chunk) {
                              signature += chunk;
                              return true;
                          }) &&
                    signature.size() == kSignatureSize) {
                    file.close();
                    onUpdaterThread([signature](TUpdater& u) { u.replaceAndRestart(signature); });
                    return;
                }
                unsigned_ = true;
            }
            file.close();
        }
        updater_.bytesWritten_ = -1;
        const UpdateRefusal why =
            unsigned_ ? UpdateRefusal::Unsigned : UpdateRefusal::DownloadFailed;
        onUpdaterThread([why](TUpdater& u) {
            QFile::remove(u.downloadFile());
            u.refuse(why);
        });
    }

    // One GET. True when the server answered 2xx in full (as long as it announced) within the
    // caps and `sink` took every byte. `bounded` limits the whole request, not only stalls.
    bool fetch(QNetworkAccessManager& network, const QString& address, qint64 cap, bool bounded,
               bool progress, const std::function<bool(const QByteArray&)>& sink) {
        const QUrl url(address);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            return false;
        const int timeout = updater_.settings_.requestTimeoutMs;
        QNetworkRequest request(url);
        request.setRawHeader("Cache-Control", "no-cache, must-revalidate");
        request.setRawHeader("Pragma", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        // A redirect to another host would let anyone on the way choose what is fetched.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setTransferTimeout(timeout);
        const std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        qint64 received = 0;
        bool refused = false;
        const auto statusOk = [&reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status < 300;
        };
        const auto drain = [&] {
            // An aborted reply is closed: nothing is left to read.
            if (refused || !reply->isOpen())
                return;
            const QByteArray chunk = reply->readAll();
            if (chunk.isEmpty())
                return;
            if (!statusOk() || received + chunk.size() > cap || !sink(chunk)) {
                refused = true;
                reply->abort();
                return;
            }
            received += chunk.size();
            if (progress)
                updater_.bytesWritten_ = received;
        };
        QObject::connect(reply.get(), &QIODevice::readyRead, &loop, drain);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            if (progress) {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                updater_.bytesAnnounced_ = length.isValid() ? length.toLongLong() : -1;
            }
        });
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        if (bounded) {
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
            deadline.start(timeout);
        }
        if (!reply->isFinished() && !isInterruptionRequested())
            loop.exec();
        if (!reply->isFinished()) {
            refused = true;
            reply->abort();
        }
        drain();
        if (refused || reply->error() != QNetworkReply::NoError || !statusOk())
            return false;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return !length.isValid() || length.toLongLong() == received;
    }

    TUpdater& updater_;
    const QString productId_;
    const QString version_;
    QStringList servers_;
};

TUpdater::TUpdater(UpdaterSettings settings, Scheduler& scheduler, QObject* parent)
    : QObject(parent), settings_(std::move(settings)),
      checkTimer_(scheduler.createTimer(
          settings_.checkIntervalMs, [this] { StartUpdateCheck(showIfNewer_, reportUpToDate_); })) {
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
    {
        const std::lock_guard lock(answerMutex_);
        stopping_ = true;
    }
    answerGiven_.notify_all();
    if (thread_) {
        thread_->requestInterruption();
        thread_->quit();
        thread_->wait();
    }
}

void TUpdater::ConfigureUpdater(const QString& productId, const QString& version, bool periodic,
                                bool showIfNewer) {
    productId_ = productId;
    currentVersion_ = version;
    showIfNewer_ = showIfNewer;
    if (periodic && !checkTimer_->isActive())
        checkTimer_->start();
}

void TUpdater::StartUpdateCheck(bool showIfNewer, bool reportUpToDate) {
    showIfNewer_ = showIfNewer;
    reportUpToDate_ = reportUpToDate;
    // A check asked for by hand also starts the periodic cycle.
    if (!checkTimer_->isActive())
        checkTimer_->start();
    if (checkBusy_)
        return;
    checkBusy_ = true;
    auto* thread = new CheckThread(*this, productId_, currentVersion_, serverList_);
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
        const std::lock_guard lock(answerMutex_);
        awaitingAnswer_ = false;
    }
    answerGiven_.notify_all();
}

void TUpdater::answerDownload() {
    downloadChosen_ = true;
    releaseAnswer();
}

void TUpdater::answerDecline() {
    downloadChosen_ = false;
    releaseAnswer();
}

void TUpdater::windowClosed() {
    releaseAnswer();
}

int TUpdater::downloadPercent() const {
    const qint64 written = bytesWritten_;
    if (written <= 0)
        return 0;
    qint64 announced = bytesAnnounced_;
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

void TUpdater::replaceAndRestart(const QByteArray& signature) {
    const QString fresh = downloadFile();
    const QString program = settings_.programPath;
    const QString previous = previousFile();
    QByteArray bytes;
    {
        QFile file(fresh);
        if (file.open(QIODevice::ReadOnly) && file.size() <= settings_.downloadCap)
            bytes = file.readAll();
    }
    if (!verifyReleaseSignature(bytes, signature, settings_.publicKey)) {
        QFile::remove(fresh);
        refuse(UpdateRefusal::BadSignature);
        return;
    }
    const auto giveUp = [&] {
        QFile::remove(fresh);
        refuse(UpdateRefusal::ReplaceFailed);
    };
    if (QFileInfo::exists(previous) && !QFile::remove(previous))
        return giveUp();
    // The new file must be startable like the one it replaces.
    QFile::setPermissions(fresh, QFile::permissions(program));
    if (!QFile::rename(program, previous))
        return giveUp();
    if (!QFile::rename(fresh, program)) {
        QFile::rename(previous, program);
        return giveUp();
    }
    if (!QProcess::startDetached(program, {}, QFileInfo(program).absolutePath())) {
        QFile::remove(program);
        QFile::rename(previous, program);
        return refuse(UpdateRefusal::ReplaceFailed);
    }
    if (window_)
        window_->closeForRestart();
    const QString name = strippedDownloadName(downloadName_);
    if (restartHandler_)
        restartHandler_(this, name);
    else
        QCoreApplication::quit();
}

} // namespace zalvo
