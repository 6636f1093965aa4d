/*
 * Turns the differences between two parameter images into terminal text. diffImages supplies the
 * list, differenceReport lays it out, and both the dry-run listing and the image comparison reuse
 * that layout. For a language code, inEditorLanguage rewords the list first and the result goes
 * through the same layout. No state is kept between calls.
 */
#include "DiffReport.h"

#include "CtlCommands.h"

#include <ContactIdMeanings.h>
#include <EditorWording.h>
#include <LanguageFile.h>

#include <QFile>
#include <QStringList>

namespace zalvo {

QString differenceReport(const std::vector<ParameterDifference>& differences, const QString& nameA,
                         const QString& nameB) {
    // dryRunListing cuts off exactly these two lines with mid(2), so another heading line here
    // needs a change there.
    QStringList lines{QStringLiteral("A: %1").arg(nameA), QStringLiteral("B: %1").arg(nameB)};
    for (const ParameterDifference& d : differences) {
        // Padding never shortens a name. ZONE_DELAY_IN has 13 characters, so it gets three spaces
        // plus one before its element; a name over 16 characters pushes the rest right.
        const QString start = d.element.isEmpty() ? (d.parameter + u':').leftJustified(17) + u' '
                                                  : d.parameter.leftJustified(16) + u' ' +
                                                        d.element + QStringLiteral(": ");
        // Both values go into one arg call, so a "%2" inside valueA stays text and is not replaced
        // by valueB.
        QString line = start + QStringLiteral("A %1 | B %2").arg(d.valueA, d.valueB);
        if (!d.meaning.isEmpty())
            line += QStringLiteral(" (%1)").arg(d.meaning);
        // Escaping comes after the line is put together, so it covers name, element, values and
        // meaning alike.
        lines << escapeControls(line, Lines::Escaped);
    }
    // Callers here handle an empty list earlier; by itself it would give "0 parameters differ".
    lines << (differences.size() == 1
                  ? QStringLiteral("1 parameter differs")
                  : QStringLiteral("%1 parameters differ").arg(differences.size()));
    return lines.join(u'\n');
}

QString dryRunListing(const QString& module, const ParameterImage& templateImage,
                      const ParameterImage& moduleImage) {
    const auto differences = diffImages(templateImage, moduleImage);
    QStringList lines{escapeControls(module, Lines::Escaped) + u':'};
    if (differences.empty()) {
        lines << QStringLiteral("  nothing differs from the template");
        return lines.join(u'\n');
    }
    // The report's own first two lines name the sides; here they are the template and the
    // module, said once in the heading.
    const QStringList report = differenceReport(differences, {}, {}).split(u'\n').mid(2);
    for (const QString& line : report)
        lines << QStringLiteral("  ") + line;
    return lines.join(u'\n');
}

// The result keeps the order and length of the input. nullopt also means that a design or language
// file could not be loaded.
std::optional<std::vector<ParameterDifference>>
inEditorLanguage(const std::vector<ParameterDifference>& differences, const QString& code) {
    const auto language = uiLanguageOfCode(code);
    if (!language)
        return std::nullopt;
    // The editor's Hungarian words are those of its design; the other languages are the
    // program's own language files, built into this program as into the configurator.
    QFile design(QStringLiteral(":/words/TMainForm.ui"));
    QFile armingDesign(QStringLiteral(":/words/TFormOnOffMode.ui"));
    if (!design.open(QIODevice::ReadOnly) || !armingDesign.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<LanguageFile> file;
    if (*language != UiLanguage::Hungarian) {
        // The code is put in upper case for the name: "sk" loads GPRS_Zalvo_SK.lng.
        file = LanguageFile::load(QStringLiteral(":/lang/GPRS_Zalvo_%1.lng").arg(code.toUpper()));
        if (!file)
            return std::nullopt;
        if (*language == UiLanguage::Romanian)
            file->useCommaBelowLetters();
    }
    // Null stands for Hungarian, where no language file is loaded. The pointer refers into file,
    // which therefore has to outlive its uses below.
    const LanguageFile* words = file ? &*file : nullptr;
    DesignCaptions captions(design.readAll(), words);
    captions.addWindow(armingDesign.readAll(), QStringLiteral("FormOnOffMode"), words);
    const CatalogueTexts texts(words);
    std::vector<ParameterDifference> out;
    out.reserve(differences.size());
    for (const ParameterDifference& d : differences) {
        ParameterDifference worded = inEditorWords(d, captions, texts);
        // The record's own name stays at hand, for a call to the support line and for scripts.
        if (worded.parameter != d.parameter)
            worded.meaning = d.parameter;
        out.push_back(std::move(worded));
    }
    return out;
}

// Equality is decided before the wording is looked at, so equal images give kExitOk whatever
// language code was set.
int printImageDifferences(const CtlContext& c, const ParameterImage& a, const ParameterImage& b,
                          const QString& nameA, const QString& nameB) {
    const auto differences = diffImages(a, b);
    if (differences.empty()) {
        ctlPrint(QStringLiteral("%1 and %2 are equal").arg(nameA, nameB));
        return kExitOk;
    }
    if (c.wording.isEmpty()) {
        ctlPrint(differenceReport(differences, nameA, nameB));
        return kExitDifferent;
    }
    const auto worded = inEditorLanguage(differences, c.wording);
    if (!worded)
        return ctlFail(
            QStringLiteral("the editor's words in '%1' are not built in").arg(c.wording));
    ctlPrint(differenceReport(*worded, nameA, nameB));
    return kExitDifferent;
}

} // namespace zalvo
