#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace zalvo {

// Where a step that must not stop the ones after it tells what went wrong: the communication
// log, which the user saves and sends to support.
using FaultLog = std::function<void(const QString& step, const QString& fault)>;

namespace guarded_step {
inline void tell(const FaultLog& log, const char* step, const QString& fault) noexcept {
    if (!log)
        return;
    try {
        log(QString::fromLatin1(step), fault);
    } catch (const std::exception&) {
        // The log itself failed (out of memory, a window already gone): there is nowhere left
        // to tell, and the steps after this one must still run.
    }
}
} // namespace guarded_step

// Runs one step of a sequence that goes on whatever happens to it (a close, a switch of link, a
// timer's tick). The faults a step can raise are exceptions of the standard library (a cipher
// that cannot start, memory running out); each is told to `log` with the step's name, and so is
// anything else thrown. False when the step failed.
template <class Step> bool runGuarded(const FaultLog& log, const char* step, Step&& run) noexcept {
    try {
        run();
        return true;
    } catch (const std::exception& e) {
        guarded_step::tell(log, step, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        guarded_step::tell(log, step, QStringLiteral("unknown fault"));
    }
    return false;
}

} // namespace zalvo
