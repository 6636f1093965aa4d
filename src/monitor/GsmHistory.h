#pragma once

#include <DecoderSinks.h>
#include <Scheduler.h>

#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace zalvo {

// The GSM level of every status the module pushed during the session, with its time on the
// scheduler's clock and on the wall clock. Where the link went down, or no status came for
// longer than three status periods (the module pushes none while the status tab is hidden in IP
// mode or during a transfer; the computer slept), a gap is kept, so that a plot does not join the
// levels on either side of it. A level the modem could not measure (99, or anything above 31)
// is kept as not known: a point of its own, never a level. The history starts afresh when
// another module is identified. The oldest entries go first: those older than `maxAge`, and any
// beyond `maxEntries`.
class GsmHistory final : public QObject, public StatusSink {
    Q_OBJECT
public:
    struct Limits {
        Millis maxAge = 24LL * 3600 * 1000;
        std::size_t maxEntries = 43200; // a status every two seconds for a day
        // The status period assumed until the module's own has been seen.
        Millis assumedStatusPeriod = 5000;
    };
    enum class Kind {
        Level,   // a measured level, 0 to 31
        Unknown, // the status came, the level is not known (99 from the modem, or out of range)
        Gap      // the link went down or the statuses stopped; no level
    };
    struct Entry {
        Millis at = 0;
        qint64 wallMs = 0; // the wall clock at the sample, milliseconds since the epoch
        int level = 0;     // as the status reports it
        Kind kind = Kind::Level;
        bool gap() const { return kind == Kind::Gap; }
    };
    using WallClock = std::function<qint64()>;

    explicit GsmHistory(const Scheduler& scheduler, QObject* parent = nullptr)
        : GsmHistory(scheduler, Limits{}, parent) {}
    GsmHistory(const Scheduler& scheduler, Limits limits, QObject* parent = nullptr);

    // A complete status: its GSM level is kept. Statuses of other kinds are not.
    void showModuleStatus(const ModuleStatus& status) override;
    void record(int level);
    // The link went down (disconnect, unplugged module, lost relay session). Repeated reports
    // without a level in between make one gap.
    void linkDown();
    // A module was identified; `identity` tells modules apart (type and version, and the serial
    // number over the relay). Another module's levels do not continue this one's.
    void moduleIdentified(const QString& identity);

    // Replaces the history with kept entries (levels of earlier sessions, say), oldest first;
    // the limits are not applied to them.
    void restore(std::deque<Entry> entries);

    const std::deque<Entry>& entries() const { return entries_; }
    // The measured levels between gaps and unknown levels, oldest first; each run holds at
    // least one level.
    std::vector<std::vector<Entry>> runs() const;
    // The statuses whose level was not known.
    std::vector<Entry> unknownLevels() const;
    Millis now() const { return scheduler_.now(); }
    qint64 wallNow() const { return wallClock_(); }
    const Limits& limits() const { return limits_; }
    // The status period as seen so far (the middle of the latest intervals between statuses).
    Millis statusPeriod() const;
    const QString& moduleIdentity() const { return identity_; }

    // The clock the times of the samples are read from; the computer's by default.
    void setWallClock(WallClock clock) { wallClock_ = std::move(clock); }

    static constexpr int kTopLevel = 31;
    static constexpr int kNotKnown = 99;

signals:
    void changed();

private:
    void add(Entry entry);
    void dropOld();

    const Scheduler& scheduler_;
    Limits limits_;
    WallClock wallClock_;
    std::deque<Entry> entries_;
    std::deque<Millis> intervals_; // between consecutive statuses of one run, newest last
    QString identity_;
};

} // namespace zalvo
