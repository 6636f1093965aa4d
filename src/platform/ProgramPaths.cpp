/*
 * Derives the program's folders and configuration paths from the running executable, and judges
 * files by owner, permissions and package lists. The override lists are only put together here,
 * without looking at the files; Configuration::load applies trustworthyFile to each existing one
 * before reading it. Where a folder must be writable, a temporary file is created in it as a test
 * and removes itself when the function returns.
 */
#include "ProgramPaths.h"

#include "Configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

namespace zalvo {

QString ProgramPaths::programFolder() {
    return QCoreApplication::applicationDirPath();
}

QString ProgramPaths::programBaseName() {
    // Only the last suffix is cut: "tool.3.bin" gives "tool.3".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ProgramPaths::dataFolder() {
    const QString own = programFolder();
    // A trial file is the only honest test of writability (ACLs, read-only mounts).
    QTemporaryFile probe(own + QStringLiteral("/.write-probe-XXXXXX"));
    if (probe.open())
        return own;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(user);
    return user;
}

QString ProgramPaths::systemConfigurationFolder() {
    return QStringLiteral("/etc/zalvo3");
}

QStringList ProgramPaths::trustedConfigurationOverrides() {
    const QString name = Configuration::shippedFileName();
    // Later files win when merged, so the one beside the program overrides the system-wide one.
    return {systemConfigurationFolder() + u'/' + name, programFolder() + u'/' + name};
}

namespace {

// Mode 0644 passes and 0664 fails because the group may write. A root-owned folder with mode 1777
// passes only where sticky folders are allowed, since the sticky bit stops other users from
// renaming or deleting files they do not own.
bool ownedSafely(const struct stat& info, bool stickyFolderAllowed) {
    const bool owner = info.st_uid == 0 || info.st_uid == ::geteuid();
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return owner && (!othersWrite || (stickyFolderAllowed && (info.st_mode & S_ISVTX)));
}

} // namespace

bool ProgramPaths::trustworthyFile(const QString& path) {
    // absoluteFilePath leaves symbolic links unresolved, which lstat needs to see the link.
    // S_ISREG then refuses a link, even one to an acceptable file; a path that does not exist
    // fails as well.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat info {};
    struct stat parent {};
    // The link itself is judged, not its target: a link in a folder others can write is theirs.
    return ::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ownedSafely(info, false) && ::stat(folder.constData(), &parent) == 0 &&
           ownedSafely(parent, true);
}

bool ProgramPaths::managedBySystem(const QString& program, const QString& packageLists) {
    const QFileInfo info(program);
    // A trial file is the only honest test of writability (ACLs, read-only mounts).
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.write-probe-XXXXXX"));
    if (!probe.open())
        return true;
    // A program started through a link may be listed under its real path, so both spellings are
    // compared. canonicalFilePath is empty when the file does not exist, which is why empty lines
    // are passed over below.
    const QStringList names{info.absoluteFilePath(), info.canonicalFilePath()};
    const QDir lists(packageLists);
    // The second pattern covers list names that carry an architecture, such as
    // "gprs-zalvo3:amd64.list".
    for (const QString& list :
         lists.entryList({QStringLiteral("gprs-zalvo3.list"), QStringLiteral("gprs-zalvo3:*.list")},
                         QDir::Files)) {
        QFile file(lists.filePath(list));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.isEmpty() && names.contains(line))
                return true;
        }
    }
    return false;
}

QStringList ProgramPaths::configurationOverrides() {
    const QString name = Configuration::shippedFileName();
    QStringList paths = trustedConfigurationOverrides();
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Added last so that the user's keys win; left out when the system names no such folder, as
    // the path would otherwise start at the root.
    if (!user.isEmpty())
        paths << user + u'/' + name;
    return paths;
}

} // namespace zalvo
