// The SQLite book as a file: its rights, foreign and damaged files, a newer program's book, and
// the migration of a book made by the first schema.

#include "BookFixtures.h"

#include <BookSchema.h>
#include <BookSql.h>
#include <SiteBook.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace zalvo;
using zalvo::test::moduleImage;

namespace {

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs statements on a file as a plain SQLite user would, outside the book's code.
void plainSql(const QString& path, const QStringList& statements) {
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& s : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(s)) << s.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("plain"));
}

// The tables, their columns and the indexes of an SQLite book, as the engine reports them.
std::map<QString, QStringList> schemaOf(const QString& path) {
    std::map<QString, QStringList> schema;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open());
        QSqlQuery tables(db);
        tables.exec(QStringLiteral("SELECT name, type, tbl_name FROM sqlite_master WHERE name NOT "
                                   "LIKE 'sqlite_%' ORDER BY name"));
        QStringList names;
        while (tables.next()) {
            const QString name = tables.value(0).toString();
            if (tables.value(1).toString() == QStringLiteral("index")) {
                QSqlQuery info(db);
                info.exec(QStringLiteral("PRAGMA index_info(\"%1\")").arg(name));
                QStringList columns;
                while (info.next())
                    columns << info.value(2).toString();
                schema[QStringLiteral("index ") + name] =
                    QStringList{tables.value(2).toString()} + columns;
                continue;
            }
            QSqlQuery info(db);
            info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(name));
            QStringList columns;
            while (info.next())
                columns << QStringLiteral("%1 %2 notnull=%3 default=%4 pk=%5")
                               .arg(info.value(1).toString(), info.value(2).toString(),
                                    info.value(3).toString(), info.value(4).toString(),
                                    info.value(5).toString());
            schema[QStringLiteral("table ") + name] = columns;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    return schema;
}

class SiteBookFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        location_.path = dir_.filePath(QStringLiteral("data/GPRS_Zalvo3_Velorin/sitebook.sqlite"));
    }
    QTemporaryDir dir_;
    BookLocation location_;
};

TEST_F(SiteBookFileTest, ANewBookIsAnOwnerOnlyFileInWriteAheadLogMode) {
    auto book = SiteBook::open(location_);
    ASSERT_TRUE(book.ok()) << book.error().toStdString();
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFileInfo(location_.path).permissions() & others, QFile::Permissions());
    ModuleFacts module;
    module.account = QStringLiteral("1234");
    VisitRecord v;
    v.action = visit_action::Read;
    ASSERT_TRUE(book.value()->recordVisit(module, v).ok());
    // The log beside the book is as private as the book.
    ASSERT_TRUE(QFile::exists(location_.path + QStringLiteral("-wal")));
    EXPECT_EQ(QFileInfo(location_.path + QStringLiteral("-wal")).permissions() & others,
              QFile::Permissions());
    QSqlQuery mode(book.value()->database());
    ASSERT_TRUE(mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next());
    EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(SiteBookFileTest, AFileThatIsNoBookIsRefusedAndLeftAsItWas) {
    QDir().mkpath(QFileInfo(location_.path).path());
    const struct {
        const char* what;
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {"a text file",
         [&] {
             QFile f(location_.path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("Kovács Pékség, 1234\nNagy Garage, 2222\n");
         },
         "is not a site book"},
        {"another program's SQLite database",
         [&] {
             plainSql(location_.path, {QStringLiteral("CREATE TABLE customers (name TEXT)"),
                                       QStringLiteral("INSERT INTO customers VALUES ('Kovács')")});
         },
         "is not a site book"},
        {"a book cut short",
         [&] {
             ASSERT_TRUE(SiteBook::open(location_).ok());
             QFile f(location_.path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QByteArray head = f.read(100);
             f.resize(0);
             f.write(head + QByteArray(4000, '\x5A'));
         },
         ""},
    };
    for (const auto& c : cases) {
        QFile::remove(location_.path);
        QFile::remove(location_.path + QStringLiteral("-wal"));
        QFile::remove(location_.path + QStringLiteral("-shm"));
        c.make();
        const QByteArray before = fileHash(location_.path);
        const auto book = SiteBook::open(location_);
        EXPECT_FALSE(book.ok()) << c.what;
        EXPECT_TRUE(book.error().contains(QString::fromLatin1(c.message)))
            << c.what << ": " << book.error().toStdString();
        EXPECT_FALSE(book.error().isEmpty()) << c.what;
        EXPECT_EQ(fileHash(location_.path), before) << c.what;
    }
}

TEST_F(SiteBookFileTest, ABookOfANewerProgramOpensReadOnly) {
    {
        auto book = SiteBook::open(location_);
        ASSERT_TRUE(book.ok());
        ModuleFacts module;
        module.account = QStringLiteral("1234");
        ASSERT_TRUE(book.value()->recordVisit(module, VisitRecord{}).ok());
    }
    plainSql(location_.path, {QStringLiteral("UPDATE book_meta SET value = '%1' WHERE key = "
                                             "'schema_version'")
                                  .arg(SiteBook::currentSchemaVersion() + 1)});
    const QByteArray before = fileHash(location_.path);
    auto book = SiteBook::open(location_);
    ASSERT_TRUE(book.ok()) << book.error().toStdString();
    EXPECT_TRUE(book.value()->readOnly());
    EXPECT_TRUE(book.value()->notice().contains(QStringLiteral("newer program")))
        << book.value()->notice().toStdString();
    EXPECT_EQ(book.value()->listModules()->size(), 1u);
    ModuleFacts module;
    module.account = QStringLiteral("1234");
    const auto refused = book.value()->recordVisit(module, VisitRecord{});
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("read-only")))
        << refused.error().toStdString();
    book.value().reset();
    EXPECT_EQ(fileHash(location_.path), before);
}

