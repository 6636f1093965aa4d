#include "FleetState.h"

#include <WholeFile.h>

#include <QFile>

#include <set>

namespace zalvo {
namespace {

constexpr qint64 kMaxStateBytes = 4 << 20;
const QByteArray kHeader = "account,unit,fingerprint,result";

} // namespace

FleetState FleetState::load(const QString& path) {
    FleetState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QList<QByteArray> lines = file.read(kMaxStateBytes).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 4 || line.trimmed() == kHeader)
            continue;
        bool accountOk = false;
        bool unitOk = false;
        const int account = fields[0].toInt(&accountOk);
        const int unit = fields[1].toInt(&unitOk);
        if (!accountOk || !unitOk)
            continue;
        state.entries_[{account, unit}] = {fields[2], fields[3] == "verified"};
    }
    return state;
}

bool FleetState::verified(const FleetModule& module) const {
    const auto found = entries_.find({module.account, module.unit});
    return found != entries_.end() && found->second.verified &&
           found->second.fingerprint == module.fingerprint;
}

void FleetState::record(const FleetModule& module, bool verified) {
    entries_[{module.account, module.unit}] = {module.fingerprint, verified};
}

void FleetState::keepOnly(const FleetPlan& plan) {
    std::set<std::pair<int, int>> planned;
    for (const FleetModule& m : plan.modules)
        planned.insert({m.account, m.unit});
    std::erase_if(entries_, [&](const auto& entry) { return !planned.count(entry.first); });
}

std::optional<QString> FleetState::save(const QString& path) const {
    QByteArray text = kHeader + '\n';
    for (const auto& [key, entry] : entries_)
        text += QByteArray::number(key.first) + ',' + QByteArray::number(key.second) + ',' +
                entry.fingerprint + ',' + (entry.verified ? "verified" : "failed") + '\n';
    return writeWholeFile(path, text);
}

} // namespace zalvo
