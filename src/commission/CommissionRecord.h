#pragma once

#include "ReportingTest.h"
#include "SignalSurvey.h"

#include <ParameterDiff.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zalvo::commission {

// Everything a commissioning run found out, for the handover report and the site book.
struct CommissionRecord {
    QString site;
    QString customer;
    QString installer; // the user logged in to the computer
    QDateTime startedAt;
    QString identity; // the module's identity text

    bool configurationWritten = false; // false: read from the module as it was
    QString configurationName;         // the template (or the file the reading was kept in)
    QString configurationSha256;       // of the 2688 bytes written (or read), lower-case hex
    // The parameters the written configuration sets otherwise than the template, worded as the
    // difference window words them.
    std::vector<ParameterDifference> differences;

    std::vector<SurveyFigures> survey;
    int recommendedPosition = -1;

    std::optional<ReportingTest::Result> test;
    bool factoryPassword = false;
};

} // namespace zalvo::commission
