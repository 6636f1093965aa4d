#pragma once

#include "CommandBlock.h"

#include <QByteArray>

#include <memory>

namespace zalvo {

// AES-128 on exactly one 16-byte block, electronic codebook, no padding. Each block is
// transformed on its own: no IV, no chaining, nothing carried from one block to the next.
class LinkCipher {
public:
    enum class Direction { Encrypt, Decrypt };
    static constexpr int kKeySize = 16;

    LinkCipher(const QByteArray& key, Direction direction);
    ~LinkCipher();
    LinkCipher(const LinkCipher&) = delete;
    LinkCipher& operator=(const LinkCipher&) = delete;

    Block16 transform(const Block16& in) const;
    void transform(const std::uint8_t* in, std::uint8_t* out) const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace zalvo
