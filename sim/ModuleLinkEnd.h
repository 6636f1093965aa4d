#pragma once

#include <CommandBlock.h>
#include <LinkCipher.h>

#include <QByteArray>

#include <array>
#include <functional>

namespace zalvo::sim {

// The module's end of the encrypted link: finds LinkFrames in the host's byte stream with the
// same sliding window the program uses (garbage before or between frames costs nothing),
// keeps blocks that decrypt to '[' ... ']', and frames and encrypts the module's answers.
class ModuleLinkEnd {
public:
    using Output = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    using BlockHandler = std::function<void(const CommandBlock& block)>;

    ModuleLinkEnd(const QByteArray& linkKey, Output output, BlockHandler onBlock);

    void receive(const std::uint8_t* bytes, std::size_t count);
    void send(const CommandBlock& block);
    void setOutput(Output output) { output_ = std::move(output); }

    std::uint64_t framesAccepted() const { return accepted_; }
    std::uint64_t framesRejected() const { return rejected_; }

private:
    void receiveByte(std::uint8_t b);

    LinkCipher encrypt_;
    LinkCipher decrypt_;
    Output output_;
    BlockHandler onBlock_;
    std::array<std::uint8_t, 17> window_{};
    std::uint64_t accepted_ = 0;
    std::uint64_t rejected_ = 0;
};

} // namespace zalvo::sim
