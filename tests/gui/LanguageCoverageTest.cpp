/*
 * Checks the shipped language files against the windows in both directions. The first test
 * collects the keys of the lettered texts in the windows and looks for them in each file; the
 * second takes the keys of each file and checks that their values suit the widgets they address.
 * Neither test switches the language, so the widgets are read with the texts they were built with.
 * Problems are gathered in a list and reported together for each language.
 */
#include "GuiTestSupport.h"

using namespace zalvo;
using namespace zalvo::test;

namespace {

// Accented letters count as well. Texts such as "--", "." or "17" have no letter and so need no
// translation; an empty text gives false.
bool hasLetter(const QString& text) {
    for (const QChar c : text) {
        if (c.isLetter())
            return true;
    }
    return false;
}

// Every text a user reads in a translated window must be in each shipped language; otherwise
// that text stays Hungarian after a switch.
TEST(LanguageCoverageTest, EveryVisibleTextIsTranslatedInEachLanguage) {
    // Declared before the harness so that the folder is removed only after the windows using it
    // are gone.
    QTemporaryDir dir;
    ProgramHarness harness(dir.path());
    TMainForm& main = harness.create();

    // section -> keys the windows need
    QMap<QString, QStringList> required;
    for (const TranslatedWindow& t : translatedWindows(main, harness.windows)) {
        for (const auto& [component, widget] : addressableWidgets(t.window)) {
            // The catalogue window is never shown: only its labels' texts are read.
            if (t.window == harness.windows.texts.get() && component.isEmpty())
                continue;
            for (const QString& property : t.properties) {
                const auto value = FormLocalizer::read(widget, property);
                if (value && hasLetter(textOf(*value)))
                    required[t.section] << keyOf(component, property);
            }
        }
    }
    // Guards against an empty pass: if the collecting loop found nothing, no key could be missing
    // below and the test would succeed without checking anything.
    ASSERT_GE(required.value("TextContainer").size(), kCatalogueSize);
    ASSERT_TRUE(required.value("MainForm").contains("tsKapcsolat.Caption"));

    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        const QByteArray bytes = resourceBytes(kLanguageResources[language]);
        // Without this stop, an unreadable file would show up as a long list of missing keys.
        ASSERT_FALSE(bytes.isEmpty()) << kLanguageResources[language];
        const LanguageFile file = LanguageFile::parse(bytes);
        QStringList missing;
        for (auto it = required.cbegin(); it != required.cend(); ++it) {
            const QStringList present = file.keys(it.key());
            for (const QString& key : it.value()) {
                // Only the presence of the key is checked here; an empty translation is left to
                // the next test.
                if (!present.contains(key))
                    missing << it.key() + u'/' + key;
            }
        }
        EXPECT_TRUE(missing.isEmpty())
            << missing.size() << " keys missing in the " << kLanguageNames[language] << " file:\n  "
            << missing.join("\n  ").toStdString();
    }
}

// Translations must not be empty where the window shows a text, and list values must have as
// many items as the widget.
TEST(LanguageCoverageTest, TranslationsFitTheirWidgets) {
    QTemporaryDir dir;
    ProgramHarness harness(dir.path());
    TMainForm& main = harness.create();
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        const LanguageFile file = builtInLanguage(language);
        QStringList problems;
        for (const TranslatedWindow& t : translatedWindows(main, harness.windows)) {
            for (const QString& key : file.keys(t.section)) {
                // Splits at the first dot because a property may contain one itself:
                // "list.Columns.Header" gives "list" and "Columns.Header". A key without a dot
                // belongs to the window.
                const qsizetype dot = key.indexOf(u'.');
                const QString component = dot < 0 ? QString() : key.left(dot);
                const QString property = dot < 0 ? key : key.mid(dot + 1);
                QWidget* widget = FormLocalizer::resolve(t.window, component);
                if (!widget || !t.properties.contains(property))
                    continue; // ignored by the localizer, harmless
                const auto before = FormLocalizer::read(widget, property);
                if (!before)
                    continue;
                // Can be dereferenced unchecked because the key was just listed by the same file
                // for the same section.
                const QString value = *file.value(t.section, key);
                if (before->typeId() == QMetaType::QStringList) {
                    const qsizetype expected = before->toStringList().size();
                    const qsizetype got = LanguageFile::splitList(value).size();
                    if (got != expected) {
                        // The first arg() call fills %1 and %2 together, the next two fill %3 and
                        // %4. A file with two items for a list of three reports "2 items, the
                        // widget has 3".
                        problems << QStringLiteral("%1/%2: %3 items, the widget has %4")
                                        .arg(t.section, key)
                                        .arg(got)
                                        .arg(expected);
                    }
                } else if (hasLetter(textOf(*before)) && value.trimmed().isEmpty()) {
                    // An empty translation is accepted where the widget shows no letters, for
                    // instance an empty hint. Spaces alone count as empty.
                    problems << t.section + u'/' + key + QStringLiteral(": empty");
                }
            }
        }
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    }
}

} // namespace
