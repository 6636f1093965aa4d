/*
 * Supplies the texts of Qt's own dialogs in the chosen language by installing translators on the
 * application. setLanguage maps an index to a language code, loads Qt's file for it and, for
 * Romanian and Slovak, adds a DialogTextTable built from the entries here. Qt then asks the
 * installed translators for a context and source text and takes the first answer it gets.
 * translators_ owns what is installed and installed_ names its language; removeAll resets the two
 * together.
 */
#include "DialogTranslations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>

namespace zalvo {
namespace {

using Entry = DialogTextTable::Entry;

// The texts of Qt's open and save dialogs and of its message boxes, by Qt's context.
constexpr Entry kRomanian[] = {
    {"QFileDialog", "Open", "Deschidere"},
    {"QFileDialog", "Save As", "Salvare ca"},
    {"QFileDialog", "&Open", "&Deschide"},
    {"QFileDialog", "&Save", "&Salvează"},
    {"QFileDialog", "&Choose", "&Alege"},
    {"QFileDialog", "Look in:", "Caută în:"},
    {"QFileDialog", "File &name:", "&Nume fișier:"},
    {"QFileDialog", "Files of type:", "Fișiere de tipul:"},
    {"QFileDialog", "Directory:", "Director:"},
    {"QFileDialog", "Back", "Înapoi"},
    {"QFileDialog", "Forward", "Înainte"},
    {"QFileDialog", "Parent Directory", "Directorul părinte"},
    {"QFileDialog", "Go back", "Mergi înapoi"},
    {"QFileDialog", "Go forward", "Mergi înainte"},
    {"QFileDialog", "Go to the parent directory", "Mergi la directorul părinte"},
    {"QFileDialog", "Create New Folder", "Creează un dosar nou"},
    {"QFileDialog", "Create a New Folder", "Creează un dosar nou"},
    {"QFileDialog", "List View", "Listă"},
    {"QFileDialog", "Detail View", "Detalii"},
    {"QFileDialog", "Change to list view mode", "Afișează ca listă"},
    {"QFileDialog", "Change to detail view mode", "Afișează cu detalii"},
    {"QFileDialog", "Sidebar", "Bară laterală"},
    {"QFileDialog", "List of places and bookmarks", "Locuri și semne de carte"},
    {"QFileDialog", "Files", "Fișiere"},
    {"QFileDialog", "All Files (*)", "Toate fișierele (*)"},
    {"QFileDialog", "&Rename", "&Redenumește"},
    {"QFileDialog", "&Delete", "Șt&erge"},
    {"QFileDialog", "Show &hidden files", "Arată fișierele &ascunse"},
    {"QFileDialog", "&New Folder", "Dosar &nou"},
    {"QFileDialog", "New Folder", "Dosar nou"},
    {"QFileDialog", "Show ", "Arată "},
    {"QFileDialog", "Recent Places", "Locuri recente"},
    {"QFileDialog", "Could not delete directory.", "Directorul nu a putut fi șters."},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Sigur doriți să ștergeți „%1”?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nFișierul nu a fost găsit.\nVerificați dacă numele fișierului este corect."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nDirectorul nu a fost găsit.\nVerificați dacă numele directorului este corect."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
     "%1 există deja.\nDoriți să îl înlocuiți?"},
    {"QFileSystemModel", "Name", "Nume"},
    {"QFileSystemModel", "Size", "Mărime"},
    {"QFileSystemModel", "Type", "Tip"},
    {"QFileSystemModel", "Date Modified", "Data modificării"},
    {"QFileSystemModel", "Computer", "Computer"},
    {"QFileSystemModel", "My Computer", "Computerul meu"},
    {"QAbstractFileIconProvider", "Folder", "Dosar"},
    {"QAbstractFileIconProvider", "Drive", "Unitate"},
    {"QAbstractFileIconProvider", "File", "Fișier"},
    {"QAbstractFileIconProvider", "%1 File", "Fișier %1"},
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "Salvează"},
    {"QPlatformTheme", "Save All", "Salvează tot"},
    {"QPlatformTheme", "Open", "Deschide"},
    {"QPlatformTheme", "&Yes", "&Da"},
    {"QPlatformTheme", "Yes to &All", "Da la &toate"},
    {"QPlatformTheme", "&No", "&Nu"},
    {"QPlatformTheme", "N&o to All", "N&u la toate"},
    {"QPlatformTheme", "Abort", "Abandonează"},
    {"QPlatformTheme", "Retry", "Reîncearcă"},
    {"QPlatformTheme", "Ignore", "Ignoră"},
    {"QPlatformTheme", "Close", "Închide"},
    {"QPlatformTheme", "Cancel", "Anulează"},
    {"QPlatformTheme", "Discard", "Renunță"},
    {"QPlatformTheme", "Help", "Ajutor"},
    {"QPlatformTheme", "Apply", "Aplică"},
    {"QPlatformTheme", "Reset", "Resetează"},
    {"QPlatformTheme", "Restore Defaults", "Valori implicite"},
    {"QPlatformTheme", "Don't Save", "Nu salva"},
    {"QGnomeTheme", "&OK", "&OK"},
    {"QGnomeTheme", "&Save", "&Salvează"},
    {"QGnomeTheme", "&Cancel", "&Anulează"},
    {"QGnomeTheme", "&Close", "În&chide"},
    {"QGnomeTheme", "Close without Saving", "Închide fără a salva"},
    {"QMessageBox", "Show Details...", "Afișează detaliile..."},
    {"QMessageBox", "Hide Details...", "Ascunde detaliile..."},
    {"QMessageBox", "OK", "OK"},
};

