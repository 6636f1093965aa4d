#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zalvo {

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

} // namespace zalvo
