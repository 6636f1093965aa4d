/*
 * Reworks a finished or broken-off CommissionRecord into samples, a summary and a note for the
 * site book. The record is only read, and parts the run never reached are left out of the text.
 */
#include "CommissionBook.h"

#include "CommissionRun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace zalvo::commission {

std::vector<GsmSample> surveySamples(const CommissionRecord& record) {
    std::vector<GsmSample> samples;
    for (const SurveyFigures& f : record.survey) {
        // Without a valid start the times are the bare offsets, counted from the epoch.
        const qint64 start = f.startedAt.isValid() ? f.startedAt.toMSecsSinceEpoch() : 0;
        // Levels and offsets are paired by index; should their lengths differ, the surplus of the
        // longer is dropped.
        for (std::size_t i = 0; i < f.levels.size() && i < f.offsets.size(); ++i)
            samples.push_back({start + f.offsets[i], f.levels[i], GsmSample::Kind::Level});
    }
    return samples;
}

QString fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file to its end; a read error gives an empty text, never the hash of a part.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QString testSummary(const CommissionRecord& record) {
    return record.test ? CommissionRun::testLines(*record.test).join(QStringLiteral("; "))
                       : QString();
}

QString commissionNote(const CommissionRecord& record, const QString& report) {
    QStringList lines;
    if (!report.isEmpty()) {
        const QString sha = fileSha256(report);
        // Both texts go into one arg() call, so a "%2" within the path is not taken for a
        // placeholder.
        lines << QStringLiteral("commissioning report: %1 (SHA-256 %2)")
                     .arg(QFileInfo(report).absoluteFilePath(),
                          sha.isEmpty() ? QStringLiteral("not readable") : sha);
    }
    // The run sets the hash only after the configuration step succeeded, so an empty one means
    // there is nothing to tell.
    if (!record.configurationSha256.isEmpty())
        lines << QStringLiteral("configuration %1: %2, SHA-256 %3")
                     .arg(record.configurationWritten ? QStringLiteral("written")
                                                      : QStringLiteral("read"),
                          record.configurationName, record.configurationSha256);
    for (const SurveyFigures& f : record.survey)
        lines << QStringLiteral("survey ") + CommissionRun::surveyLine(f);
    if (record.test)
        lines << CommissionRun::testLines(*record.test);
    return lines.join(u'\n');
}

} // namespace zalvo::commission