// Qt's Slovak file has the file dialog but not the buttons of its message boxes.
constexpr Entry kSlovakButtons[] = {
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "Uložiť"},
    {"QPlatformTheme", "Save All", "Uložiť všetko"},
    {"QPlatformTheme", "Open", "Otvoriť"},
    {"QPlatformTheme", "&Yes", "Án&o"},
    {"QPlatformTheme", "Yes to &All", "Áno &všetkým"},
    {"QPlatformTheme", "&No", "&Nie"},
    {"QPlatformTheme", "N&o to All", "Ni&e všetkým"},
    {"QPlatformTheme", "Abort", "Prerušiť"},
    {"QPlatformTheme", "Retry", "Opakovať"},
    {"QPlatformTheme", "Ignore", "Ignorovať"},
    {"QPlatformTheme", "Close", "Zavrieť"},
    {"QPlatformTheme", "Cancel", "Zrušiť"},
    {"QPlatformTheme", "Discard", "Zahodiť"},
    {"QPlatformTheme", "Help", "Pomocník"},
    {"QPlatformTheme", "Apply", "Použiť"},
    {"QPlatformTheme", "Reset", "Obnoviť"},
    {"QPlatformTheme", "Restore Defaults", "Predvolené hodnoty"},
    {"QPlatformTheme", "Don't Save", "Neukladať"},
    {"QGnomeTheme", "&OK", "&OK"},
    {"QGnomeTheme", "&Save", "&Uložiť"},
    {"QGnomeTheme", "&Cancel", "&Zrušiť"},
    {"QGnomeTheme", "&Close", "&Zavrieť"},
    {"QGnomeTheme", "Close without Saving", "Zavrieť bez uloženia"},
};

// Qt's own translation files by language index; English needs none.
QString qtLanguage(int index) {
    // setLanguage uses the returned code twice, in the name of Qt's file and to choose a table, so
    // its spelling has to match in both places. An index without a case gives an empty code, which
    // leaves no translator installed.
    switch (index) {
    case -1:
        return QStringLiteral("hu");
    case 1:
        return QStringLiteral("sk");
    case 2:
        return QStringLiteral("ro");
    default:
        return {};
    }
}

QByteArray key(const char* context, const char* source) {
    // The separator keeps apart pairs that would otherwise join to the same bytes, such as "AB"
    // with "C" and "A" with "BC". The lookup is exact, so an entry has to repeat Qt's source text
    // with its ampersands and spaces, as in "Show " with the space at its end.
    return QByteArray(context) + '\x04' + source;
}

} // namespace

DialogTextTable::DialogTextTable(const Entry* entries, std::size_t count, QObject* parent)
    : QTranslator(parent) {
    // The translations are UTF-8 literals, hence fromUtf8. When a pair occurs twice, the later
    // entry replaces the earlier one.
    for (std::size_t i = 0; i < count; ++i)
        texts_.insert(key(entries[i].context, entries[i].source),
                      QString::fromUtf8(entries[i].translation));
}

// The disambiguation and the plural count are ignored, so a source text has one translation within
// its context.
QString DialogTextTable::translate(const char* context, const char* sourceText, const char*,
                                   int) const {
    if (!context || !sourceText)
        return {};
    // A pair not in the table gives a null QString, which Qt reads as not found before it asks the
    // next translator. In Slovak, "Look in:" is not among kSlovakButtons, so the question passes
    // on to Qt's file.
    return texts_.value(key(context, sourceText));
}

DialogTranslations::DialogTranslations(QObject* parent) : QObject(parent) {
    // The dialogs start in Hungarian, until setLanguage is called with another index.
    setLanguage(-1);
}

DialogTranslations::~DialogTranslations() {
    removeAll();
}

QString DialogTranslations::translationsFolder() {
    // QLibraryInfo gives the folder of the Qt installation in use, which a qt.conf file can
    // redirect.
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void DialogTranslations::removeAll() {
    // The application keeps bare pointers, so the translators are taken off it before clear()
    // destroys them. Each removal can send a language change event, during which those still
    // installed may be asked for texts.
    for (const auto& translator : translators_)
        QCoreApplication::removeTranslator(translator.get());
    translators_.clear();
    installed_.clear();
}

void DialogTranslations::setLanguage(int index) {
    const QString language = qtLanguage(index);
    // Installing and removing translators makes Qt send language change events, so a repeated
    // choice returns early. When the last attempt installed nothing, the call goes on and tries to
    // load the file again.
    if (!translators_.empty() && language == installed_)
        return;
    // The old language goes first, so its texts cannot answer for ones the new language lacks. For
    // an index without a code this is the whole job.
    removeAll();
    if (language.isEmpty())
        return;
    // The last one installed is asked first: our tables before Qt's file.
    auto qt = std::make_unique<QTranslator>();
    // A file that does not load is no error: Romanian and Slovak still get their tables, while
    // Hungarian, which has no table here, gets no translator.
    if (qt->load(QStringLiteral("qtbase_") + language, translationsFolder()))
        translators_.push_back(std::move(qt));
    if (language == QStringLiteral("ro"))
        translators_.push_back(std::make_unique<DialogTextTable>(kRomanian));
    else if (language == QStringLiteral("sk"))
        translators_.push_back(std::make_unique<DialogTextTable>(kSlovakButtons));
    for (const auto& translator : translators_)
        QCoreApplication::installTranslator(translator.get());
    if (!translators_.empty())
        installed_ = language;
}

} // namespace zalvo
