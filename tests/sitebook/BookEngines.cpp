#include "BookEngines.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <pwd.h>
#include <unistd.h>

namespace zalvo::test {
namespace {

// The newest installed server's programs (Debian keeps them out of PATH).
QString postgresBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = root.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) &&
            QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// Runs a server program as the unprivileged postgres user when we are root (PostgreSQL refuses
// to run as root), bounded in time.
bool runAsServerUser(const QString& program, const QStringList& args, QString& output,
                     int timeoutMs = 60000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (geteuid() == 0)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    else
        p.start(program, args);
    if (!p.waitForStarted(10000)) {
        output = p.errorString();
        return false;
    }
    const bool done = p.waitForFinished(timeoutMs);
    output = QString::fromLocal8Bit(p.readAll());
    if (!done) {
        p.kill();
        p.waitForFinished(5000);
        output += QStringLiteral(" (did not end in time)");
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

PostgresServer* PostgresServer::shared(QString* skipReason) {
    static std::unique_ptr<PostgresServer> server;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString bin = postgresBinDir();
        if (bin.isEmpty()) {
            if (skipReason)
                *skipReason = QStringLiteral("the PostgreSQL server programs are not installed "
                                             "(Debian package postgresql)");
            return nullptr;
        }
        server.reset(new PostgresServer());
        server->binDir_ = bin;
        server->start();
    }
    if (!server && skipReason)
        *skipReason = QStringLiteral("the PostgreSQL server programs are not installed (Debian "
                                     "package postgresql)");
    return server.get();
}

bool PostgresServer::start() {
    // Under /tmp, whose path is short: a Unix socket's path has a small limit.
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/zpg-XXXXXX"));
    if (!dir_->isValid()) {
        problem_ = QStringLiteral("no temporary folder");
        return false;
    }
    data_ = dir_->filePath(QStringLiteral("data"));
    socket_ = dir_->path();
    port_ = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(30000));
    if (geteuid() == 0) {
        const passwd* user = getpwnam("postgres");
        if (!user) {
            problem_ = QStringLiteral("the tests run as root and there is no postgres user");
            return false;
        }
        if (::chown(QFile::encodeName(dir_->path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            problem_ = QStringLiteral("cannot give the server's folder to postgres");
            return false;
        }
    }
    QString output;
    if (!runAsServerUser(binDir_ + QStringLiteral("/initdb"),
                         {QStringLiteral("-D"), data_, QStringLiteral("-A"),
                          QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                          QStringLiteral("--no-sync"), QStringLiteral("-U"),
                          QStringLiteral("postgres")},
                         output)) {
        problem_ = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    if (!runAsServerUser(binDir_ + QStringLiteral("/pg_ctl"),
                         {QStringLiteral("-D"), data_, QStringLiteral("-l"),
                          dir_->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                          QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"),
                          QStringLiteral("-k %1 -c listen_addresses='' -p %2 -c fsync=off")
                              .arg(socket_)
                              .arg(port_),
                          QStringLiteral("start")},
                         output, 90000)) {
        QFile log(dir_->filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        problem_ = QStringLiteral("the server did not start: ") + output +
                   QString::fromLocal8Bit(log.readAll());
        return false;
    }
    running_ = true;
    return true;
}

PostgresServer::~PostgresServer() {
    if (running_) {
        QString output;
        runAsServerUser(binDir_ + QStringLiteral("/pg_ctl"),
                        {QStringLiteral("-D"), data_, QStringLiteral("-m"),
                         QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                        output);
    }
}

std::optional<BookLocation> PostgresServer::newDatabase(QString* problem) {
    if (!running_) {
        if (problem)
            *problem = problem_;
        return std::nullopt;
    }
    const QString name = QStringLiteral("book%1").arg(++databases_);
    QString output;
    if (!runAsServerUser(binDir_ + QStringLiteral("/createdb"),
                         {QStringLiteral("-h"), socket_, QStringLiteral("-p"),
                          QString::number(port_), QStringLiteral("-U"), QStringLiteral("postgres"),
                          name},
                         output)) {
        if (problem)
            *problem = QStringLiteral("createdb failed: ") + output;
        return std::nullopt;
    }
    BookLocation location;
    location.engine = BookLocation::Engine::PostgreSQL;
    location.host = socket_;
    location.port = port_;
    location.user = QStringLiteral("postgres");
    location.database = name;
    return location;
}

FreshBook::FreshBook(Engine engine) {
    if (engine == Engine::SQLite) {
        BookLocation location;
        location.path = dir_.filePath(QStringLiteral("book/sitebook.sqlite"));
        location_ = location;
        return;
    }
    QString reason;
    PostgresServer* server = PostgresServer::shared(&reason);
    if (!server) {
        skipped_ = true;
        problem_ = reason;
        return;
    }
    location_ = server->newDatabase(&problem_);
}

} // namespace zalvo::test
