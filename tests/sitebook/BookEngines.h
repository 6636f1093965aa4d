#pragma once

#include <BookLocation.h>

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace zalvo::test {

// A throw-away PostgreSQL server for the tests of one program: a cluster made with initdb in a
// temporary folder (as the postgres system user when the tests run as root), listening on a
// Unix socket only, stopped and removed at the end.
class PostgresServer {
public:
    // The running server, started on first use; null with `skipReason` when the server
    // programs are not installed (and a failure to start is a test failure, not a skip).
    static PostgresServer* shared(QString* skipReason);
    ~PostgresServer();

    // A new, empty database on the server.
    std::optional<BookLocation> newDatabase(QString* problem);
    const QString& socketFolder() const { return socket_; }
    int port() const { return port_; }
    const QString& startProblem() const { return problem_; }

private:
    PostgresServer() = default;
    bool start();
    QString binDir_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;
    QString socket_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
    QString problem_;
};

enum class Engine { SQLite, PostgreSQL };

// A fresh book location on the engine, for one test.
class FreshBook {
public:
    explicit FreshBook(Engine engine);
    // Null and the reason for a test to skip (engine not installed) or to fail.
    const std::optional<BookLocation>& location() const { return location_; }
    bool skipped() const { return skipped_; }
    const QString& problem() const { return problem_; }

private:
    QTemporaryDir dir_;
    std::optional<BookLocation> location_;
    bool skipped_ = false;
    QString problem_;
};

} // namespace zalvo::test
