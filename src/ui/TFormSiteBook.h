#pragma once

#include "DesignedWindow.h"
#include "FileChooser.h"
#include "PagedRowsModel.h"
#include "ui_TFormSiteBook.h"

#include <BookRecords.h>
#include <ContactIdMeanings.h>
#include <GsmHistory.h>
#include <ParameterDiff.h>
#include <Scheduler.h>

#include <functional>
#include <memory>

namespace zalvo {

class LanguageSource;
class SiteBook;
class Texts;

// The site book window: the sites and modules the installer has touched, searchable, and the
// page of the module chosen: its visits, its parameter versions (two of them compared in the
// editor's words, one opened, saved or written back), its event archive with the Contact ID
// meanings, its GSM levels across visits and its notes; above the page, the last maintenance
// sweep's totals and its modules with exceptions, a click on one choosing it in the list. It
// reads the book; what it cannot do alone (the editor, the module) it asks for with its signals.
class TFormSiteBook final : public DesignedWindow<Ui::TFormSiteBook> {
    Q_OBJECT
public:
    struct Surroundings {
        const Texts& texts;
        LanguageSource& languages;
        Scheduler& scheduler;
        // The window holding the editor and the event grid: their words name the parameters
        // and the archive's columns.
        const QWidget& editor;
        // The book, opened on first use; null with the reason when it cannot be.
        std::function<SiteBook*(QString* error)> book;
    };

    TFormSiteBook(Surroundings surroundings, QWidget* parent = nullptr);
    ~TFormSiteBook() override;

    // Shows the window with the list read afresh, the module `moduleId` chosen when it is in
    // the list (0: keeps the choice).
    void showBook(qint64 moduleId = 0);
    // The book changed (a visit was recorded): the list and the page shown are read again.
    void refresh();
    void setDoNotRecord(bool doNotRecord);
    // The module whose page is shown; 0 for none.
    qint64 shownModule() const { return moduleId_; }
    PagedRowsModel& moduleList() { return modules_; }
    // The line at the bottom: what the last action did, or why the book cannot be read.
    QString stateText() const;

signals:
    void doNotRecordChanged(bool doNotRecord);
    // A version's parameters, to open in the editor or to write to the connected module.
    void openVersionRequested(const QByteArray& image, const QString& versionName);
    void writeVersionRequested(const QByteArray& image, const QString& versionName);

private:
    void retranslate();
    void reloadList();
    void showModule(qint64 moduleId);
    void fillVisits();
    void fillVersions();
    void fillEvents();
    void fillGsm();
    void fillNotes();
    // The last sweep's panel, read afresh from the book.
    void fillLastSweep();
    // The module of the last sweep's row `row` chosen in the list (the search cleared when it
    // hides the module).
    void chooseSweepModule(int row);
    void compareVersions();
    // The last comparison's rows, in the language of the moment.
    void showDifferences();
    void saveVersion();
    void openVersion();
    void writeVersion();
    void saveNotes();
    std::optional<VersionEntry> selectedVersion();
    void showState(const QString& text);
    SiteBook* book();
    QString actionWords(const QString& action) const;
    QString outcomeWords(VisitOutcome outcome, const QString& why) const;
    QString versionName(int number) const;
    static QString timeText(const QDateTime& utc);

    Surroundings s_;
    PagedRowsModel modules_;
    PagedRowsModel visits_;
    PagedRowsModel versions_;
    PagedRowsModel events_;
    GsmHistory gsm_;
    ContactIdMeanings meanings_;
    qint64 moduleId_ = 0;
    QString latestNote_;
    RecentFolder folder_; // where the next save dialog starts
    // The last comparison, kept so it follows the language.
    std::vector<ParameterDifference> differences_;
    int comparedA_ = 0;
    int comparedB_ = 0;
};

} // namespace zalvo
