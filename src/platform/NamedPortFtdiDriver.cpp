/*
 * Offers the given path as the only port candidate, testing at each scan whether it exists, so the
 * list is empty while the port is away.
 */
#include "NamedPortFtdiDriver.h"

#include <QFileInfo>

namespace zalvo {

NamedPortFtdiDriver::NamedPortFtdiDriver(QString path, QByteArray description)
    : path_(std::move(path)), description_(std::move(description)) {}

std::vector<SerialPortCandidate> NamedPortFtdiDriver::scanPorts() const {
    if (!QFileInfo::exists(path_))
        return {};
    SerialPortCandidate candidate;
    candidate.locationId = kLocationId;
    candidate.description = description_;
    candidate.path = path_;
    return {candidate};
}

} // namespace zalvo
