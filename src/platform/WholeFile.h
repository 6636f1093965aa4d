#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zalvo {

// Writes `bytes` to `path` whole or not at all: beside the old file first, renamed over it only
// when every byte and the flush went through. A full disk, a file size limit or a lost medium
// leaves the previous file as it was and returns the reason ("<path>: <system text>").
std::optional<QString> writeWholeFile(const QString& path, const QByteArray& bytes);

// Why `path` cannot be read as a file a user chose: it does not exist, or it is a folder, a
// FIFO, a device or anything else than a regular file (opening a FIFO waits for a writer for
// ever). Nothing when it may be opened.
std::optional<QString> notARegularFile(const QString& path);

} // namespace zalvo
