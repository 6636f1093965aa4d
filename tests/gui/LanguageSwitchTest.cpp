/*
 * Switches the language of a shown main window without a module and checks that window texts,
 * catalogue messages and Qt's dialogs follow. The fixture creates and shows the window, then lists
 * the translated windows; everything() takes a snapshot for comparing before and after a switch,
 * and expectApplied() compares the widgets with a language file. Languages 0 to 2 are the shipped
 * files, and -1 is the Hungarian the program starts with, which has to be restored when the user
 * returns to it. The file dialog test also uses the harness's scheduler, whose timer looks at the
 * dialog and closes it.
 */
#include "GuiTestSupport.h"

#include <DialogTranslations.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>

using namespace zalvo;
using namespace zalvo::test;

namespace {

class LanguageSwitchTest : public ::testing::Test {
protected:
    // The folder comes first so that it outlives the harness, and main and windows only point at
    // objects the harness owns.
    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};
    TMainForm* main = nullptr;
    std::vector<TranslatedWindow> windows;

    void SetUp() override {
        main = &harness.create();
        main->show(); // the first show unpacks the languages and selects the stored one
        // Taken after create() because the list holds raw pointers to the windows that exist at
        // this moment.
        windows = translatedWindows(*main, harness.windows);
    }

    // The snapshots can share one map because their keys start with the section, so a "Caption" of
    // one window does not replace that of another.
    QMap<QString, QVariant> everything() const {
        QMap<QString, QVariant> all;
        for (const TranslatedWindow& t : windows)
            all.insert(snapshot(t));
        return all;
    }

    // Every key of the file that the localizer can apply shows exactly the file's text.
    void expectApplied(const LanguageFile& file) const {
        // Counts the keys really compared. Keys without a matching widget or property are skipped,
        // so without the count a file that matched nothing would pass.
        int applied = 0;
        for (const TranslatedWindow& t : windows) {
            for (const QString& key : file.keys(t.section)) {
                const qsizetype dot = key.indexOf(u'.');
                const QString component = dot < 0 ? QString() : key.left(dot);
                const QString property = dot < 0 ? key : key.mid(dot + 1);
                QWidget* widget = FormLocalizer::resolve(t.window, component);
                if (!widget || !t.properties.contains(property))
                    continue;
                const auto shown = FormLocalizer::read(widget, property);
                if (!shown)
                    continue;
                const QString value = *file.value(t.section, key);
                if (shown->typeId() == QMetaType::QStringList) {
                    const QStringList items = LanguageFile::splitList(value);
                    // Compares only as many items as the file gives: with two in the file and
                    // three in the widget, the first two must match and the third is free. If the
                    // file has more than the widget, the shortened list differs and the check
                    // fails.
                    EXPECT_EQ(shown->toStringList().mid(0, items.size()), items)
                        << t.section.toStdString() << "/" << key.toStdString();
                } else {
                    EXPECT_EQ(shown->toString(), value)
                        << t.section.toStdString() << "/" << key.toStdString();
                }
                ++applied;
            }
        }
        EXPECT_GE(applied, kCatalogueSize) << "the catalogue alone has that many texts";
    }

    // Goes through the localizer's "Caption" for the page, so it reads the same property a
    // translation sets. A page without one gives an empty string.
    QString tabText(QWidget* page) const {
        return FormLocalizer::read(page, QStringLiteral("Caption")).value_or(QVariant()).toString();
    }
};

// The folder is new and temporary, so no earlier choice of language can influence the start. The
// fixed texts also pin the Hungarian originals that the other tests only compare with themselves.
TEST_F(LanguageSwitchTest, StartsInHungarian) {
    EXPECT_EQ(harness.main->languages().activeLanguage(), -1);
    EXPECT_EQ(tabText(main->ui().tsKapcsolat), "Kapcsolat");
    EXPECT_EQ(main->text("lbTXT_NO_CONNECTION"), "Nincs kapcsolat!");
    EXPECT_EQ(main->windowTitle(), "GPRS Zalvo3 v1.15");
}

