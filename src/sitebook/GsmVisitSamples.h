#pragma once

#include "BookRecords.h"

#include <GsmHistory.h>

#include <vector>

namespace zalvo {

// The GSM levels a visit keeps: those of `history` after `fromWallMs`, as the book stores them.
// `fromWallMs` moves on to the last one taken, so that the next visit of the session gets the
// levels after it and none twice. A gap with no level before it in the visit separates nothing
// and is left out.
std::vector<GsmSample> takeGsmSamples(const GsmHistory& history, qint64& fromWallMs);

} // namespace zalvo
