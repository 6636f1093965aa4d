#include "TUpdater.h"

#include "ProgramSettings.h"
#include "ReleaseSignature.h"
#include "UpdateDescription.h"

#include <Configuration.h>
#include <ProgramPaths.h>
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
    const QString keys =
        configuration.value(QStringLiteral("Updater/PublicKey")).value_or(QString());
    for (const QString& entry : keys.split(u',', Qt::SkipEmptyParts)) {
        Configuration one;
        one.setValue(QStringLiteral("k"), entry.trimmed());
        if (const auto key = one.hexValue(QStringLiteral("k"), kPublicKeySize))
            settings.publicKeys << *key;
    }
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
    settings.managedBySystem = [programPath] { return ProgramPaths::managedBySystem(programPath); };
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
        const bool asked = shared_->reportUpToDate;
        if (!found.fresh) {
            if (!asked)
                return;
            // The newest signed word the servers had, when it was no use: a clock far off the
            // real time makes every statement look stale, or dated ahead.
            onUpdaterThread(
                [version = version_, future = found.future, stale = found.stale](TUpdater& u) {
                    if (u.window_) {
                        if (future)
                            u.window_->reportOutOfDate(version, StatementDoubt::FromTheFuture);
                        else if (stale)
                            u.window_->reportOutOfDate(version, StatementDoubt::Stale);
                        else
                            u.window_->reportNoAnswer(version);
                    }
                    u.shared_->reportUpToDate = false;
                });
            return;
        }
        const ReleaseStatement& statement = *found.fresh;
        // The version shown, the version compared and the file fetched all come from this one
        // signed statement.
        const bool newer = isNewerVersion(version_, statement.version);
        if (newer && shared_->showIfNewer) {
            if (settings_.managedBySystem && settings_.managedBySystem()) {
                // Nothing can be put in place here: said once a version, or whenever asked.
                onUpdaterThread(
                    [version = version_, remote = statement.version, asked](TUpdater& u) {
                        if (u.window_ && (asked || !u.toldManaged_.contains(remote)))
                            u.window_->reportManagedBySystem(version, remote);
                        if (!u.toldManaged_.contains(remote))
                            u.toldManaged_ << remote;
                        u.shared_->reportUpToDate = false;
                    });
                return;
            }
            if (!awaitAnswer(statement.version))
                return;
            if (shared_->downloadChosen) {
                onUpdaterThread(
                    [name = statement.fileName](TUpdater& u) { u.downloadName_ = name; });
                downloadProgram(network, statement, found.downloadOrder);
            }
        } else if (!newer && asked) {
            onUpdaterThread([version = version_, remote = statement.version](TUpdater& u) {
                if (u.window_)
                    u.window_->reportUpToDate(version, remote);
                u.shared_->reportUpToDate = false;
            });
        }
    }

