/*
 * Makes event records in the module's byte layout, singly or as a whole log with the newest first.
 * The three functions that create events fill an EventFields, take code, qualifier and zone from
 * meaningOf() and pass it to makeEventRecord(), which alone writes the layout. eventsAfter() also
 * reads the date bytes back, so a change to offsets 26 to 31 has to be made in both places.
 * parseChannelOutcomes() turns text into the channel array that testReportEvent() takes.
 */
#include "EventLogGenerator.h"

#include <QDateTime>

#include <algorithm>
#include <random>

namespace zalvo::sim {
namespace {

// Contact ID code, qualifier and zone (or user) of each event type.
struct TypeMeaning {
    std::uint16_t code;
    std::uint8_t qualifier;
    std::uint16_t zone;
};

// Types 0 to 7 are pairs of alarm (even, qualifier 1) and restore (odd, qualifier 3) for zones 1
// to 4. Type 7 gives 7 / 2 = 3, hence zone 4 with the fire code 0x110 and qualifier 3. Whatever is
// above 9 counts as a test report.
TypeMeaning meaningOf(int type) {
    if (type < 8) {
        const std::uint16_t zone = static_cast<std::uint16_t>(type / 2 + 1);
        const std::uint16_t code = type / 2 == 3 ? 0x110 : 0x130;
        return {code, static_cast<std::uint8_t>(type % 2 == 0 ? 1 : 3), zone};
    }
    if (type == 8)
        return {0x401, 3, 0x001}; // armed by user 1
    if (type == 9)
        return {0x401, 1, 0x001}; // disarmed by user 1
    return {0x602, 1, 0x000};
}

} // namespace

EventRecord makeEventRecord(const EventFields& f) {
    EventRecord r{};
    // The channels start at byte 1; byte 0 and the bytes between the channels and the type stay
    // zero.
    std::copy(f.channels.begin(), f.channels.end(), r.begin() + 1);
    r[17] = f.type;
    r[18] = static_cast<std::uint8_t>(f.account >> 8);
    r[19] = static_cast<std::uint8_t>(f.account & 0xFF);
    r[20] = f.messageType;
    // Qualifier and code share two bytes, one hex digit per nibble: qualifier 1 with code 0x130
    // gives 11 30.
    r[21] = static_cast<std::uint8_t>((f.qualifier & 0x0F) << 4 | ((f.eventCode >> 8) & 0x0F));
    r[22] = static_cast<std::uint8_t>(f.eventCode & 0xFF);
    r[23] = f.group;
    // The zone is three hex digits packed from the left: zone 0x004 gives 00 40, and the last
    // nibble stays zero.
    r[24] = static_cast<std::uint8_t>(f.zone >> 4);
    r[25] = static_cast<std::uint8_t>((f.zone & 0x0F) << 4);
    // The year is one byte counted from 2000; years outside 2000 to 2255 are held at the nearest
    // end.
    r[26] = static_cast<std::uint8_t>(std::clamp(f.time.year - 2000, 0, 255));
    r[27] = static_cast<std::uint8_t>(f.time.month);
    r[28] = static_cast<std::uint8_t>(f.time.day);
    r[29] = static_cast<std::uint8_t>(f.time.hour);
    r[30] = static_cast<std::uint8_t>(f.time.minute);
    r[31] = static_cast<std::uint8_t>(f.time.second);
    return r;
}

// Parses a list such as "G1=delivered,K2=failed", ignoring case and surrounding spaces. Channels
// not named stay 0, a channel named twice keeps its last outcome, and empty text gives twelve
// zeros. The first bad item ends the parsing with nullopt and a reason in error, if given; on
// success error is not touched.
std::optional<std::array<std::uint8_t, 12>> parseChannelOutcomes(const QString& text,
                                                                 QString* error) {
    static const struct {
        const char* name;
        std::uint8_t status;
    } outcomes[] = {{"delivered", channel::Delivered},      {"failed", channel::Failed},
                    {"stopped", channel::Stopped},          {"timed-out", channel::TimedOut},
                    {"other-centre", channel::OtherCentre}, {"in-progress", channel::InProgress},
                    {"delayed", channel::Delayed}};
    std::array<std::uint8_t, 12> channels{};
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = item.section(u'=', 0, 0).trimmed().toUpper();
        const QString outcome = item.section(u'=', 1).trimmed().toLower();
        const QChar kind = name.isEmpty() ? QChar() : name.front();
        bool numberOk = false;
        const int number = name.mid(1).toInt(&numberOk);
        // Slots 0 to 5 are G1 to G6, 6 to 9 are S1 to S4, and 10 and 11 are K1 and K2. S1 gives 5
        // + 1 = 6 and K2 gives 9 + 2 = 11; -1 marks an unknown channel.
        int index = -1;
        if (numberOk && kind == u'G' && number >= 1 && number <= 6)
            index = number - 1;
        else if (numberOk && kind == u'S' && number >= 1 && number <= 4)
            index = 5 + number;
        else if (numberOk && kind == u'K' && number >= 1 && number <= 2)
            index = 9 + number;
        if (index < 0)
            return fail(QStringLiteral("%1: no channel G1-G6, S1-S4, K1 or K2").arg(name));
        const auto found = std::find_if(std::begin(outcomes), std::end(outcomes),
                                        [&](auto& o) { return outcome == QLatin1String(o.name); });
        if (found == std::end(outcomes))
            return fail(QStringLiteral("%1: no outcome \"%2\"").arg(name, outcome));
        channels[static_cast<std::size_t>(index)] = found->status;
    }
    return channels;
}