TEST_F(SiteBookFileTest, AFirstSchemaBookIsMigratedToWhatAFreshBookIs) {
    QDir().mkpath(QFileInfo(location_.path).path());
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("first"));
        db.setDatabaseName(location_.path);
        ASSERT_TRUE(db.open());
        BookConnection c(db, location_, 1000);
        ASSERT_TRUE(book_schema::createAtVersion(c, 1)) << c.error().toStdString();
        ASSERT_TRUE(c.run(QStringLiteral("INSERT INTO sites (name) VALUES ('Old Mill')")));
        ASSERT_TRUE(c.run(QStringLiteral("INSERT INTO modules (site_id, account, first_seen, "
                                         "last_seen) VALUES (1, '1234', 0, 0)")));
        ASSERT_TRUE(c.run(QStringLiteral("INSERT INTO visits (module_id, at, program, os_user, "
                                         "link, action, outcome) VALUES (1, 1000, 'zalvo3ctl "
                                         "1.14', 'anna', 'usb', 'read', 'done')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("first"));
    const auto firstSchema = schemaOf(location_.path);

    auto book = SiteBook::open(location_);
    ASSERT_TRUE(book.ok()) << book.error().toStdString();
    EXPECT_EQ(book.value()->schemaVersion(), SiteBook::currentSchemaVersion());
    EXPECT_TRUE(book.value()->notice().contains(QStringLiteral("schema1.bak")))
        << book.value()->notice().toStdString();
    // The old book is kept as it was.
    const QString copy = location_.path + QStringLiteral(".schema1.bak");
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_EQ(schemaOf(copy), firstSchema);
    // What it held is still there, and it records as a new book does.
    const auto found = book.value()->resolveModule(QStringLiteral("Old Mill"));
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    EXPECT_EQ(book.value()->visits(found->id)->size(), 1u);
    ModuleFacts module;
    module.account = QStringLiteral("1234");
    VisitRecord v;
    v.action = visit_action::Events;
    v.events = std::vector<DownloadedEvent>{test::eventRecord(1, 5)};
    v.gsm = {{1000, 20, GsmSample::Kind::Level}};
    ASSERT_TRUE(book.value()->recordVisit(module, v).ok());
    ASSERT_TRUE(
        book.value()->setSimFields(found->id, {QStringLiteral("+36301234567"), {}, {}}).ok());
    book.value().reset();

    QTemporaryDir freshDir;
    BookLocation fresh;
    fresh.path = freshDir.filePath(QStringLiteral("fresh.sqlite"));
    ASSERT_TRUE(SiteBook::open(fresh).ok());
    EXPECT_EQ(schemaOf(location_.path), schemaOf(fresh.path));
}

TEST(BookLocationTest, PathsAndServerUrlsAreReadAndAPasswordIsRefused) {
    const struct {
        const char* text;
        bool ok;
        BookLocation::Engine engine;
        const char* host;
        int port;
        const char* database;
        const char* user;
    } cases[] = {
        {"/srv/books/site.sqlite", true, BookLocation::Engine::SQLite, "", 0, "", ""},
        {"postgresql://db.example/alarms", true, BookLocation::Engine::PostgreSQL, "db.example", 0,
         "alarms", ""},
        {"postgres://anna@10.0.0.5:5433/alarms", true, BookLocation::Engine::PostgreSQL, "10.0.0.5",
         5433, "alarms", "anna"},
        {"postgresql:///alarms?host=/run/postgresql&port=5434", true,
         BookLocation::Engine::PostgreSQL, "/run/postgresql", 5434, "alarms", ""},
        {"postgresql://anna:secret@db.example/alarms", false, {}, "", 0, "", ""},
        {"postgresql://db.example/alarms?password=secret", false, {}, "", 0, "", ""},
        {"postgresql://db.example/", false, {}, "", 0, "", ""},
        {"mysql://db.example/alarms", false, {}, "", 0, "", ""},
        {"", false, {}, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        QString problem;
        const auto location = BookLocation::parse(QString::fromLatin1(c.text), &problem);
        ASSERT_EQ(location.has_value(), c.ok) << c.text << ": " << problem.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(problem.isEmpty()) << c.text;
            EXPECT_FALSE(problem.contains(QStringLiteral("secret"))) << c.text;
            continue;
        }
        EXPECT_EQ(location->engine, c.engine) << c.text;
        EXPECT_EQ(location->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(location->port, c.port) << c.text;
        EXPECT_EQ(location->database, QString::fromLatin1(c.database)) << c.text;
        EXPECT_EQ(location->user, QString::fromLatin1(c.user)) << c.text;
    }
    qputenv("XDG_DATA_HOME", "/home/anna/.data");
    EXPECT_EQ(BookLocation::userDefault().path,
              QStringLiteral("/home/anna/.data/GPRS_Zalvo3_Velorin/sitebook.sqlite"));
}

} // namespace