TEST_F(LanguageSwitchTest, EnglishAndBackRestoresEveryHungarianText) {
    const QMap<QString, QVariant> hungarian = everything();
    ASSERT_GT(hungarian.size(), kCatalogueSize);

    main->spbLangClick(0);
    EXPECT_EQ(main->languages().activeLanguage(), 0);
    EXPECT_EQ(tabText(main->ui().tsKapcsolat), "Connection");
    EXPECT_EQ(main->text("lbTXT_NO_CONNECTION"), "No connection!");
    expectApplied(builtInLanguage(0));
    // Shows that the switch changed something; otherwise the comparison after going back would
    // hold even if neither switch did anything.
    EXPECT_NE(everything(), hungarian);

    main->spbLangClick(-1);
    EXPECT_EQ(main->languages().activeLanguage(), -1);
    const QMap<QString, QVariant> back = everything();
    // Comparing key by key names each text that was not restored. The comparison of the whole maps
    // after the loop also catches additional keys and values whose type changed.
    for (auto it = hungarian.cbegin(); it != hungarian.cend(); ++it)
        EXPECT_EQ(textOf(back.value(it.key())), textOf(it.value())) << it.key().toStdString();
    EXPECT_EQ(back, hungarian);
}

TEST_F(LanguageSwitchTest, ThroughEveryLanguageAndBack) {
    const QMap<QString, QVariant> hungarian = everything();
    // The order goes from one translation straight to another, selects Slovak twice in a row and
    // returns to English. The Hungarian texts must survive this, so they cannot be taken from
    // whatever was on show before the last switch.
    for (const int language : {2, 0, 1, 1, 0}) {
        SCOPED_TRACE(kLanguageNames[language]);
        main->spbLangClick(language);
        // Parsed again in each round because useCommaBelowLetters() changes the object, and the
        // Romanian file must be compared in the form the program shows.
        LanguageFile file = builtInLanguage(language);
        if (language == 2)
            file.useCommaBelowLetters(); // one form of ș and ț throughout the program
        expectApplied(file);
    }
    main->spbLangClick(-1);
    EXPECT_EQ(everything(), hungarian);
    main->spbLangClick(-1); // again: nothing left to restore, nothing changes
    EXPECT_EQ(everything(), hungarian);
}

// ť and č do not exist in Latin-1, so a file decoded with that character set could not produce
// them.
TEST_F(LanguageSwitchTest, SlovakShowsCentralEuropeanLetters) {
    main->spbLangClick(1);
    const LanguageFile slovak = builtInLanguage(1);
    expectApplied(slovak);
    int special = 0;
    for (const QString& key : slovak.keys("TextContainer")) {
        const QString value = *slovak.value("TextContainer", key);
        if (!value.contains(QChar(0x165)) && !value.contains(QChar(0x10D))) // ť, č
            continue;
        ++special;
        // Cuts "lbTXT_NO_CONNECTION.Caption" down to "lbTXT_NO_CONNECTION", the id that text()
        // expects. This checks the lookup by id, while expectApplied() reads the labels directly.
        const QString id = key.section(u'.', 0, 0);
        EXPECT_EQ(main->text(id.toLatin1().constData()), value) << key.toStdString();
    }
    // Makes sure the loop compared at least one such text and did not skip the whole catalogue.
    EXPECT_GT(special, 0) << "the Slovak catalogue has texts with ť or č";
}

