#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace zalvo::sim {

// A pseudo-terminal whose slave side is the "serial port" a host program opens. The master
// side belongs to the emulator. We hold a slave descriptor of our own for the whole run, so
// the master never reports EIO or hang-up between two hosts and a new host can come at any
// time; what a departed host left unread is thrown away before it piles up.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair in raw mode, master non-blocking. False with `error` set on failure.
    bool open(QString* error);
    void close();

    int masterFd() const { return master_; }
    const QString& slavePath() const { return slavePath_; }

    // What the host wrote; 0 when nothing is waiting, -1 on error.
    long read(std::uint8_t* buffer, std::size_t size);
    // Writes towards the host. Bytes the host does not take (nobody reading, buffer full)
    // are dropped, as a serial line with nobody listening loses them.
    void write(const std::uint8_t* bytes, std::size_t count);

    // Bytes waiting unread on the host side above which nobody is taken to be reading.
    static constexpr int kStaleLimit = 512;

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

} // namespace zalvo::sim