EventRecord testReportEvent(const std::array<std::uint8_t, 12>& channels, EventTime time) {
    EventFields f;
    f.channels = channels;
    f.type = 10;
    const TypeMeaning meaning = meaningOf(f.type);
    f.eventCode = meaning.code;
    f.qualifier = meaning.qualifier;
    f.zone = meaning.zone;
    f.time = time;
    return makeEventRecord(f);
}

std::vector<EventRecord> generateEventLog(int count, std::uint32_t seed) {
    count = std::clamp(count, 0, 1000);
    std::mt19937 rng(seed);
    // Plain modulo on mt19937 gives the same numbers with every standard library, which the
    // library's distributions do not promise.
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

    // Delivered is listed three times so that it comes up in about a third of the draws.
    static constexpr std::uint8_t kOutcomes[] = {
        channel::Delivered, channel::Delivered,   channel::Delivered,
        channel::Failed,    channel::OtherCentre, channel::Stopped,
        channel::TimedOut,  channel::InProgress,  channel::Delayed};

    // A fixed start and not the clock, so the same seed gives the same log, and a shorter log
    // equals the beginning of a longer one.
    QDateTime when(QDate(2024, 5, 17), QTime(18, 42, 7), Qt::UTC);
    std::vector<EventRecord> log;
    log.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        EventFields f;
        f.type = static_cast<std::uint8_t>(k < 11 ? k % 11 : pick(11)); // every type early on
        const TypeMeaning meaning = meaningOf(f.type);
        f.eventCode = meaning.code;
        f.qualifier = meaning.qualifier;
        f.zone = meaning.zone;
        f.group = f.type < 8 ? 0x00 : 0x01;
        // The module reports over one or two GPRS targets, the first SMS number and the
        // monitoring stations, so a log shows the mix of outcomes a real one does.
        const int reporting = 1 + pick(5);
        // The slots of G1, G2, S1, K1 and K2; the first `reporting` of them are used, so G1 has an
        // outcome in each reported event.
        const int reportSlots[] = {0, 1, 6, 10, 11};
        for (int i = 0; i < reporting; ++i)
            f.channels[reportSlots[i]] = kOutcomes[pick(static_cast<int>(std::size(kOutcomes)))];
        // Entries 3, 10, 17 and so on; the outcomes drawn above are overwritten.
        if (k % 7 == 3)
            f.channels.fill(channel::NotReported); // an event nobody is told about
        const QDate date = when.date();
        const QTime time = when.time();
        f.time = {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
        f.account = 0x1234;
        log.push_back(makeEventRecord(f));
        // Each further entry is older by 60 s up to 6 h 0 min 59 s, which keeps the log newest
        // first.
        when = when.addSecs(-(60 + pick(6 * 3600)));
    }
    return log;
}

std::vector<EventRecord> eventsAfter(const EventRecord& newest, int count) {
    const QDateTime last(QDate(2000 + newest[26], newest[27], newest[28]),
                         QTime(newest[29], newest[30], newest[31]), Qt::UTC);
    // A record without a valid date, such as one of all zeros, falls back to a time just after the
    // newest entry of generateEventLog().
    const QDateTime start =
        last.isValid() ? last : QDateTime(QDate(2024, 5, 17), QTime(19, 0), Qt::UTC);
    std::vector<EventRecord> events;
    // Counts down so that the newest comes first: a count of 3 gives events 30, 20 and 10 minutes
    // after the start. A count of 0 or less gives an empty list.
    for (int k = count; k >= 1; --k) {
        EventFields f;
        f.type = 10; // test reports, delivered to the first monitoring station
        const TypeMeaning meaning = meaningOf(f.type);
        f.eventCode = meaning.code;
        f.qualifier = meaning.qualifier;
        f.zone = meaning.zone;
        f.group = 0x01;
        f.channels[10] = channel::Delivered;
        const QDateTime when = start.addSecs(600LL * k);
        f.time = {when.date().year(), when.date().month(),  when.date().day(),
                  when.time().hour(), when.time().minute(), when.time().second()};
        events.push_back(makeEventRecord(f));
    }
    return events;
}

} // namespace zalvo::sim
