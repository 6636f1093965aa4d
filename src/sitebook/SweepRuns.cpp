/*
 * Rebuilds the newest maintenance sweep from the visits table without writing to it. One query
 * finds the newest sweep time, then a second reads the visits stored at exactly that time, one row
 * a visit. The counts of a run are worked out from those rows when asked for.
 */
#include "SweepRuns.h"

#include "SiteBook.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace zalvo {

int SweepRun::ok() const {
    return int(std::count_if(modules.begin(), modules.end(), [](const SweepRunModule& m) {
        return m.outcome == VisitOutcome::Done;
    }));
}

BookResult<std::optional<SweepRun>> lastSweepRun(SiteBook& book) {
    using Result = BookResult<std::optional<SweepRun>>;
    // Read only, with bound values, through the book's own connection.
    QSqlQuery newest(book.database());
    newest.prepare(QStringLiteral("SELECT MAX(at) FROM visits WHERE action = ?"));
    newest.addBindValue(visit_action::Sweep);
    if (!newest.exec())
        return Result::failure(newest.lastError().text());
    // MAX over no rows still returns one row holding NULL, so the null test is what detects a book
    // without sweeps.
    if (!newest.next() || newest.value(0).isNull())
        return std::optional<SweepRun>();
    const qint64 at = newest.value(0).toLongLong();

    QSqlQuery q(book.database());
    // The LEFT JOIN keeps modules that have no site; an inner join would drop them from the run.
    q.prepare(QStringLiteral(
        "SELECT v.module_id, COALESCE(s.name, ''), m.relay_serial, m.account, v.outcome, v.why "
        "FROM visits v JOIN modules m ON m.id = v.module_id LEFT JOIN sites s ON s.id = "
        "m.site_id WHERE v.action = ? AND v.at = ? ORDER BY COALESCE(s.name, ''), m.account, "
        "m.relay_serial"));
    q.addBindValue(visit_action::Sweep);
    q.addBindValue(at);
    if (!q.exec())
        return Result::failure(q.lastError().text());
    SweepRun run;
    run.started = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
    while (q.next()) {
        SweepRunModule m;
        m.moduleId = q.value(0).toLongLong();
        m.site = q.value(1).toString();
        m.relaySerial = q.value(2).toString();
        m.account = q.value(3).toString();
        // An unrecognised outcome text becomes Failed, so it can't be counted as ok.
        m.outcome = visitOutcomeOfText(q.value(4).toString()).value_or(VisitOutcome::Failed);
        // SkipEmptyParts turns an empty text into an empty list, not one blank exception.
        m.exceptions = q.value(5).toString().split(u'\n', Qt::SkipEmptyParts);
        run.modules.push_back(std::move(m));
    }
    return std::optional<SweepRun>(std::move(run));
}

} // namespace zalvo
