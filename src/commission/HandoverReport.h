#pragma once

#include "CommissionRecord.h"
#include "ReportWords.h"

#include <QString>

#include <optional>

namespace zalvo::commission {

// The report the installer and the customer sign at the handover: one HTML document that is
// saved as it is or printed into a PDF (with a font that holds every letter of the four
// languages, embedded). Needs a QGuiApplication for the PDF.
class HandoverReport {
public:
    HandoverReport(const CommissionRecord& record, UiLanguage language);

    QString html() const;
    // Written whole or not at all; the reason on failure.
    std::optional<QString> saveHtml(const QString& path) const;
    std::optional<QString> savePdf(const QString& path) const;
    // By the file name's ending: .pdf or .html/.htm.
    std::optional<QString> save(const QString& path) const;

    // The family the report is set in.
    static QString fontFamily();

private:
    QString w(Word word) const { return commission::word(word, language_); }

    const CommissionRecord& record_;
    UiLanguage language_;
};

} // namespace zalvo::commission
