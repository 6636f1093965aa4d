#pragma once

// Inside the library: the connection, its dialect and its transactions.

#include "BookLocation.h"
#include "BookResult.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>

namespace zalvo {

// One connection to a book and the few places where SQLite and PostgreSQL differ.
class BookConnection {
public:
    BookConnection(QSqlDatabase db, BookLocation location, int busyTimeoutMs);
    ~BookConnection();
    BookConnection(const BookConnection&) = delete;
    BookConnection& operator=(const BookConnection&) = delete;

    QSqlDatabase& db() { return db_; }
    const BookLocation& location() const { return location_; }
    bool server() const { return location_.isServer(); }
    int busyTimeoutMs() const { return busyTimeoutMs_; }

    // The engine's words for a table definition: %ID% an auto-numbered key, %BLOB% bytes,
    // %BIGINT% a 64-bit number.
    QString ddl(QString text) const;

    // A statement with bound values; nullopt and `error()` on failure.
    std::optional<QSqlQuery> run(const QString& sql, std::initializer_list<QVariant> values = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    std::optional<QVariant> scalar(const QString& sql, std::initializer_list<QVariant> values = {});
    // An INSERT that gives back the new row's id.
    std::optional<qint64> insert(const QString& sql, std::initializer_list<QVariant> values = {});
    const QString& error() const { return error_; }
    // Whether the last failure may pass on a second try (a concurrent writer's unique key, a
    // serialization failure or deadlock on the server).
    bool retryable() const { return retryable_; }
    bool locked() const { return locked_; }

    // `work` inside one write transaction, committed when it returns true and rolled back
    // otherwise; tried again a few times when a concurrent writer got in the way. The error is
    // the user's message.
    BookStatus write(const std::function<bool()>& work);
    // Reads see one consistent state of the book.
    BookStatus read(const std::function<bool()>& work);

    // Marks the failure of the current work with the caller's own message.
    bool fail(const QString& message);

private:
    void noteError(const QSqlError& error, const QString& sql);
    bool begin(bool write);
    QSqlDatabase db_;
    BookLocation location_;
    int busyTimeoutMs_;
    QString error_;
    bool retryable_ = false;
    bool locked_ = false;
    bool inTransaction_ = false;
};

} // namespace zalvo
