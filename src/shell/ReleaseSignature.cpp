/*
 * Checks a detached Ed25519 signature over a file held in memory, using OpenSSL. The single-key
 * function does the work; the list version tries the keys in turn and stops at the first match, so
 * an empty list accepts nothing.
 */
#include "ReleaseSignature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace zalvo {

bool verifyReleaseSignature(const QByteArray& file, const QByteArray& signature,
                            const QByteArray& publicKey) {
    // The calls below pass the fixed sizes, not the arrays' own, so a shorter array would be read
    // past its end.
    if (signature.size() != kSignatureSize || publicKey.size() != kPublicKeySize || file.isEmpty())
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    kPublicKeySize),
        &EVP_PKEY_free);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Ed25519 hashes internally: no digest is named.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match. OpenSSL can also return a negative value for an error, which a plain
    // truth test would take for success.
    return EVP_DigestVerify(
               context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               kSignatureSize, reinterpret_cast<const unsigned char*>(file.constData()),
               static_cast<std::size_t>(file.size())) == 1;
}

bool verifyReleaseSignature(const QByteArray& file, const QByteArray& signature,
                            const QList<QByteArray>& publicKeys) {
    return std::any_of(publicKeys.begin(), publicKeys.end(), [&](const QByteArray& key) {
        return verifyReleaseSignature(file, signature, key);
    });
}

} // namespace zalvo
