#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zalvo {

// The Central European Windows code page of the language files and the module's texts.
// Built in, because the Qt build may lack a converter for it.
class Windows1250 {
public:
    static QString decode(const QByteArray& bytes);
    // Characters outside the code page become `replacement`.
    static QByteArray encode(const QString& text, char replacement = '?');
    static std::optional<unsigned char> encodeChar(QChar c);
    static bool canEncode(const QString& text);
};

} // namespace zalvo
