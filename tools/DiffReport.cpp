#include "DiffReport.h"

#include "CtlCommands.h"

#include <QStringList>

namespace zalvo {

QString differenceReport(const std::vector<ParameterDifference>& differences, const QString& nameA,
                         const QString& nameB) {
    QStringList lines{QStringLiteral("A: %1").arg(nameA), QStringLiteral("B: %1").arg(nameB)};
    for (const ParameterDifference& d : differences) {
        const QString start = d.element.isEmpty() ? (d.parameter + u':').leftJustified(17) + u' '
                                                  : d.parameter.leftJustified(16) + u' ' +
                                                        d.element + QStringLiteral(": ");
        QString line = start + QStringLiteral("A %1 | B %2").arg(d.valueA, d.valueB);
        if (!d.meaning.isEmpty())
            line += QStringLiteral(" (%1)").arg(d.meaning);
        lines << escapeControls(line, Lines::Escaped);
    }
    lines << (differences.size() == 1
                  ? QStringLiteral("1 parameter differs")
                  : QStringLiteral("%1 parameters differ").arg(differences.size()));
    return lines.join(u'\n');
}

} // namespace zalvo
