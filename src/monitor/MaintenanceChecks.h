#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zalvo::maintenance {

// What a maintenance check found wrong with a module: a short reason that stays the same from
// run to run (a monitoring station's "failed to test" list, a filter in a spreadsheet) and the
// detail that tells the installer what was seen.
struct Finding {
    QString reason;
    QString detail;
    bool operator==(const Finding&) const = default;
};

inline constexpr int kTestReportType = 10;
// A SIM that lapses within this many days is named while there is time to top it up.
inline constexpr int kSimNoticeDays = 30;
// The signal below which alarms are known to go missing: GSM levels 0 to 9 are the marginal
// band of the modem's 0-31 scale.
inline constexpr int kWeakGsmLevel = 10;
// A module clock may drift a little ahead of the PC's; beyond this its time stamps are not
// believed.
inline constexpr int kClockToleranceMinutes = 60;

// The channel names in record order: G1-G6, S1-S4, K1, K2.
QString channelName(int channel);

// When the event of a 36-byte record happened by the module's clock, read as the PC's local
// time; nothing when its fields name no moment (a damaged record, a clock never set).
std::optional<QDateTime> eventTime(const QByteArray& record);

// The channels the event was to be reported on whose report ended without delivery (failed,
// stopped, timed out); a report still in progress, delayed or without an outcome yet is not
// counted, nor one skipped because the other monitoring station took it.
QStringList undeliveredChannels(const QByteArray& record);

// The periodic test of a module that sends one every `testHours` hours (0: it sends none):
// the newest test report event of `newestFirst` (36-byte records, the newest first) must be
// younger than twice the period and delivered on every channel it was to be reported on.
// "periodic test late" or "test report failed on K2" (several channels: "on K1, K2"), or
// "module clock wrong" when the newest test report is stamped in the future.
std::vector<Finding> periodicTestFindings(const std::vector<QByteArray>& newestFirst, int testHours,
                                          const QDateTime& now);

// A SIM whose expiry date falls within kSimNoticeDays of `today` (or has passed).
std::optional<Finding> simExpiryFinding(const std::optional<QDate>& expiry, const QDate& today);

// The GSM levels of the statuses seen during the check: none at all, or a mean below
// kWeakGsmLevel, is a finding.
std::optional<Finding> gsmFinding(const std::vector<int>& levels);

} // namespace zalvo::maintenance