TEST_F(LanguageSwitchTest, MessagesComeInTheLanguageActiveWhenRead) {
    const char* const ids[] = {"lbTXT_NO_CONNECTION", "lbTXT_CLEAN_SUCCES",
                               "lbTXT_CONNECTED_MODULE_NAME"};
    for (const int language : {0, 1, 2}) {
        SCOPED_TRACE(kLanguageNames[language]);
        main->spbLangClick(language);
        LanguageFile file = builtInLanguage(language);
        if (language == 2)
            file.useCommaBelowLetters(); // one form of ș and ț throughout the program
        for (const char* id : ids) {
            const auto translated =
                file.value("TextContainer", QString::fromLatin1(id) + ".Caption");
            // Stops before the dereference below if the file has no such key.
            ASSERT_TRUE(translated.has_value()) << id;
            EXPECT_EQ(main->text(id), *translated) << id;
        }
    }
    main->spbLangClick(0);
    // The loop above compares the program with files read by the same parser, so a reading error
    // common to both would go unnoticed there. These literal texts do not depend on the parser.
    EXPECT_EQ(main->text("lbTXT_CLEAN_SUCCES"), "Event log deleted.");
    EXPECT_EQ(main->text("lbTXT_CONNECTED_MODULE_NAME"), "Module :");
    main->spbLangClick(-1);
    EXPECT_EQ(main->text("lbTXT_CLEAN_SUCCES"), QString::fromUtf8("Eseménylista törlése kész!"));
}

// Clicks the real buttons, which the other tests bypass by calling spbLangClick(). Hungarian comes
// last because -1 is also the starting state, and at the front its check would pass even if the
// button did nothing.
TEST_F(LanguageSwitchTest, FlagButtonsCarryTheirLanguage) {
    const std::pair<QToolButton*, int> flags[] = {{main->ui().spbENG, 0},
                                                  {main->ui().spbSK, 1},
                                                  {main->ui().spbRO, 2},
                                                  {main->ui().spbHU, -1}};
    for (const auto& [button, language] : flags) {
        button->click();
        EXPECT_EQ(main->languages().activeLanguage(), language)
            << button->objectName().toStdString();
    }
}

// Qt's own dialogs (open, save, message box buttons) speak the program's language: Qt's
// translations where the system has them, our own tables for what Qt lacks (Romanian, the
// Slovak buttons), English otherwise.
TEST_F(LanguageSwitchTest, QtDialogsFollowTheLanguage) {
    // Whether Qt's own translation, for example "qtbase_sk.qm", is installed depends on the
    // machine, so the expectations below are worked out from its presence.
    const auto qtHas = [](const char* language) {
        return QFile::exists(DialogTranslations::translationsFolder() + "/qtbase_" + language +
                             ".qm");
    };
    // These are functions and not stored strings because the lookup has to be repeated after each
    // switch.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const auto open = [] { return QCoreApplication::translate("QFileDialog", "Open"); };
    struct Case {
        int language;
        const char* code; // nullptr: Qt's English
        bool ownButtons;
        bool ownFileDialog;
    };
    // Hungarian last again: switching back puts Qt's Hungarian in place once more.
    const Case cases[] = {{-1, "hu", false, false},
                          {0, nullptr, false, false},
                          {1, "sk", true, false},
                          {2, "ro", true, true},
                          {-1, "hu", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        main->spbLangClick(c.language);
        // The null check comes first, since English has no code to build a file name from.
        const bool qt = c.code && qtHas(c.code);
        // The condition covers both sources before the choice is made. Without Qt's files, Slovak
        // still reports "sk" because of its own button texts, while Hungarian reports an empty
        // string.
        EXPECT_EQ(main->dialogTranslations().installed(),
                  qt || c.ownButtons ? QString::fromLatin1(c.code) : QString());
        if (qt || c.ownButtons) {
            EXPECT_NE(cancel(), "Cancel");
        } else {
            EXPECT_EQ(cancel(), "Cancel") << "English, or English for want of Qt's file";
        }
        // Judged apart from the buttons: without Qt's Slovak file, "Cancel" is translated but
        // "Open" stays English.
        if (qt || c.ownFileDialog) {
            EXPECT_NE(open(), "Open");
        } else {
            EXPECT_EQ(open(), "Open");
        }
    }
    // From here on the exact words are expected whether or not Qt's files are present, since these
    // texts are covered by the program's own tables.
    main->spbLangClick(1);
    EXPECT_EQ(cancel(), QString::fromUtf8("Zrušiť"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("Án&o"));
    main->spbLangClick(2);
    EXPECT_EQ(cancel(), QString::fromUtf8("Anulează"));
    EXPECT_EQ(open(), QString::fromUtf8("Deschidere"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"),
              QString::fromUtf8("&Nume fișier:"));
    // A text unknown to the translators must come back as its source text and not as an empty
    // string.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "not a text of the dialogs"),
              "not a text of the dialogs");
    main->spbLangClick(0);
    EXPECT_EQ(cancel(), "Cancel");
}

// What a parameter file dialog showed before the test closed it.
struct SeenDialog {
    bool shown = false;
    QString title;
    QStringList filters;
    QString name;
    bool keptOpenOnPattern = false;
};

// Closes the parameter file dialog that the next click opens, noting what it showed. A wildcard
// name is tried first: the dialog must not take it as the file.
std::unique_ptr<Timer> inspectNextFileDialog(Scheduler& scheduler, SeenDialog& seen) {
    // The caller must keep the returned timer until the dialog has been handled. The callback
    // writes through a reference to seen, so seen has to be declared before the timer and outlive
    // it.
    auto timer = scheduler.createTimer(
        10,
        [&seen] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                // Skips dialogs that still exist but are hidden, so that only the one just opened
                // is recorded and closed.
                if (!dialog || !dialog->isVisible())
                    continue;
                seen.shown = true;
                seen.title = dialog->windowTitle();
                seen.filters = dialog->nameFilters();
                if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    seen.name = edit->text();
                // Called by name because accept() is protected in QFileDialog. On the same thread
                // it runs at once, so the next line already sees whether the dialog stayed open.
                QMetaObject::invokeMethod(dialog, "accept");
                seen.keptOpenOnPattern = dialog->isVisible();
                // Ends the dialog without a file.
                dialog->reject();
            }
        },
        true);
    timer->start();
    return timer;
}

