#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <Configuration.h>

namespace zalvo {

// The relay-server password as the settings file keeps it: a 32-byte block (marker, random
// pair, the 20 digits, random pair, marker) encrypted as two AES-128 ECB blocks under a key
// bound to this PC's first network adapter, written as 64 upper-case hex digits.
class ServerPasswordCodec {
public:
    struct Keys {
        QByteArray baseKey;     // 16 bytes, configuration PasswordBaseKey
        QByteArray leadMarker;  // 4 letters
        QByteArray trailMarker; // 4 letters
    };
    // `adapterAddress` is "xx-xx-xx-xx-xx-xx" or empty; `random254` draws 0..254.
    ServerPasswordCodec(Keys keys, QString adapterAddress, std::function<int()> random254 = {});

    // Keys and markers from the configuration ([Settings] PasswordBaseKey, PasswordLeadMarker,
    // PasswordTrailMarker).
    static ServerPasswordCodec fromConfiguration(const Configuration& config,
                                                 const QString& adapterAddress);

    // Empty unless the text holds exactly 20 hexadecimal digits.
    QString encode(const QString& text) const;
    // "XXXX-XXXX-XXXX-XXXX-XXXX", or empty when the text cannot be decoded on this PC.
    QString decode(const QString& text) const;

    QByteArray key() const;
    // Upper-cased, only 0-9 and A-F kept, in order.
    static QString hexDigitsOf(const QString& text);

private:
    Keys keys_;
    QString adapterAddress_;
    std::function<int()> random254_;
};

} // namespace zalvo
