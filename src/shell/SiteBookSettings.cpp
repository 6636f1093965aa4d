/*
 * Loads the site book choice from the user's settings, with the configuration as fallback, and
 * saves only the recording flag.
 */
#include "SiteBookSettings.h"

#include <Configuration.h>

namespace zalvo {
namespace {
const QString kSection = QStringLiteral("SiteBook");
const QString kDatabase = QStringLiteral("Database");
const QString kDoNotRecord = QStringLiteral("DoNotRecord");
} // namespace

SiteBookSettings SiteBookSettings::read(const IniFile& settings,
                                        const Configuration& configuration) {
    SiteBookSettings s;
    // The configuration counts only when value() returns nothing. If it returns blanks, they win
    // and trim to empty, which selects the user's own book.
    s.database = settings.value(kSection, kDatabase)
                     .value_or(configuration.value(kSection + u'/' + kDatabase).value_or(QString()))
                     .trimmed();
    s.doNotRecord =
        settings.value(kSection, kDoNotRecord, QStringLiteral("False")) == QStringLiteral("True");
    return s;
}

void SiteBookSettings::writeTo(IniFile& settings) const {
    settings.setValue(kSection, kDoNotRecord,
                      doNotRecord ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace zalvo