private:
    enum class Age { Current, Stale, Future };
    struct Found {
        std::optional<ReleaseStatement> fresh; // the newest one in force
        bool stale = false;                    // signed, but too old to prove anything
        bool future = false;                   // signed, but dated ahead of the PC's clock
        QStringList downloadOrder;             // who said what `fresh` says first
    };
    // What one server said.
    struct Answer {
        QString base;
        std::optional<ReleaseStatement> statement; // ours, for this platform
        std::optional<UpdateDescription> description;
        Age age = Age::Stale;
    };
    enum class Fetched { Complete, TooLong, Failed };

    template <class Step> void onUpdaterThread(Step step) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared = shared_, work = std::move(step)] {
                if (shared->owner)
                    work(*shared->owner);
            },
            Qt::QueuedConnection);
    }

    Age ageOf(const ReleaseStatement& statement) const {
        const QDateTime now = settings_.now();
        // A day of slack for clocks that are merely a little off; beyond it the statement, or
        // the clock, is wrong, and a statement from the future would stay current for too long.
        if (statement.issued > now.addDays(1))
            return Age::Future;
        if (statement.issued.addDays(settings_.maxStatementAgeDays) < now ||
            (statement.expires.isValid() && statement.expires < now))
            return Age::Stale;
        return Age::Current;
    }

    // A signed description, parsed once. Empty when the signature is not the publisher's.
    std::optional<UpdateDescription> verified(const QByteArray& text,
                                              const QByteArray& signature) const {
        if (!verifyReleaseSignature(text, signature, settings_.publicKeys))
            return std::nullopt;
        return UpdateDescription::parse(text);
    }

    Answer judge(const QString& base, std::optional<UpdateDescription> description) const {
        Answer answer{base, std::nullopt, std::move(description), Age::Stale};
        if (!answer.description)
            return answer;
        auto statement = ReleaseStatement::read(*answer.description, productId_);
        // A build for another system is no answer for this one.
        if (!statement || statement->platform.compare(settings_.platform, Qt::CaseInsensitive))
            return answer;
        answer.age = ageOf(*statement);
        answer.statement = std::move(statement);
        return answer;
    }

    // Of two current statements the one with the newer version, or the later one of a version.
    static bool newerThan(const ReleaseStatement& a, const ReleaseStatement& b) {
        if (isNewerVersion(b.version, a.version))
            return true;
        if (isNewerVersion(a.version, b.version))
            return false;
        return a.issued > b.issued;
    }

    // Secure servers first; otherwise the list's own order.
    static QStringList secureFirst(QStringList servers) {
        std::stable_partition(servers.begin(), servers.end(), [](const QString& base) {
            return base.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
        });
        return servers;
    }

    // Asks each of `servers` not asked yet, each within its share of what is left of
    // `deadline`.
    void askEach(QNetworkAccessManager& network, const QStringList& servers,
                 const QDeadlineTimer& deadline, QStringList& asked, std::vector<Answer>& answers) {
        QStringList pending;
        for (const QString& base : secureFirst(servers)) {
            if (!asked.contains(base, Qt::CaseInsensitive) &&
                !pending.contains(base, Qt::CaseInsensitive))
                pending << base;
        }
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (isInterruptionRequested() || deadline.hasExpired())
                return;
            const QString& base = pending[i];
            asked << base;
            const QDeadlineTimer share(deadline.remainingTime() / (pending.size() - i));
            const QByteArray text = fetchSmall(network, base + QStringLiteral("updates.ini"),
                                               settings_.descriptionCap, share);
            if (text.isEmpty())
                continue;
            const QByteArray signature =
                fetchSmall(network, base + QStringLiteral("updates.ini.sig"), kSignatureCap, share);
            // Unsigned answers are not read at all: neither their versions nor their servers.
            answers.push_back(judge(base, verified(text, signature)));
        }
    }

    // The newest current statement of `answers`, with what the others said about time.
    static const Answer* newest(const std::vector<Answer>& answers, Found& found) {
        const Answer* best = nullptr;
        for (const Answer& a : answers) {
            if (!a.statement)
                continue;
            found.stale = found.stale || a.age == Age::Stale;
            found.future = found.future || a.age == Age::Future;
            if (a.age == Age::Current && (!best || newerThan(*a.statement, *best->statement)))
                best = &a;
        }
        return best;
    }

    Found fetchStatements(QNetworkAccessManager& network) {
        const QDeadlineTimer deadline(settings_.checkDeadlineMs);
        Found found;
        std::optional<Answer> local;
        {
            // What a "service.dat" in the current folder says holds until a server answers,
            // and only with the publisher's signature beside it.
            QFile start(QDir::current().filePath(QStringLiteral("service.dat")));
            QFile signature(start.fileName() + QStringLiteral(".sig"));
            if (start.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly))
                local = judge(QString(), verified(start.read(settings_.descriptionCap),
                                                  signature.read(kSignatureCap)));
        }
        QStringList asked;
        std::vector<Answer> answers;
        askEach(network, servers_, deadline, asked, answers);
        if (!newest(answers, found)) {
            // A mistyped or lapsed list must not end updates for good: the built-in server and
            // the ones "service.dat" names are asked as well.
            QStringList fallback;
            if (!settings_.defaultServer.isEmpty())
                fallback << settings_.defaultServer;
            if (local && local->description)
                fallback << announcedServers(*local->description);
            askEach(network, fallback, deadline, asked, answers);
        }
        const Answer* best = newest(answers, found);
        if (best && best->description &&
            best->description->hasSection(QStringLiteral("IP_ADDRESS"))) {
            QStringList announced = servers_;
            if (syncServerList(*best->description, announced)) {
                // A new list is taken only once one of its servers has answered with a current
                // statement: a typo in it would otherwise cut the program off.
                askEach(network, announced, deadline, asked, answers);
                best = newest(answers, found); // `answers` may have moved
                const bool works =
                    std::any_of(answers.begin(), answers.end(), [&](const Answer& a) {
                        return a.statement && a.age == Age::Current &&
                               announced.contains(a.base, Qt::CaseInsensitive);
                    });
                if (works) {
                    onUpdaterThread([announced](TUpdater& u) {
                        u.serverList_ = announced;
                        u.saveServerList();
                    });
                    servers_ = announced;
                }
            }
        }
        if (best) {
            found.fresh = *best->statement;
            for (const Answer& a : answers) {
                if (a.statement && a.age == Age::Current &&
                    a.statement->sha256 == best->statement->sha256)
                    found.downloadOrder << a.base;
            }
            for (const QString& base : secureFirst(servers_)) {
                if (!found.downloadOrder.contains(base, Qt::CaseInsensitive))
                    found.downloadOrder << base;
            }
        } else if (local && local->statement) {
            if (local->age == Age::Current) {
                found.fresh = local->statement;
                found.downloadOrder = secureFirst(servers_);
            }
            found.stale = found.stale || local->age == Age::Stale;
            found.future = found.future || local->age == Age::Future;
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

    // The new program must show that it starts on this PC and is the signed release: asked for
    // its version, it answers "GPRS_Zalvo3_Velorin VERSION" and ends well within the time.
    bool answersItsVersion(const QString& path, const QString& version) {
        QProcess process;
        process.setProgram(path);
        process.setArguments({QStringLiteral("--version")});
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        const QDeadlineTimer deadline(settings_.versionProbeMs);
        QByteArray output;
        bool ended = false;
        while (!deadline.hasExpired() && !isInterruptionRequested()) {
            ended = process.waitForFinished(
                int(std::min<qint64>(kWatchMs * 2, std::max<qint64>(1, deadline.remainingTime()))));
            output += process.readAllStandardOutput();
            // Whatever it prints, it cannot make this thread hold more than a line or two.
            if (ended || output.size() > kVersionOutputCap ||
                process.state() == QProcess::NotRunning)
                break;
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
            return false;
        }
        output += process.readAllStandardOutput();
        const QByteArray expected = QByteArray(kProgramName) + ' ' + version.toUtf8();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
               output.size() <= kVersionOutputCap && output.trimmed() == expected;
    }

    void downloadProgram(QNetworkAccessManager& network, const ReleaseStatement& statement,
                         const QStringList& servers) {
        const QString path = settings_.programPath + QStringLiteral(".new");
        const QDeadlineTimer deadline(settings_.downloadDeadlineMs);
        bool mismatch = false;
        const int descriptor =
            statement.length <= settings_.downloadCap ? createDownloadFile(path) : -1;
        QFile file;
        if (descriptor >= 0 &&
            file.open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            for (const QString& base : servers) {
                if (isInterruptionRequested() || deadline.hasExpired())
                    break;
                // What a failed attempt wrote would end up in the middle of the next one.
                if (!file.resize(0) || !file.seek(0))
                    break;
                shared_->bytesAnnounced = -1;
                shared_->bytesWritten = 0;
                const Fetched fetched = fetch(
                    network, base + statement.fileName, statement.length, deadline, true,
                    [&file](const QByteArray& chunk) { return file.write(chunk) == chunk.size(); });
                // A file of another length than the signed one is another file, as much as one
                // with other bytes: both are not what the publisher signed.
                if (fetched == Fetched::TooLong) {
                    mismatch = true;
                    continue;
                }
                if (fetched != Fetched::Complete || !file.flush())
                    continue;
                if (file.size() != statement.length) {
                    mismatch = true;
                    continue;
                }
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
                // Tried before anything is moved, so that a build that cannot start here (a
                // library missing on this PC) never takes the running program's place.
                if (!answersItsVersion(path, statement.version)) {
                    QFile::remove(path);
                    shared_->bytesWritten = -1;
                    if (!isInterruptionRequested())
                        onUpdaterThread([](TUpdater& u) { u.refuse(UpdateRefusal::DoesNotStart); });
                    return;
                }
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
        const Fetched fetched =
            fetch(network, address, cap, deadline, false, [&answer](const QByteArray& chunk) {
                answer += chunk;
                return true;
            });
        return fetched == Fetched::Complete ? answer : QByteArray();
    }

    // One GET. Complete when the server answered 2xx in full (as long as it announced) within
    // `cap` bytes and before `deadline`, and `sink` took every byte; TooLong when it announced or
    // sent more than `cap`. The cap holds while the answer streams in, whether or not it
    // announced a length.
    Fetched fetch(QNetworkAccessManager& network, const QString& address, qint64 cap,
                  const QDeadlineTimer& deadline, bool progress,
                  const std::function<bool(const QByteArray&)>& sink) {
        const QUrl url(address);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() ||
            (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            return Fetched::Failed;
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
        bool tooLong = false;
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
                if (!statusOk())
                    return refuse();
                if (received + chunk.size() > cap) {
                    tooLong = true;
                    return refuse();
                }
                if (!sink(chunk))
                    return refuse();
                received += chunk.size();
                if (progress)
                    shared_->bytesWritten = received;
            }
        };
        QObject::connect(reply.get(), &QIODevice::readyRead, &loop, drain);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (statusOk() && length.isValid() && length.toLongLong() > cap) {
                tooLong = true;
                return refuse();
            }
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
        if (tooLong)
            return Fetched::TooLong;
        if (refused || reply->error() != QNetworkReply::NoError || !statusOk())
            return Fetched::Failed;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return !length.isValid() || length.toLongLong() == received ? Fetched::Complete
                                                                    : Fetched::Failed;
    }

    static constexpr qint64 kReadBuffer = 64 * 1024;
    static constexpr int kWatchMs = 50;
    static constexpr qint64 kVersionOutputCap = 4096;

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
