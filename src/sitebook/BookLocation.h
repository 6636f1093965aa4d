#pragma once

#include <QString>

#include <optional>

namespace zalvo {

// Where a site book lives: one SQLite file, or a database on a PostgreSQL server shared by a
// team. The server's password never appears here: libpq reads it from ~/.pgpass or the file
// PGPASSFILE names, so it is not on a command line, in a log or in the book.
struct BookLocation {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString path;     // SQLite: the book's file
    QString host;     // PostgreSQL: a host name, an address or a Unix socket folder
    int port = 0;     // PostgreSQL: 0 for libpq's default
    QString database; // PostgreSQL
    QString user;     // PostgreSQL: empty for libpq's default (the login name)

    // The user's own book: sitebook.sqlite in the program's folder of the XDG data home
    // (~/.local/share/GPRS_Zalvo3_Velorin/sitebook.sqlite).
    static BookLocation userDefault();

    // A file path, or a URL "postgresql://[USER@]HOST[:PORT]/DATABASE" (also "postgres://");
    // the host may be left out and given as "?host=/socket/folder", as libpq reads it. A URL
    // with a password is refused, with the reason in `problem`.
    static std::optional<BookLocation> parse(const QString& pathOrUrl, QString* problem = nullptr);

    // For messages and reports: the file, or "postgresql://USER@HOST:PORT/DATABASE".
    QString displayName() const;
    bool isServer() const { return engine == Engine::PostgreSQL; }
};

} // namespace zalvo
