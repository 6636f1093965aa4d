#include "WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace zalvo {
namespace {

QString problem(const QString& path, const QString& reason) {
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
}

} // namespace

std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return problem(path, file.errorString());
    // The explicit flush matters: a small write sits in the buffer, and a failure found only
    // inside commit() still renames the short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return problem(path, reason);
    }
    if (!file.commit())
        return problem(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> notARegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return problem(path, QStringLiteral("No such file or directory"));
    if (info.isDir())
        return problem(path, QStringLiteral("is a folder, not a file"));
    if (!info.isFile())
        return problem(path, QStringLiteral("is not a regular file"));
    return std::nullopt;
}

} // namespace zalvo
