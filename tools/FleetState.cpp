/*
 * Keeps the results of module runs in a CSV file between runs. load fills a map keyed by relay,
 * account and unit, record overwrites one entry of it, keepOnly prunes it to a plan, and save
 * writes the whole map out. verified answers from that map alone, and a change reaches the disk
 * only when save is called. load and save share one table of result names, so the words written
 * are the words understood.
 */
#include "FleetState.h"

#include <WholeFile.h>

#include <QFile>

#include <array>
#include <set>
#include <utility>

namespace zalvo {
namespace {

constexpr qint64 kMaxStateBytes = 4 << 20;
const QByteArray kHeader = "relay,account,unit,digest,result";

constexpr std::array<std::pair<FleetState::Result, const char*>, 4> kResultNames{{
    {FleetState::Result::Verified, "verified"},
    {FleetState::Result::Failed, "failed"},
    {FleetState::Result::Interrupted, "interrupted"},
    {FleetState::Result::Running, "running"},
}};

} // namespace

FleetState FleetState::load(const QString& path) {
    FleetState state;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QList<QByteArray> lines = file.read(kMaxStateBytes).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 5 || line.trimmed() == kHeader)
            continue;
        bool accountOk = false;
        bool unitOk = false;
        const int account = fields[1].toInt(&accountOk);
        const int unit = fields[2].toInt(&unitOk);
        if (!accountOk || !unitOk)
            continue;
        // Failed is the starting value, so a result word outside the table reads as not done
        // instead of dropping the line.
        Entry entry{fields[3], Result::Failed};
        for (const auto& [result, name] : kResultNames) {
            if (fields[4] == name)
                entry.result = result;
        }
        // Assignment by key lets the later of two lines for the same relay, account and unit win.
        state.entries_[{QString::fromUtf8(fields[0]), account, unit}] = entry;
    }
    return state;
}

bool FleetState::verified(const QString& relay, const FleetModule& module) const {
    const auto found = entries_.find({relay, module.account, module.unit});
    return found != entries_.end() && found->second.result == Result::Verified &&
           found->second.digest == module.digest;
}

void FleetState::record(const QString& relay, const FleetModule& module, Result result) {
    entries_[{relay, module.account, module.unit}] = {module.digest, result};
}

void FleetState::keepOnly(const FleetPlan& plan) {
    // The relay is left out of the comparison: when the plan names account 5, unit 2, the entries
    // for 5/2 through two different relays both stay.
    std::set<std::pair<int, int>> planned;
    for (const FleetModule& m : plan.modules)
        planned.insert({m.account, m.unit});
    std::erase_if(entries_, [&](const auto& entry) {
        return !planned.count({std::get<1>(entry.first), std::get<2>(entry.first)});
    });
}

std::optional<QString> FleetState::save(const QString& path) const {
    QByteArray text = kHeader + '\n';
    for (const auto& [key, entry] : entries_) {
        // Stands for a result the table does not name, matching what load assumes for an unknown
        // word.
        const char* name = "failed";
        for (const auto& [result, resultName] : kResultNames) {
            if (entry.result == result)
                name = resultName;
        }
        // A relay address with a comma or a line end is no address the command line takes;
        // it is kept out all the same, so that the file always reads back.
        QByteArray relay = std::get<0>(key).toUtf8();
        relay.replace(',', '_').replace('\n', '_').replace('\r', '_');
        text += relay + ',' + QByteArray::number(std::get<1>(key)) + ',' +
                QByteArray::number(std::get<2>(key)) + ',' + entry.digest + ',' + name + '\n';
    }
    return writeWholeFile(path, text);
}

} // namespace zalvo
