/*
 * Names the texts of the handover report and declares the lookups that turn a name or a channel
 * outcome into a text in a given language.
 */
#pragma once

#include <ContactIdMeanings.h>

#include "ChannelOutcome.h"

#include <QString>

namespace zalvo::commission {

// The handover report's words in the program's four languages.
enum class Word {
    Title,
    Site,
    Customer,
    Date,
    Installer,
    Module,
    Configuration,
    ConfigurationWritten,
    ConfigurationAsRead,
    Sha256,
    Differences,
    NoDifferences,
    Parameter,
    Element,
    Template,
    Written,
    Survey,
    Position,
    Statuses,
    Minimum,
    Mean,
    Maximum,
    // The text has a %1 for the signal level.
    TimeBelow,
    Missed,
    Recommended,
    NoStatuses,
    ReportingTest,
    Channel,
    Outcome,
    Time,
    TestNotFound,
    Passed,
    NotPassed,
    FactoryPassword,
    SignatureCustomer,
    // Must stay last, as the table's size check counts up to it.
    SignatureInstaller,
};

QString word(Word w, UiLanguage language);
QString outcomeText(ChannelOutcome outcome, UiLanguage language);

} // namespace zalvo::commission
