/*
 * Models a serial wire as one queue of timed bytes per direction. put() gives each byte a due time
 * and applies the noise, arm() sets the timer for the front of the queue, and the timer callbacks
 * take out what is due. Bytes for the module go straight to its receiver, while bytes for the host
 * first pass through chip_, which empties by full packets or by the latency timer. Both directions
 * draw from one random generator, so the noise depends on the seed and on the order of all sends.
 */
#include "EmulatedLine.h"

#include <algorithm>

namespace zalvo::sim {
namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr int kBitsPerByte = 10; // start bit, 8 data bits, stop bit
} // namespace

EmulatedLine::EmulatedLine(Scheduler& scheduler, LineOptions options)
    : scheduler_(scheduler), options_(options), rng_(options.seed) {
    toModule_.timer = scheduler_.createTimer(
        0, [this] { arrivedAtModule(); }, true);
    toHost_.timer = scheduler_.createTimer(
        0, [this] { arrivedAtChip(); }, true);
    latencyTimer_ = scheduler_.createTimer(
        options_.latencyMs, [this] { flushChip(); }, true);
}

EmulatedLine::~EmulatedLine() = default;

void EmulatedLine::setOptions(const LineOptions& options) {
    // Reseeding only on a changed seed lets other options change without restarting the noise
    // sequence.
    const bool reseed = options.seed != options_.seed;
    options_ = options;
    if (reseed)
        rng_.seed(options.seed);
}

std::int64_t EmulatedLine::nowNs() const {
    return scheduler_.now() * kNsPerMs;
}

std::int64_t EmulatedLine::byteNs() const {
    if (!options_.pacing || options_.baud == 0)
        return 0;
    // At 19200 baud a byte takes 520833 ns, which is why due times are kept in nanoseconds and not
    // in the scheduler's milliseconds.
    return std::int64_t{kBitsPerByte} * 1'000'000'000 / options_.baud;
}

double EmulatedLine::wireTimeMs() const {
    const auto bytes = static_cast<double>(toModule_.bytes + toHost_.bytes);
    return options_.baud == 0 ? 0.0 : bytes * kBitsPerByte * 1000.0 / options_.baud;
}

void EmulatedLine::sendFromHost(const std::uint8_t* bytes, std::size_t count) {
    put(toModule_, bytes, count, 0);
}

void EmulatedLine::sendFromModule(const std::uint8_t* bytes, std::size_t count) {
    // A silent module's bytes are neither queued nor counted; those already on the wire still
    // arrive.
    if (options_.silent)
        return;
    put(toHost_, bytes, count, options_.responseDelayMs);
}

void EmulatedLine::put(Direction& d, const std::uint8_t* bytes, std::size_t count, Millis delayMs) {
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The delay counts from now and is not added to the queue: with a 50 ms delay and a wire busy
    // for another 80 ms, the first byte starts after 80 ms.
    std::int64_t at = std::max(nowNs() + std::max<Millis>(delayMs, 0) * kNsPerMs, d.busyUntilNs);
    const std::int64_t step = byteNs();
    for (std::size_t i = 0; i < count; ++i) {
        InFlight f{0, bytes[i], false};
        if (options_.dropRate > 0 && chance(rng_) < options_.dropRate)
            f.dropped = true;
        else if (options_.bitErrorRate > 0 && chance(rng_) < options_.bitErrorRate)
            f.byte ^= static_cast<std::uint8_t>(1u << (rng_() % 8));
        // Time advances for a dropped byte too, so a loss leaves a gap and does not pull later
        // bytes forward.
        at += step;
        f.dueNs = at;
        d.wire.push_back(f);
        ++d.bytes;
    }
    d.busyUntilNs = at;
    arm(d);
}

void EmulatedLine::arm(Direction& d) {
    // A running timer already waits for the front byte, and new bytes join behind it with due
    // times no earlier.
    if (d.wire.empty() || d.timer->isActive())
        return;
    const std::int64_t left = d.wire.front().dueNs - nowNs();
    // Rounded up, so 520833 ns becomes 1 ms. Rounding down would fire before the byte is due and
    // find nothing to take.
    const Millis ms = left <= 0 ? 0 : (left + kNsPerMs - 1) / kNsPerMs;
    d.timer->setInterval(ms);
    d.timer->start();
}

std::vector<std::uint8_t> EmulatedLine::takeDue(Direction& d) {
    std::vector<std::uint8_t> out;
    const std::int64_t now = nowNs();
    while (!d.wire.empty() && d.wire.front().dueNs <= now) {
        if (!d.wire.front().dropped)
            out.push_back(d.wire.front().byte);
        d.wire.pop_front();
    }
    return out;
}

void EmulatedLine::arrivedAtModule() {
    const std::vector<std::uint8_t> bytes = takeDue(toModule_);
    arm(toModule_);
    if (!bytes.empty() && toModule_.receiver)
        toModule_.receiver(bytes.data(), bytes.size());
}

void EmulatedLine::arrivedAtChip() {
    const std::vector<std::uint8_t> bytes = takeDue(toHost_);
    arm(toHost_);
    if (bytes.empty())
        return;
    // With no latency, bytes still held from an earlier setting leave first, together with the new
    // ones.
    if (options_.latencyMs <= 0) {
        chip_.insert(chip_.end(), bytes.begin(), bytes.end());
        flushChip();
        return;
    }
    const bool wasEmpty = chip_.empty();
    chip_.insert(chip_.end(), bytes.begin(), bytes.end());
    // At least 1, because a packet size of 0 would keep the loop below from ending.
    const auto packet = static_cast<std::size_t>(std::max(options_.chipBufferSize, 1));
    bool sentPacket = false;
    while (chip_.size() >= packet) {
        const std::vector<std::uint8_t> full(chip_.begin(), chip_.begin() + packet);
        chip_.erase(chip_.begin(), chip_.begin() + packet);
        sentPacket = true;
        if (toHost_.receiver)
            toHost_.receiver(full.data(), full.size());
    }
    if (chip_.empty()) {
        latencyTimer_->stop();
    } else if (wasEmpty || sentPacket || !latencyTimer_->isActive()) {
        // The latency timer runs from the first byte that is waiting.
        latencyTimer_->setInterval(options_.latencyMs);
        latencyTimer_->start();
    }
}

void EmulatedLine::flushChip() {
    latencyTimer_->stop();
    if (chip_.empty())
        return;
    // The buffer is emptied before the receiver runs, so whatever the receiver does to the line
    // cannot deliver these bytes twice.
    const std::vector<std::uint8_t> bytes = std::move(chip_);
    chip_.clear();
    if (toHost_.receiver)
        toHost_.receiver(bytes.data(), bytes.size());
}

void EmulatedLine::clear() {
    for (Direction* d : {&toModule_, &toHost_}) {
        d->wire.clear();
        d->timer->stop();
        // Without this reset the next send would queue behind bytes that no longer exist. The byte
        // counters are kept.
        d->busyUntilNs = 0;
    }
    chip_.clear();
    latencyTimer_->stop();
}

} // namespace zalvo::sim
