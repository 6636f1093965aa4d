/*
 * Turns two short texts into scripts for the simulated module: test outcomes per channel, and a
 * sequence of GSM levels. Both parsers return either the complete vector or a message for the
 * user, so one bad item rejects the whole text and a caller must look for the QString first. Empty
 * text gives an empty vector in both.
 */
#include "TestReportScript.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace zalvo::sim {

// G takes indices 0-5, S 6-9 and K 10-11: S4 gives 5 + 4 = 9 and K1 gives 9 + 1 = 10. The pattern
// lets 1-6 through for every letter, so S5 or K3 is turned away only by the checks on `n`.
int channelIndexOf(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^([GSK])([1-6])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(name.trimmed());
    if (!m.hasMatch())
        return -1;
    const QChar kind = m.captured(1).toUpper().at(0);
    const int n = m.captured(2).toInt();
    if (kind == u'G')
        return n - 1;
    if (kind == u'S')
        return n <= 4 ? 5 + n : -1;
    return n <= 2 ? 9 + n : -1;
}

namespace {

std::optional<std::uint8_t> outcomeByte(const QString& word) {
    static const struct {
        const char* word;
        std::uint8_t status;
    } outcomes[] = {
        {"delivered", channel::Delivered}, {"failed", channel::Failed},
        {"other", channel::OtherCentre},   {"stopped", channel::Stopped},
        {"expired", channel::TimedOut},    {"pending", channel::InProgress},
    };
    for (const auto& o : outcomes) {
        if (word.compare(QLatin1String(o.word), Qt::CaseInsensitive) == 0)
            return o.status;
    }
    return std::nullopt;
}

} // namespace

std::variant<std::vector<ChannelScript>, QString> parseTestOutcomes(const QString& text) {
    std::vector<ChannelScript> scripts;
    // Spaces around the parts are allowed. A sign is not, so a delay cannot be negative.
    static const QRegularExpression item(
        QStringLiteral("^\\s*(\\w+)\\s*=\\s*(\\w+)\\s*(?:@\\s*(\\d+(?:\\.\\d+)?))?\\s*$"));
    // Empty parts are skipped, so a trailing comma does no harm here, while parseGsmLevels refuses
    // one.
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const auto m = item.match(part);
        if (!m.hasMatch())
            return QStringLiteral("'%1' is not CHANNEL=OUTCOME@SECONDS").arg(part.trimmed());
        ChannelScript script;
        script.channel = channelIndexOf(m.captured(1));
        if (script.channel < 0)
            return QStringLiteral("'%1' is no channel (G1-G6, S1-S4, K1, K2)").arg(m.captured(1));
        const auto outcome = outcomeByte(m.captured(2));
        if (!outcome)
            return QStringLiteral("'%1' is no outcome (delivered, failed, other, stopped, "
                                  "expired, pending)")
                .arg(m.captured(2));
        script.outcome = *outcome;
        const double seconds = m.captured(3).isEmpty() ? 0.0 : m.captured(3).toDouble();
        if (seconds > 24 * 3600)
            return QStringLiteral("'%1': a delay of at most a day").arg(part.trimmed());
        // Rounds to the nearest millisecond: 5.5 s becomes 5500.5 and is cut to 5500. The limit of
        // a day is checked before this conversion.
        script.delay = static_cast<Millis>(seconds * 1000.0 + 0.5);
        // Compares indices, not names, so "k1" and "K1" count as the same channel.
        const bool twice = std::any_of(scripts.begin(), scripts.end(),
                                       [&](const auto& s) { return s.channel == script.channel; });
        if (twice)
            return QStringLiteral("channel %1 is named twice").arg(m.captured(1).toUpper());
        scripts.push_back(script);
    }
    return scripts;
}

std::variant<std::vector<int>, QString> parseGsmLevels(const QString& text) {
    const auto level = [](const QString& t, int& out) {
        bool ok = false;
        out = t.trimmed().toInt(&ok);
        return ok && out >= 0 && out <= 31;
    };
    std::vector<int> levels;
    if (text.trimmed().isEmpty())
        return levels;
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*$"));
    if (const auto m = range.match(text); m.hasMatch()) {
        int low = 0, high = 0;
        if (!level(m.captured(1), low) || !level(m.captured(2), high) || low > high)
            return QStringLiteral("a range of levels is LOW-HIGH within 0-31");
        for (int l = low; l <= high; ++l)
            levels.push_back(l);
        // The way down leaves out both ends, so that going round the list repeats neither: 8-11
        // gives 8, 9, 10, 11, 10, 9. A range such as 5-5 gives a single 5.
        for (int l = high - 1; l > low; --l)
            levels.push_back(l);
        return levels;
    }
    for (const QString& part : text.split(u',')) {
        int l = 0;
        if (!level(part, l))
            return QStringLiteral("'%1' is no GSM level (0-31)").arg(part.trimmed());
        levels.push_back(l);
    }
    return levels;
}

} // namespace zalvo::sim
