#pragma once

#include <QByteArray>
#include <QList>

namespace zalvo {

// A release file is accepted only with the publisher's detached Ed25519 signature: the raw
// 64 bytes that `openssl pkeyutl -sign -rawin` writes, served beside the file with ".sig"
// appended to its name. `publicKey` is the publisher's raw 32-byte key.
inline constexpr int kSignatureSize = 64;
inline constexpr int kPublicKeySize = 32;

bool verifyReleaseSignature(const QByteArray& file, const QByteArray& signature,
                            const QByteArray& publicKey);
// With any of `publicKeys`: while the publisher changes keys, the old and the new one are listed.
bool verifyReleaseSignature(const QByteArray& file, const QByteArray& signature,
                            const QList<QByteArray>& publicKeys);

} // namespace zalvo
