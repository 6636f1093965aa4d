#include "WorkFolder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace zalvo {
namespace {

const QString kAliveFile = QStringLiteral(".alive");

// A folder without its lock file may be one that a run has only just made; one that old has
// been left behind.
constexpr qint64 kUnmarkedAgeSeconds = 60;

// Removes the run folders in `work` whose run is gone, and gives the name pattern of a new one.
QString withoutDeadRuns(const QDir& work) {
    const auto folders = work.entryInfoList({QStringLiteral("run-*")},
                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& folder : folders) {
        const QString alive = QDir(folder.filePath()).filePath(kAliveFile);
        bool dead = false;
        if (QFile::exists(alive)) {
            // A lock whose process has ended is stale, and taking it tells so; a live run's
            // lock cannot be taken.
            QLockFile lock(alive);
            // By its process alone, never by its age: a run may take hours.
            lock.setStaleLockTime(0);
            dead = lock.tryLock(0);
            if (dead)
                lock.unlock();
        } else {
            dead = folder.lastModified().secsTo(QDateTime::currentDateTime()) > kUnmarkedAgeSeconds;
        }
        if (dead)
            QDir(folder.filePath()).removeRecursively();
    }
    return work.filePath(QStringLiteral("run-XXXXXX"));
}

} // namespace

std::optional<QString> ownerOnlyFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return QStringLiteral("%1: cannot be created").arg(path);
    constexpr auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFileInfo info(path);
    if (!info.isDir() ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        (QFileInfo(path).permissions() & others))
        return QStringLiteral("%1: cannot be made private to its owner (it holds the modules' "
                              "logs and images)")
            .arg(path);
    return std::nullopt;
}

RunFolder::RunFolder(const QDir& work) : dir_(withoutDeadRuns(work)) {
    if (!dir_.isValid())
        return;
    alive_ = std::make_unique<QLockFile>(dir_.filePath(kAliveFile));
    alive_->tryLock(0);
}

} // namespace zalvo
