/*
 * Makes a throwaway Ed25519 key pair for a test and signs bytes with it, giving the raw 32-byte
 * public key and the raw 64-byte signature.
 */
#pragma once

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>

namespace zalvo::test {

// A publisher made up for one test run: its private key never leaves memory.
class TestPublisher {
public:
    TestPublisher() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    QByteArray publicKey() const {
        QByteArray raw(32, '\0');
        std::size_t size = 32;
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        return raw;
    }
    QByteArray sign(const QByteArray& file) const {
        QByteArray signature(64, '\0');
        std::size_t size = 64;
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        // No digest is named because Ed25519 signs the message itself; for the same reason the
        // next call takes the whole text at once.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(file.constData()),
                       static_cast<std::size_t>(file.size()));
        return signature;
    }

private:
    // The deleter is part of the type, so the key is freed with the object, which cannot be
    // copied.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace zalvo::test
