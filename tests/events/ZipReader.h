#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace zalvo::test {

// Just enough of a zip reader to look into a workbook: the central directory, stored and
// deflated members. Nullopt when the archive is damaged or uses anything else.
std::optional<QMap<QString, QByteArray>> readZip(const QByteArray& archive);

} // namespace zalvo::test
