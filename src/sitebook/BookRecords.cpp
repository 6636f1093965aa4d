/*
 * Converts between the book's values and their stored text, and derives the identifiers by which
 * modules, versions and users are recognised. One table per enum serves both directions, so a name
 * written is also a name read. The account, serial and hash functions give one fixed spelling for
 * the same input, which lets their results be compared as plain strings.
 */
#include "BookRecords.h"

#include <ParameterImage.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace zalvo {
namespace {

// The match is exact, including case; unknown text gives no value, not a default.
template <class E, std::size_t N>
std::optional<E> ofText(const QString& text,
                        const std::array<std::pair<E, const char*>, N>& table) {
    for (const auto& [value, name] : table) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

constexpr std::array<std::pair<VisitLink, const char*>, 3> kLinks{
    {{VisitLink::Usb, "usb"}, {VisitLink::Relay, "relay"}, {VisitLink::None, "none"}}};
constexpr std::array<std::pair<VisitOutcome, const char*>, 4> kOutcomes{
    {{VisitOutcome::Done, "done"},
     {VisitOutcome::Verified, "verified"},
     {VisitOutcome::Different, "different"},
     {VisitOutcome::Failed, "failed"}}};

QChar hexDigit(int nibble) {
    return QLatin1Char("0123456789ABCDEF"[nibble & 0x0F]);
}

} // namespace

QString visitLinkText(VisitLink link) {
    for (const auto& [value, name] : kLinks) {
        if (value == link)
            return QLatin1String(name);
    }
    return QStringLiteral("none");
}

std::optional<VisitLink> visitLinkOfText(const QString& text) {
    return ofText(text, kLinks);
}

QString visitOutcomeText(VisitOutcome outcome) {
    for (const auto& [value, name] : kOutcomes) {
        if (value == outcome)
            return QLatin1String(name);
    }
    // Reached only by a value outside the table, which is then not reported as a success.
    return QStringLiteral("failed");
}

std::optional<VisitOutcome> visitOutcomeOfText(const QString& text) {
    return ofText(text, kOutcomes);
}

QString ModuleFacts::relaySerial() const {
    if (relayAccount <= 0 || relayUnit <= 0)
        return {};
    // The unit is padded to three digits, so 123 and 707 give "123:2C3" and unit 5 gives "005".
    return QStringLiteral("%1:%2")
        .arg(relayAccount)
        .arg(relayUnit, 3, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<std::pair<int, int>> parseRelaySerial(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4}):([0-9A-Fa-f]{1,3})$"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int account = m.captured(1).toInt();
    const int unit = m.captured(2).toInt(nullptr, 16);
    // Zero means unknown in ModuleFacts, so "0:2C3" is refused although the pattern accepts it.
    if (account <= 0 || unit <= 0)
        return std::nullopt;
    return std::make_pair(account, unit);
}

QString contactIdAccountOfImage(const QByteArray& image) {
    ParameterImage parsed;
    parsed.loadBytes(image);
    const int offset = parsed.findRecord(QStringLiteral("CTID_ACCOUNT"));
    if (offset < 0)
        return {};
    QString account;
    // Each of the four bytes supplies one digit from its low half: 01 02 0A 0B gives "12AB".
    for (int i = 0; i < 4; ++i)
        account += hexDigit(parsed.at(offset + i));
    return account;
}

QString contactIdAccountOfRecord(const std::uint8_t* record) {
    QString account;
    // Here the digits are packed two to a byte, high half first: 12 AB gives "12AB". The caller's
    // record must reach at least byte 19.
    for (int i = 18; i <= 19; ++i) {
        account += hexDigit(record[i] >> 4);
        account += hexDigit(record[i]);
    }
    return account;
}

QString currentOsUser() {
#ifdef Q_OS_UNIX
    // The account the program runs as, not what the environment claims.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
#endif
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    return user;
}

QString imageSha256(const QByteArray& image) {
    // Bytes past the saved size are cut off first, so they don't change the hash.
    return QString::fromLatin1(
        QCryptographicHash::hash(image.left(ParameterImage::kSize), QCryptographicHash::Sha256)
            .toHex());
}

} // namespace zalvo
