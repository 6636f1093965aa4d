/*
 * Gets the passwords of a sweep's modules from one of two places: a CSV file, read whole into a
 * map, or the desktop's secret service, asked for one password at a time. The file goes through
 * readCsvTable and is then checked row by row up to the first problem, so a caller gets either the
 * complete map or one message. For the service, attributesOf builds the table to search by and
 * lookup uses it up. Nothing is cached between calls.
 */
#include "SweepSecrets.h"

#include "ValueColumns.h"

#include <PasswordCommands.h>
#include <ServerLogin.h>

#include <QFileInfo>

// libsecret's headers use the name "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace zalvo {
namespace {

constexpr qint64 kMaxSecretsBytes = 4 << 20;

const SecretSchema* schema() {
    // Matched by its attributes alone, so that items stored with secret-tool (which gives them
    // a schema name of its own) are found.
    static const SecretSchema s = {"org.kebo.Zalvo3.RelayPassword",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                       {"unit", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The first unlocked item with these attributes; locked ones are left alone, since unlocking
// would put a prompt in front of a run that nobody watches.
std::optional<QString> lookup(GHashTable* attributes, QString* problem) {
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(schema(), attributes, SECRET_SEARCH_LOAD_SECRETS,
                                                nullptr, &error);
    // The caller's reference ends here, before the error check, so that both ways out release the
    // table.
    g_hash_table_unref(attributes);
    if (error) {
        if (problem)
            *problem = QString::fromUtf8(error->message);
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<QString> found;
    for (GList* item = items; item && !found; item = item->next) {
        // No error is asked for: an item whose secret cannot be had is passed over and leaves
        // `problem` untouched.
        SecretValue* value = secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(item->data),
                                                                     nullptr, nullptr);
        if (!value)
            continue;
        // Null for a secret that is not text; the search then goes on to the next item.
        if (const gchar* text = secret_value_get_text(value))
            found = QString::fromUtf8(text);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

// The keys are literals and so have no free function, while the values are heap copies that g_free
// releases with the table. Numbers go in as decimal text: account 0x12A becomes "298".
GHashTable* attributesOf(int account, std::optional<int> unit, const char* kind) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("account"), g_strdup_printf("%d", account));
    // Left out for a server password, which belongs to the whole account and has no unit to match.
    if (unit)
        g_hash_table_insert(attributes, const_cast<char*>("unit"), g_strdup_printf("%d", *unit));
    g_hash_table_insert(attributes, const_cast<char*>("kind"), g_strdup(kind));
    return attributes;
}

} // namespace

std::variant<SweepSecrets, QString> readSweepSecrets(const QString& path) {
    auto read = readCsvTable(path, kMaxSecretsBytes, QStringLiteral("a secrets file"));
    if (const QString* problem = std::get_if<QString>(&read))
        return *problem;
    const CsvTable& table = std::get<CsvTable>(read);
    const QString header = QString::fromLatin1(kSecretsHeader);
    // The trimmed fields are joined with commas again, so "Serial; Server_Password;
    // Module_Password" passes too, whichever separator the file uses.
    if (!table.header || table.header->join(u',').toLower() != header)
        return table.at(
            1, QStringLiteral("the secrets file must start with the header %1").arg(header));
    SweepSecrets secrets;
    if (QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther))
        secrets.warnings << QStringLiteral("%1 holds passwords and other users of this machine "
                                           "may read it (chmod 600 %1)")
                                .arg(path);
    for (const CsvTable::Row& row : table.rows) {
        if (!row.fields)
            return table.at(row.line, QStringLiteral("a quoted field is not closed"));
        const QStringList& f = *row.fields;
        // Two columns are enough: the module password may be left out and is then empty.
        if (f.size() < 2 || f.size() > 3)
            return table.at(
                row.line,
                QStringLiteral("%1 columns, the file has 3 (%2)").arg(f.size()).arg(header));
        const int unit = parseSerialNumber(f[0]);
        if (unit < 1 || unit > 0xFFF)
            return table.at(row.line, QStringLiteral("serial number \"%1\" gives no module (its "
                                                     "last three hexadecimal digits, not 000)")
                                          .arg(f[0]));
        // The account has no column of its own: it is derived from the server password and must be
        // 1 to 4095, like the unit.
        const int account = parseServerPassword(f[1]);
        if (account < 1 || account > 0xFFF)
            return table.at(row.line,
                            QStringLiteral("the server password is not 20 hexadecimal digits"));
        const QString modulePassword = f.value(2);
        if (modulePasswordBytes(modulePassword).size() > kPasswordBlockCapacity)
            return table.at(row.line, QStringLiteral("the module password is longer than the %1 "
                                                     "characters the module takes")
                                          .arg(kPasswordBlockCapacity));
        // emplace leaves an existing entry alone and reports false, so a second row for the same
        // account and unit is refused and does not replace the first. Two different serial numbers
        // that give the same unit clash here too when their server passwords give the same
        // account.
        if (!secrets.modules.emplace(SecretKey{account, unit}, ModuleSecrets{f[1], modulePassword})
                 .second)
            return table.at(row.line, QStringLiteral("module %1 of account %2 is in the file twice")
                                          .arg(f[0])
                                          .arg(account));
    }
    return secrets;
}

// Looks only at the environment variable and tries no connection, so a lookup may still fail and
// report through `problem`.
bool DesktopSecrets::available() {
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

std::optional<QString> DesktopSecrets::serverPassword(int account, QString* problem) {
    return lookup(attributesOf(account, std::nullopt, "server"), problem);
}

std::optional<QString> DesktopSecrets::modulePassword(int account, int unit, QString* problem) {
    return lookup(attributesOf(account, unit, "module"), problem);
}

} // namespace zalvo
