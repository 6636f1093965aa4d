#include "LinkCipher.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace zalvo {

struct LinkCipher::Context {
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

LinkCipher::LinkCipher(const QByteArray& key, Direction direction)
    : context_(std::make_unique<Context>()) {
    if (key.size() != kKeySize)
        throw std::invalid_argument("link key must be 16 bytes");
    context_->ctx = EVP_CIPHER_CTX_new();
    const int enc = direction == Direction::Encrypt ? 1 : 0;
    // The key schedule is computed once; ECB without padding keeps no state between blocks,
    // so this equals keying the cipher afresh for every block.
    if (!context_->ctx ||
        EVP_CipherInit_ex(context_->ctx, EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()), nullptr,
                          enc) != 1 ||
        EVP_CIPHER_CTX_set_padding(context_->ctx, 0) != 1)
        throw std::runtime_error("AES-128 is not available");
}

LinkCipher::~LinkCipher() = default;

void LinkCipher::transform(const std::uint8_t* in, std::uint8_t* out) const {
    int outLength = 0;
    EVP_CipherUpdate(context_->ctx, out, &outLength, in, 16);
}

Block16 LinkCipher::transform(const Block16& in) const {
    Block16 out{};
    transform(in.data(), out.data());
    return out;
}

} // namespace zalvo
