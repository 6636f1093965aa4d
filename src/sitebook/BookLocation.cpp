/*
 * Turns what a user typed into a book's location and back into text for messages. Parsing sorts
 * the input into a file path, kept as typed, or a PostgreSQL URL, whose parts are checked before a
 * location is returned. A refused input yields no location, only a reason. Nothing here opens or
 * creates the book.
 */
#include "BookLocation.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace zalvo {

BookLocation BookLocation::userDefault() {
    // GenericDataLocation is the XDG data home first; the program's own folder name keeps the
    // book where the configurator's users look for its files.
    const QStringList homes =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QString home =
        homes.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : homes.first();
    BookLocation location;
    location.path = home + QStringLiteral("/GPRS_Zalvo3_Velorin/sitebook.sqlite");
    return location;
}

std::optional<BookLocation> BookLocation::parse(const QString& pathOrUrl, QString* problem) {
    // Lets each refusal be one return statement; the reason is dropped when the caller passed no
    // place for it. On success the caller's text stays untouched.
    const auto fail = [problem](const QString& why) -> std::optional<BookLocation> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (pathOrUrl.trimmed().isEmpty())
        return fail(QStringLiteral("the book needs a file or a postgresql:// URL"));
    const bool server =
        pathOrUrl.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive) ||
        pathOrUrl.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
    if (!server) {
        if (pathOrUrl.contains(QStringLiteral("://")))
            return fail(QStringLiteral("the book is a file or a postgresql://HOST/DATABASE URL"));
        BookLocation location;
        location.path = pathOrUrl;
        return location;
    }
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    if (!url.isValid())
        return fail(QStringLiteral("the book's URL is not valid: %1").arg(url.errorString()));
    if (!url.password().isEmpty())
        return fail(QStringLiteral("the book's URL holds a password; put it in ~/.pgpass (or the "
                                   "file PGPASSFILE names) instead"));
    BookLocation location;
    location.engine = Engine::PostgreSQL;
    location.host = url.host();
    // 0 marks a port the URL leaves out, which lets "?port=" below fill it in.
    location.port = url.port(0);
    location.user = url.userName();
    // The URL's path starts with a slash: "/book" gives the database "book".
    location.database = url.path().mid(1);
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QStringLiteral("host") && location.host.isEmpty())
            location.host = value;
        else if (key == QStringLiteral("port") && location.port == 0)
            location.port = value.toInt();
        else if (key == QStringLiteral("user") && location.user.isEmpty())
            location.user = value;
        else if (key == QStringLiteral("password"))
            return fail(QStringLiteral("the book's URL holds a password; put it in ~/.pgpass (or "
                                       "the file PGPASSFILE names) instead"));
        else
            return fail(QStringLiteral("the book's URL has an unknown parameter '%1'").arg(key));
    }
    if (location.database.isEmpty() || location.database.contains(u'/'))
        return fail(QStringLiteral("the book's URL needs a database: postgresql://HOST/DATABASE"));
    if (location.port < 0 || location.port > 65535)
        return fail(QStringLiteral("the book's URL has a port outside 1 to 65535"));
    return location;
}

QString BookLocation::displayName() const {
    if (engine == Engine::SQLite)
        return path;
    QString text = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        text += user + u'@';
    const bool socket = host.startsWith(u'/');
    if (!socket)
        text += host;
    if (port > 0 && !socket)
        text += u':' + QString::number(port);
    text += u'/' + database;
    if (socket)
        text += QStringLiteral("?host=") + host +
                (port > 0 ? QStringLiteral("&port=%1").arg(port) : QString());
    return text;
}

} // namespace zalvo