TEST_F(LanguageSwitchTest, ParameterFileDialogsStartWithThePatternInTheLanguage) {
    const std::pair<int, const char*> languages[] = {{-1, "GPRS Zalvo3 adatok (*.GZD)"},
                                                     {0, "GPRS Zalvo3 Data (*.GZD)"},
                                                     {1, "Údaje GPRS Zalvo3 (*.GZD)"},
                                                     {2, "Date GPRS Zalvo3 (*.GZD)"}};
    for (const auto& [language, filter] : languages) {
        SCOPED_TRACE(language);
        main->spbLangClick(language);
        for (QAbstractButton* button : {static_cast<QAbstractButton*>(main->ui().spbSave),
                                        static_cast<QAbstractButton*>(main->ui().spbOpen)}) {
            SCOPED_TRACE(button->objectName().toStdString());
            // A fresh record for each click, so nothing noted for the previous dialog can satisfy
            // the checks for this one.
            SeenDialog seen;
            // Must be started before the click, because the dialog has to be examined and closed
            // before the checks after click() run.
            const auto closer = inspectNextFileDialog(harness.scheduler, seen);
            button->click();
            // Has to stop the round: with no dialog seen, the name would still be empty and that
            // check would pass on the default.
            ASSERT_TRUE(seen.shown);
            EXPECT_EQ(seen.filters, QStringList(QString::fromUtf8(filter)));
            EXPECT_EQ(seen.name, "") << "the name field starts empty, the filter chosen";
            EXPECT_TRUE(seen.keptOpenOnPattern) << "no name, no file";
        }
    }
    main->spbLangClick(2);
    SeenDialog seen;
    const auto closer = inspectNextFileDialog(harness.scheduler, seen);
    main->ui().spbSave->click();
    EXPECT_EQ(seen.title, QString::fromUtf8("Salvare ca"));
}

} // namespace
