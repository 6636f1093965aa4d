/*
 * Picks the GSM levels a visit has not stored yet.
 */
#include "GsmVisitSamples.h"

namespace zalvo {
namespace {

GsmSample::Kind sampleKind(GsmHistory::Kind kind) {
    switch (kind) {
    case GsmHistory::Kind::Level:
        return GsmSample::Kind::Level;
    case GsmHistory::Kind::Unknown:
        return GsmSample::Kind::Unknown;
    case GsmHistory::Kind::Gap:
        break;
    }
    return GsmSample::Kind::Gap;
}

} // namespace

// Expects entries in time order. With `fromWallMs` 1000, a gap at 1200 and a level at 1500, only
// the level is taken and `fromWallMs` becomes 1500; if nothing is taken it stays.
std::vector<GsmSample> takeGsmSamples(const GsmHistory& history, qint64& fromWallMs) {
    std::vector<GsmSample> samples;
    for (const GsmHistory::Entry& e : history.entries()) {
        if (e.wallMs <= fromWallMs)
            continue;
        if (e.gap() && samples.empty())
            continue;
        samples.push_back({e.wallMs, e.level, sampleKind(e.kind)});
    }
    if (!samples.empty())
        fromWallMs = samples.back().wallMs;
    return samples;
}

} // namespace zalvo
