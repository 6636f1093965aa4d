/*
 * Reads one line from a descriptor, parses descriptor numbers, and separately overwrites option
 * values in argv. The functions share no state. Failure comes back as an empty optional, whereas
 * an empty line or an immediate end of input is a successful, empty result.
 */
#include "SecretArguments.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zalvo {

std::optional<QByteArray> readSecretLine(int fd, QString* problem, int maxBytes) {
    QByteArray line;
    char c = 0;
    for (;;) {
        // One byte per call leaves whatever follows the line end unread for the descriptor's next
        // reader.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (problem)
                *problem = QStringLiteral("descriptor %1 cannot be read: %2")
                               .arg(fd)
                               .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        if (n == 0 || c == '\n')
            break;
        // Tested before the append: with maxBytes 4, "abcd" and a line end pass, a fifth byte
        // fails. A CR counts too, as it is dropped only after the loop.
        if (line.size() >= maxBytes) {
            if (problem)
                *problem = QStringLiteral("descriptor %1 holds no line of at most %2 bytes")
                               .arg(fd)
                               .arg(maxBytes);
            return std::nullopt;
        }
        line.append(c);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<int> descriptorNumber(const QString& text) {
    bool ok = false;
    const int fd = text.toInt(&ok);
    if (!ok || fd < 0)
        return std::nullopt;
    return fd;
}

void hideOptionValues(int argc, char** argv, const QStringList& names) {
    const auto blank = [](char* text) {
        if (*text == '\0')
            return;
        const std::size_t length = std::strlen(text);
        // Clears the whole old length, so "1234" leaves no digits behind the star.
        std::memset(text, 0, length);
        text[0] = '*';
    };
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        for (const QString& name : names) {
            const QByteArray option = "--" + name.toLatin1();
            if (option == argv[i] && i + 1 < argc) {
                // Stepping past the value keeps one that looks like an option from being matched
                // itself.
                blank(argv[++i]);
                break;
            }
            const QByteArray withValue = option + '=';
            if (std::strncmp(argv[i], withValue.constData(), std::size_t(withValue.size())) == 0) {
                blank(argv[i] + withValue.size());
                break;
            }
        }
    }
}

} // namespace zalvo
