/*
 * Judges a module from its archived event records, its SIM expiry date and the GSM levels seen,
 * and words what is wrong as findings. periodicTestFindings does the most: it picks the newest
 * test report, reads its time with eventTime and its channels with undeliveredChannels, and can
 * return a finding from each. The checks keep no state, and the current time or date is passed in
 * by the caller, so the same input gives the same findings.
 */
#include "MaintenanceChecks.h"

#include "EventLog.h"

#include <algorithm>
#include <numeric>

namespace zalvo::maintenance {
namespace {

constexpr int kRecordSize = 36;
constexpr int kTypeOffset = 17;
constexpr int kTimeOffset = 26;

QString timeText(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// Channels count from 0: 0 is G1, 5 is G6, 6 is S1, 9 is S4, 10 is K1 and 11 is K2.
QString channelName(int channel) {
    if (channel < 6)
        return QStringLiteral("G%1").arg(channel + 1);
    if (channel < 10)
        return QStringLiteral("S%1").arg(channel - 5);
    return QStringLiteral("K%1").arg(channel - 9);
}

// Six bytes from kTimeOffset hold year since 2000, month, day, hour, minute and second, as plain
// binary: 24, 3, 5, 14, 30, 0 reads as 2024-03-05 14:30:00. The length check must come first,
// since the bytes are indexed directly.
std::optional<QDateTime> eventTime(const QByteArray& record) {
    if (record.size() < kRecordSize)
        return std::nullopt;
    // QByteArray holds char, which may be signed; the cast keeps bytes above 127 from turning
    // negative.
    const auto at = [&](int i) { return static_cast<std::uint8_t>(record[kTimeOffset + i]); };
    const QDate date(2000 + at(0), at(1), at(2));
    const QTime time(at(3), at(4), at(5));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QStringList undeliveredChannels(const QByteArray& record) {
    namespace bit = event_log::status_bit;
    QStringList channels;
    // Channel c has its status in byte 1 + c; the second condition ends the loop early on a short
    // record.
    for (int c = 0; c < event_log::kChannels && 1 + c < record.size(); ++c) {
        const auto status = static_cast<std::uint8_t>(record[1 + c]);
        // Judged as commissioning judges its test report: a channel still in progress has not
        // settled, whatever else it shows; of the outcomes (active when clear) delivery and the
        // other station's notice rank above the failures; no outcome yet is not settled either.
        if (!(status & bit::Reported) || (status & bit::InProgress))
            continue;
        // A clear bit means the outcome happened, so either bit being clear rules the channel out,
        // even if a failure bit is clear as well.
        if (!(status & bit::Delivered) || !(status & bit::OtherCentre))
            continue;
        if (!(status & bit::Failed) || !(status & bit::Stopped) || !(status & bit::TimedOut))
            channels << channelName(c);
    }
    return channels;
}

std::vector<Finding> periodicTestFindings(const std::vector<QByteArray>& newestFirst, int testHours,
                                          const QDateTime& now) {
    if (testHours <= 0)
        return {};
    // Newest means first in the list, not latest by time stamp, so the caller's order decides. The
    // size check guards the type byte and also passes over truncated records.
    const auto newest = std::find_if(newestFirst.begin(), newestFirst.end(), [](const auto& r) {
        return r.size() >= kRecordSize && static_cast<std::uint8_t>(r[kTypeOffset]) ==
                                              static_cast<std::uint8_t>(kTestReportType);
    });
    const QString late = QStringLiteral("periodic test late");
    // Returns at once, as there is no record whose time or channels could be judged.
    if (newest == newestFirst.end())
        return {{late, QStringLiteral("no test report in the archive; one is due every %1 h")
                           .arg(testHours)}};
    std::vector<Finding> findings;
    const auto when = eventTime(*newest);
    // The order of the cases matters: a stamp in the future gives a negative age, which the
    // lateness test alone would let pass. A stamp up to 60 minutes ahead counts as fresh.
    if (!when) {
        findings.push_back({late, QStringLiteral("the newest test report carries no valid time; "
                                                 "one is due every %1 h")
                                      .arg(testHours)});
    } else if (*when > now.addSecs(qint64(kClockToleranceMinutes) * 60)) {
        findings.push_back({QStringLiteral("module clock wrong"),
                            QStringLiteral("the newest test report is stamped %1, in the future")
                                .arg(timeText(*when))});
    } else if (when->secsTo(now) >= qint64(2) * testHours * 3600) {
        // With a 24 hour period, a report aged exactly 48 hours is already late. The qint64 factor
        // keeps the product from overflowing int, and the age shown is cut to whole hours.
        findings.push_back({late, QStringLiteral("newest test report %1, %2 h ago; one is due "
                                                 "every %3 h")
                                      .arg(timeText(*when))
                                      .arg(when->secsTo(now) / 3600)
                                      .arg(testHours)});
    }
    // Delivery is judged whatever the time stamp said, so one report can be both late and failed.
    const QStringList failed = undeliveredChannels(*newest);
    if (!failed.isEmpty())
        findings.push_back(
            {QStringLiteral("test report failed on ") + failed.join(QStringLiteral(", ")),
             when ? QStringLiteral("test report of %1").arg(timeText(*when))
                  : QStringLiteral("newest test report")});
    return findings;
}

std::optional<Finding> simExpiryFinding(const std::optional<QDate>& expiry, const QDate& today) {
    if (!expiry || !expiry->isValid())
        return std::nullopt;
    // The expiry day itself gives 0 and still reads as expiring, not expired; 30 days ahead is
    // reported, 31 is not.
    const qint64 days = today.daysTo(*expiry);
    if (days > kSimNoticeDays)
        return std::nullopt;
    const QString date = expiry->toString(Qt::ISODate);
    if (days < 0)
        return Finding{QStringLiteral("SIM expiry"), QStringLiteral("expired %1").arg(date)};
    return Finding{QStringLiteral("SIM expiry"),
                   QStringLiteral("expires %1 (in %2 days)").arg(date).arg(days)};
}

std::optional<Finding> gsmFinding(const std::vector<int>& levels) {
    // An empty list must leave here: the mean below would divide by zero and the minimum and
    // maximum would point at nothing.
    if (levels.empty())
        return Finding{QStringLiteral("no status"),
                       QStringLiteral("the module pushed no status during the check")};
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    // The 0.0 start makes the sum a double. Levels 8, 9 and 12 average 9.67, below 10, and are
    // shown as 9.7 (8 to 12 in 3 statuses).
    const double mean =
        std::accumulate(levels.begin(), levels.end(), 0.0) / static_cast<double>(levels.size());
    if (mean >= kWeakGsmLevel)
        return std::nullopt;
    return Finding{QStringLiteral("weak GSM"),
                   QStringLiteral("level %1 on average (%2 to %3 in %4 statuses; weak below %5)")
                       .arg(mean, 0, 'f', 1)
                       .arg(*low)
                       .arg(*high)
                       .arg(levels.size())
                       .arg(kWeakGsmLevel)};
}

} // namespace zalvo::maintenance
