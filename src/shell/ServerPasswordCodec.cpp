/*
 * Turns the typed server password into 64 hexadecimal digits and back. Encoding filters the text,
 * frames it with markers and random pairs and encrypts the result; decoding undoes this and uses
 * the markers to tell whether the key fitted. Both directions derive the same key from the base
 * key and the adapter address, and both answer unusable input with an empty string.
 */
#include "ServerPasswordCodec.h"

#include <LinkCipher.h>

#include <QRandomGenerator>

namespace zalvo {

ServerPasswordCodec::ServerPasswordCodec(Keys keys, QString adapterAddress,
                                         std::function<int()> random254)
    : keys_(std::move(keys)), adapterAddress_(std::move(adapterAddress)),
      random254_(std::move(random254)) {
    // bounded() excludes its limit, so the pairs run from "00" to "FE".
    if (!random254_)
        random254_ = [] { return static_cast<int>(QRandomGenerator::global()->bounded(255)); };
}

ServerPasswordCodec ServerPasswordCodec::fromConfiguration(const Configuration& config,
                                                           const QString& adapterAddress) {
    Keys keys;
    keys.baseKey = config.hexValue(QStringLiteral("Settings/PasswordBaseKey"), 16)
                       .value_or(QByteArray(16, '\0'));
    keys.leadMarker =
        config.value(QStringLiteral("Settings/PasswordLeadMarker")).value_or(QString()).toLatin1();
    keys.trailMarker =
        config.value(QStringLiteral("Settings/PasswordTrailMarker")).value_or(QString()).toLatin1();
    return ServerPasswordCodec(keys, adapterAddress);
}

QByteArray ServerPasswordCodec::key() const {
    QByteArray key = keys_.baseKey;
    const QByteArray address = adapterAddress_.toLatin1();
    // XORs the address characters, not the bytes they spell, into the base key. An address of 17
    // characters loses its last one, and an empty address leaves the base key as it is. The base
    // key must hold 16 bytes, since the loop writes by index.
    for (int i = 0; i < 16 && i < address.size(); ++i)
        key[i] = static_cast<char>(key[i] ^ address[i]);
    return key;
}

QString ServerPasswordCodec::hexDigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text.toUpper()) {
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
            digits += c;
    }
    return digits;
}

QString ServerPasswordCodec::encode(const QString& text) const {
    const QString digits = hexDigitsOf(text);
    if (digits.size() != 20)
        return {};
    const auto pair = [this] {
        return QStringLiteral("%1").arg(random254_(), 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    };
    // Drawn one after the other: the operands of + have no defined order of evaluation.
    const QByteArray firstPair = pair();
    const QByteArray secondPair = pair();
    // Each 16-byte half gets its own random pair: the first holds the lead marker, a pair and 10
    // digits, the second 10 digits, a pair and the trail marker. The halves are encrypted
    // separately, so a single pair would vary only one of them.
    const QByteArray plain =
        keys_.leadMarker + firstPair + digits.toLatin1() + secondPair + keys_.trailMarker;
    // 4 + 2 + 20 + 2 + 4 makes 32. Markers of another total length stop here, because the loop
    // below reads exactly two blocks.
    if (plain.size() != 32)
        return {};
    const LinkCipher cipher(key(), LinkCipher::Direction::Encrypt);
    QByteArray encrypted(32, '\0');
    for (int half = 0; half < 2; ++half) {
        cipher.transform(reinterpret_cast<const std::uint8_t*>(plain.constData()) + half * 16,
                         reinterpret_cast<std::uint8_t*>(encrypted.data()) + half * 16);
    }
    return QString::fromLatin1(encrypted.toHex().toUpper());
}

QString ServerPasswordCodec::decode(const QString& text) const {
    if (text.size() != 64)
        return {};
    // A non-hexadecimal pair makes the stored value unreadable: an empty field, no error box.
    // Only ASCII digits: a digit of another script would vanish from the hex conversion and
    // leave fewer than 32 bytes to decrypt.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!(u >= '0' && u <= '9') && !(u >= 'A' && u <= 'F') && !(u >= 'a' && u <= 'f'))
            return {};
    }
    const QByteArray encrypted = QByteArray::fromHex(text.toLatin1());
    const LinkCipher cipher(key(), LinkCipher::Direction::Decrypt);
    QByteArray plain(32, '\0');
    for (int half = 0; half < 2; ++half) {
        cipher.transform(reinterpret_cast<const std::uint8_t*>(encrypted.constData()) + half * 16,
                         reinterpret_cast<std::uint8_t*>(plain.data()) + half * 16);
    }
    if (!plain.contains(keys_.leadMarker) || !plain.contains(keys_.trailMarker))
        return {};
    // Skips the 4-letter marker and the 2-character pair. The hyphens added below are dropped
    // again by hexDigitsOf(), so the result can go straight back into encode().
    const QString digits = QString::fromLatin1(plain.mid(6, 20));
    QStringList groups;
    for (int i = 0; i < 20; i += 4)
        groups << digits.mid(i, 4);
    return groups.join(u'-');
}

} // namespace zalvo
