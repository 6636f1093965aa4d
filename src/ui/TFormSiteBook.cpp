/*
 * Reads the site book and shows it as a searchable module list, a summary of the last sweep and a
 * page for one module. moduleId_ ties the parts together: reloadList looks for it in the list and
 * ends in showModule, which hands over to the fill methods for visits, versions, events, GSM
 * levels and notes. The paged models keep a callback that asks for the book again at each fetch,
 * so rows can be read long after the method that set them up has returned. Failures and the
 * results of saving go to the one state line. A comparison is kept as raw differences beside the
 * two version numbers and put into words when shown, so that a language change needs no new
 * comparison. Opening a version or writing it to the module leaves this window as a signal.
 */
#include "TFormSiteBook.h"

#include "DiffEditorWords.h"
#include "FileChooser.h"
#include "FormLocalizer.h"
#include "LanguageSource.h"

#include <EventArchive.h>
#include <EventLog.h>
#include <ParameterFile.h>
#include <SiteBook.h>
#include <SweepRuns.h>
#include <TextCatalogue.h>

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>

namespace zalvo {
namespace {

const QStringList kSiteBookProperties{QStringLiteral("Caption"), QStringLiteral("Hint")};

// The archive's history of levels: everything kept, whatever its age.
GsmHistory::Limits keepEverything() {
    // Both limits have to be lifted, or old visits would drop out of the plot.
    GsmHistory::Limits limits;
    // A quarter of the largest value leaves headroom when the age is added to or subtracted from a
    // time; the maximum itself would overflow with the first millisecond added.
    limits.maxAge = std::numeric_limits<Millis>::max() / 4;
    limits.maxEntries = std::numeric_limits<std::size_t>::max();
    return limits;
}

// Maps the book's kinds of sample to the plot's. Gap leaves the switch and shares the last return
// with values outside the enumeration, so a kind not known here breaks the line and draws no
// level.
GsmHistory::Kind historyKind(GsmSample::Kind kind) {
    switch (kind) {
    case GsmSample::Kind::Level:
        return GsmHistory::Kind::Level;
    case GsmSample::Kind::Unknown:
        return GsmHistory::Kind::Unknown;
    case GsmSample::Kind::Gap:
        break;
    }
    return GsmHistory::Kind::Gap;
}

} // namespace

// s_ must stay declared before gsm_ in the class: members are built in the order of their
// declaration, and gsm_ takes its scheduler from s_. The parameter has been moved from by then, so
// the body uses s_ as well.
TFormSiteBook::TFormSiteBook(Surroundings surroundings, QWidget* parent)
    : DesignedWindow(parent, Qt::Window), s_(std::move(surroundings)),
      gsm_(s_.scheduler, keepEverything()), meanings_(ContactIdMeanings::builtIn()) {
    auto& u = ui();
    // setModel takes no ownership, so the models stay members of this window. It also gives the
    // view its selection model, which is why the connection to tvModules' selection has to come
    // after this.
    u.tvModules->setModel(&modules_);
    u.tvVisits->setModel(&visits_);
    u.tvVersions->setModel(&versions_);
    u.tvEventArchive->setModel(&events_);
    u.plotSiteGsm->setSource(&gsm_, &s_.texts);
    // One line of text a row, as the event grids have it, so a page shows many rows.
    for (QTableView* view : {u.tvModules, u.tvVisits, u.tvVersions, u.tvEventArchive}) {
        QHeaderView* rows = view->verticalHeader();
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(rows->minimumSectionSize());
    }
    for (QTableWidget* table : {u.tblVersionDiff, u.tblLastSweep})
        table->verticalHeader()->setDefaultSectionSize(
            table->verticalHeader()->minimumSectionSize());
    // The list, the last sweep, the module's page.
    u.splSiteBook->setStretchFactor(0, 2);
    u.splSiteBook->setStretchFactor(1, 1);
    u.splSiteBook->setStretchFactor(2, 3);
    for (PagedRowsModel* model : {&modules_, &visits_, &versions_, &events_}) {
        // Rows are also fetched while the user scrolls, outside any method of this class; this
        // connection brings such an error to the state line.
        connect(model, &PagedRowsModel::fetchFailed, this,
                [this](const QString& error) { showState(error); });
    }
    // Each change of the search text reads the list anew. If the new filter hides the module
    // shown, reloadList drops the choice as well.
    connect(u.edSiteSearch, &QLineEdit::textChanged, this, [this] { reloadList(); });
    connect(u.tvModules->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The row's key is the module's id. With no current row the id is 0, which empties
                // the page.
                showModule(current.isValid() ? modules_.row(current.row()).key.toLongLong() : 0);
            });
    connect(u.cbDoNotRecord, &QCheckBox::toggled, this,
            [this](bool checked) { emit doNotRecordChanged(checked); });
    connect(u.btCompareVersions, &QPushButton::clicked, this, [this] { compareVersions(); });
    connect(u.btOpenVersion, &QPushButton::clicked, this, [this] { openVersion(); });
    connect(u.btSaveVersion, &QPushButton::clicked, this, [this] { saveVersion(); });
    connect(u.btWriteVersion, &QPushButton::clicked, this, [this] { writeVersion(); });
    connect(u.btSaveNotes, &QPushButton::clicked, this, [this] { saveNotes(); });
    // A row of the last sweep, clicked or activated, chooses its module.
    connect(u.tblLastSweep, &QTableWidget::cellClicked, this,
            [this](int row) { chooseSweepModule(row); });
    connect(u.tblLastSweep, &QTableWidget::cellActivated, this,
            [this](int row) { chooseSweepModule(row); });
    // A double click on a version opens it, as a file is opened.
    connect(u.tvVersions, &QTableView::doubleClicked, this, [this] { openVersion(); });

    auto* localizer =
        new FormLocalizer(this, QStringLiteral("SiteBook"), kSiteBookProperties, s_.languages);
    // A negative index stands for no active language; apply is then not called. retranslate runs
    // in either case, because the column headers are set there.
    if (s_.languages.activeLanguage() >= 0)
        localizer->apply(s_.languages.activeLanguage());
    connect(&s_.languages, &LanguageSource::activeLanguageChanged, this, [this] { retranslate(); });
    retranslate();
}

TFormSiteBook::~TFormSiteBook() = default;

// Gets the book for an action of the user and puts the reason on the state line when there is
// none, so a caller only has to return on null. The model callbacks and most fill methods call
// s_.book directly with a null error, which leaves the state line as it is.
SiteBook* TFormSiteBook::book() {
    QString error;
    SiteBook* b = s_.book(&error);
    if (!b)
        showState(s_.texts.text("lbTXT_BOOK_UNAVAILABLE").arg(error));
    return b;
}

void TFormSiteBook::showBook(qint64 moduleId) {
    show();
    raise();
    activateWindow();
    if (moduleId != 0)
        moduleId_ = moduleId;
    refresh();
}

// The module's page needs no call of its own: reloadList ends in showModule, with the module found
// again or with 0. The sweep's panel does not depend on the choice and is read separately.
void TFormSiteBook::refresh() {
    reloadList();
    fillLastSweep();
}

void TFormSiteBook::setDoNotRecord(bool doNotRecord) {
    // Without the blocker, setting the box from outside would fire toggled and send
    // doNotRecordChanged back to whoever set it.
    const QSignalBlocker block(ui().cbDoNotRecord);
    ui().cbDoNotRecord->setChecked(doNotRecord);
}

QString TFormSiteBook::stateText() const {
    return ui().lbSiteBookState->text();
}

void TFormSiteBook::showState(const QString& text) {
    ui().lbSiteBookState->setText(text);
}

// Times are kept in UTC and turned into local time here for showing. An invalid time, such as that
// of a module without a visit, gives an empty cell.
QString TFormSiteBook::timeText(const QDateTime& utc) {
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                         : QString();
}

QString TFormSiteBook::actionWords(const QString& action) const {
    if (action == visit_action::Read)
        return s_.texts.text("lbTXT_ACTION_READ");
    if (action == visit_action::Write)
        return s_.texts.text("lbTXT_ACTION_WRITE");
    if (action == visit_action::Compare)
        return s_.texts.text("lbTXT_ACTION_COMPARE");
    if (action == visit_action::Events)
        return s_.texts.text("lbTXT_ACTION_EVENTS");
    return action; // a step of another program, in its own word
}

// The reason is appended to a failure alone: Failed with "timeout" reads as the word for failed, a
// dash and "timeout", while a reason given with another outcome is left out. The module list
// passes an empty reason to keep its column short.
QString TFormSiteBook::outcomeWords(VisitOutcome outcome, const QString& why) const {
    const char* id = "lbTXT_BOOK_RESULT_DONE";
    switch (outcome) {
    case VisitOutcome::Done:
        break;
    case VisitOutcome::Verified:
        id = "lbTXT_BOOK_RESULT_VERIFIED";
        break;
    case VisitOutcome::Different:
        id = "lbTXT_BOOK_RESULT_DIFFERENT";
        break;
    case VisitOutcome::Failed:
        id = "lbTXT_BOOK_RESULT_FAILED";
        break;
    }
    const QString words = s_.texts.text(id);
    return outcome == VisitOutcome::Failed && !why.isEmpty() ? words + QStringLiteral(" – ") + why
                                                             : words;
}

QString TFormSiteBook::versionName(int number) const {
    return s_.texts.text("lbTXT_BOOK_VERSION").arg(number);
}

// Runs once from the constructor and again at each change of language. Headers are set even while
// the window is hidden; the rows are read again only when it is visible, since showBook reads them
// afresh anyway.
void TFormSiteBook::retranslate() {
    const Texts& t = s_.texts;
    modules_.setHeaders({t.text("lbTXT_BOOK_COL_SITE"), t.text("lbTXT_BOOK_COL_ACCOUNT"),
                         t.text("lbTXT_BOOK_COL_SERIAL"), t.text("lbTXT_BOOK_COL_TYPE"),
                         t.text("lbTXT_BOOK_COL_FIRMWARE"), t.text("lbTXT_BOOK_COL_LAST_VISIT"),
                         t.text("lbTXT_BOOK_COL_RESULT")});
    visits_.setHeaders({t.text("lbTXT_BOOK_COL_TIME"), t.text("lbTXT_BOOK_COL_ACTION"),
                        t.text("lbTXT_BOOK_COL_RESULT"), t.text("lbTXT_BOOK_COL_VERSION"),
                        t.text("lbTXT_BOOK_COL_LINK"), t.text("lbTXT_BOOK_COL_USER"),
                        t.text("lbTXT_BOOK_COL_PROGRAM")});
    versions_.setHeaders({t.text("lbTXT_BOOK_COL_VERSION"), t.text("lbTXT_BOOK_COL_TIME"),
                          t.text("lbTXT_BOOK_COL_ACTION"), t.text("lbTXT_BOOK_COL_CHECKSUM")});
    // The archive has the event grid's columns, as the grid is titled in this language.
    QStringList eventHeaders;
    // The headers are taken from the editor's own grid, so the archive uses the same titles. A
    // column without a header item still adds an empty string, which keeps the later titles over
    // their columns.
    if (const auto* grid = s_.editor.findChild<const QTableWidget*>(QStringLiteral("cgEvents"))) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* item = grid->horizontalHeaderItem(c);
            eventHeaders << (item ? item->text().trimmed() : QString());
        }
    }
    // A missing grid gives no headers and a changed one may give another number; both fall back to
    // the built-in titles. The qualified name is needed because the local list hides the function.
    if (eventHeaders.size() != event_log::kColumns)
        eventHeaders = zalvo::eventHeaders(s_.languages.activeLanguage() >= 0);
    // The meaning is one column more than the event grid has. fillEvents appends it last to each
    // row, so the two have to stay in step.
    events_.setHeaders(eventHeaders << t.text("lbTXT_BOOK_COL_MEANING"));
    ui().tblLastSweep->setHorizontalHeaderLabels(
        {t.text("lbTXT_BOOK_COL_SITE"), t.text("lbTXT_BOOK_COL_SERIAL"),
         t.text("lbTXT_BOOK_COL_EXCEPTION"), t.text("lbTXT_BOOK_COL_DETAIL")});
    // The rows carry words of the language too.
    if (isVisible())
        refresh();
    // Needs no access to the book: the kept differences are put into words again, and without a
    // comparison just the headers are set.
    showDifferences();
}

// Reads the list for the current search text and finds the module shown in it again. When the list
// does not hold it, showModule(0) sets moduleId_ to 0, so clearing the search later does not bring
// the choice back; chooseSweepModule sets the id anew for that reason.
void TFormSiteBook::reloadList() {
    const QString filter = ui().edSiteSearch->text().trimmed();
    if (!book()) {
        modules_.clear();
        showModule(0);
        return;
    }
    modules_.reset(
        [this, filter](int offset, int limit) -> BookResult<std::vector<PagedRowsModel::Row>> {
            // Asked for again rather than captured, because this callback also runs for later
            // pages, when a pointer from the first call might no longer be the right one.
            SiteBook* b = s_.book(nullptr);
            if (!b)
                return BookResult<std::vector<PagedRowsModel::Row>>::failure(
                    s_.texts.text("lbTXT_BOOK_UNAVAILABLE").arg(QString()));
            const auto listed = b->listModules(filter, offset, limit);
            if (!listed.ok())
                return BookResult<std::vector<PagedRowsModel::Row>>::failure(listed.error());
            std::vector<PagedRowsModel::Row> rows;
            rows.reserve(listed->size());
            for (const ModuleSummary& m : *listed) {
                QString result;
                // A module without a visit gets an empty result cell instead of a lone colon.
                if (m.lastVisit.isValid()) {
                    // An outcome text that matches no known outcome is shown as it was stored.
                    const auto outcome = visitOutcomeOfText(m.lastOutcome);
                    result = actionWords(m.lastAction) + QStringLiteral(": ") +
                             (outcome ? outcomeWords(*outcome, QString()) : m.lastOutcome);
                }
                rows.push_back({{m.site, m.account, m.relaySerial, m.type, m.firmware,
                                 timeText(m.lastVisit), result},
                                QVariant::fromValue(m.id),
                                {}});
            }
            return rows;
        });
    // The module shown stays chosen when the list still holds it.
    const qint64 wanted = moduleId_;
    int found = -1;
    // The model holds just the pages fetched so far, so the module may lie further down. With
    // pages of 100 rows, for example, a module at row 250 is found after the third page. The loop
    // stops at the module, at once when none is wanted, or when there is nothing more to fetch.
    while (true) {
        for (int r = 0; r < modules_.rowCount(); ++r) {
            if (modules_.row(r).key.toLongLong() == wanted) {
                found = r;
                break;
            }
        }
        if (found >= 0 || wanted == 0 || !modules_.canFetchMore({}))
            break;
        modules_.fetchMore({});
    }
    ui().tvModules->resizeColumnsToContents();
    if (found >= 0) {
        ui().tvModules->selectionModel()->setCurrentIndex(modules_.index(found, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        showModule(wanted); // read again: a visit may have been added
    } else {
        showModule(0);
    }
}

void TFormSiteBook::showModule(qint64 moduleId) {
    // The same module read again keeps its comparison; another one starts without.
    if (moduleId != moduleId_) {
        differences_.clear();
        comparedA_ = comparedB_ = 0;
        ui().tblVersionDiff->setRowCount(0);
        ui().lbVersionDiffState->clear();
    }
    // Stored before the fill methods run, because they take the module from this member and not
    // from a parameter.
    moduleId_ = moduleId;
    ui().panModule->setEnabled(moduleId != 0);
    // Without a module each part of the page is emptied here, as none of the fill methods is
    // called. latestNote_ goes too, so that no note of the previous module is left to compare
    // with.
    if (moduleId == 0) {
        ui().lbModuleTitle->setText(s_.texts.text("lbTXT_BOOK_SELECT_MODULE"));
        for (PagedRowsModel* model : {&visits_, &versions_, &events_})
            model->clear();
        gsm_.restore({});
        ui().edNoteHistory->clear();
        ui().edSiteNotes->clear();
        ui().lbEventGaps->clear();
        latestNote_.clear();
        return;
    }
    SiteBook* b = book();
    if (!b)
        return;
    const auto details = b->module(moduleId);
    if (!details.ok()) {
        showState(details.error());
        return;
    }
    const ModuleSummary& m = details->summary;
    // Both values go into one arg call, which replaces them in a single pass. With two chained
    // calls, a site name containing "%2" would have the account put into it.
    QString title =
        s_.texts.text("lbTXT_BOOK_MODULE_TITLE")
            .arg(m.site.isEmpty() ? s_.texts.text("lbTXT_BOOK_NO_SITE_NAME") : m.site, m.account);
    if (!m.relaySerial.isEmpty())
        title += QStringLiteral(", ") + m.relaySerial;
    if (!m.type.isEmpty())
        title += QStringLiteral(" – ") + m.type;
    if (!m.firmware.isEmpty())
        title += QStringLiteral(", ") + m.firmware;
    ui().lbModuleTitle->setText(title);
    fillVisits();
    fillVersions();
    fillEvents();
    fillGsm();
    fillNotes();
}

void TFormSiteBook::fillLastSweep() {
    QTableWidget& table = *ui().tblLastSweep;
    QLabel& summary = *ui().lbLastSweep;
    // Emptied and hidden first, so that each early return below leaves no rows of an earlier sweep
    // behind.
    table.clearContents();
    table.setRowCount(0);
    table.hide();
    summary.clear();
    SiteBook* b = book();
    if (!b)
        return;
    const auto last = lastSweepRun(*b);
    if (!last.ok()) {
        showState(last.error());
        return;
    }
    // A successful read can still hold nothing, when no sweep has been recorded; this is told
    // apart from an error. Below, the first star reaches the optional in the result and the second
    // the run itself.
    if (!last->has_value()) {
        summary.setText(s_.texts.text("lbTXT_BOOK_SWEEP_NONE"));
        return;
    }
    const SweepRun& run = **last;
    summary.setText(s_.texts.text("lbTXT_BOOK_SWEEP_SUMMARY")
                        .arg(timeText(run.started))
                        .arg(static_cast<int>(run.modules.size()))
                        .arg(run.ok())
                        .arg(run.withExceptions()));
    for (const SweepRunModule& m : run.modules) {
        // The totals above cover the whole run; the table lists just the modules that ended
        // otherwise than Done.
        if (m.outcome == VisitOutcome::Done)
            continue;
        // Each exception is "reason: detail"; the reason is the report's word for it.
        QStringList reasons;
        QStringList details;
        for (const QString& line : m.exceptions) {
            // Split at the first colon, so a detail may hold colons itself: "No answer: port 2:
            // closed" gives the reason "No answer" and the detail "port 2: closed". A line without
            // ": " is all reason and adds no detail.
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            reasons << (colon < 0 ? line : line.left(colon));
            if (colon >= 0)
                details << line.mid(colon + 2);
        }
        // A module may have ended otherwise than Done without an exception on record; the
        // outcome's word then keeps the reason cell from being empty.
        if (reasons.isEmpty())
            reasons << outcomeWords(m.outcome, QString());
        const QString cells[] = {
            m.site.isEmpty() ? s_.texts.text("lbTXT_BOOK_NO_SITE_NAME") : m.site, m.relaySerial,
            reasons.join(QStringLiteral("; ")), details.join(QStringLiteral("; "))};
        // The book's words shown as they are, never as markup.
        const QString tip = QStringLiteral("<p style='white-space:pre'>%1</p>")
                                .arg(m.exceptions.join(u'\n').toHtmlEscaped().replace(
                                    u'\n', QStringLiteral("<br>")));
        const int row = table.rowCount();
        table.insertRow(row);
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]); // the table takes it
            item->setToolTip(tip);
            // The id sits on the first column's item alone, and chooseSweepModule reads it from
            // there whichever cell was clicked.
            if (column == 0)
                item->setData(Qt::UserRole, QVariant::fromValue(m.moduleId));
            table.setItem(row, column, item);
        }
    }
    table.setVisible(table.rowCount() > 0);
    table.resizeColumnsToContents();
}

// Chooses through the list instead of calling showModule with the id, so that the list's selection
// and the page agree. The id is put into moduleId_ as a wish, and reloadList either finds it or
// sets it back to 0.
void TFormSiteBook::chooseSweepModule(int row) {
    const QTableWidgetItem* item = ui().tblLastSweep->item(row, 0);
    if (!item)
        return;
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (id == 0)
        return;
    // Has to come before the id is stored: showModule drops the comparison when the id it is given
    // differs from moduleId_, so with the new id already in place the old comparison would stay.
    if (id != moduleId_)
        showModule(0); // another module's page and comparison go
    moduleId_ = id;
    reloadList();
    // A changed moduleId_ means that the list did not hold the module. Clearing the search field
    // fires textChanged, which runs reloadList again, so the id has to be set before the clear.
    if (moduleId_ != id && !ui().edSiteSearch->text().isEmpty()) {
        // The search hides it: the whole list is shown again, with it chosen.
        moduleId_ = id;
        ui().edSiteSearch->clear();
    }
    // Still different when the full list lacks the module too or the book cannot be read; there is
    // then no row to scroll to.
    if (moduleId_ == id)
        ui().tvModules->scrollTo(ui().tvModules->currentIndex());
}

void TFormSiteBook::fillVisits() {
    // Captured by value, so that a later fetch by the model still asks for the module this list
    // was set up for, whatever moduleId_ holds by then.
    const qint64 id = moduleId_;
    visits_.reset([this, id](int offset,
                             int limit) -> BookResult<std::vector<PagedRowsModel::Row>> {
        std::vector<PagedRowsModel::Row> rows;
        // The book gives the visits in one go, so a further page has to be empty; without this the
        // same rows would be added again.
        if (offset > 0)
            return rows; // one read holds them all
        SiteBook* b = s_.book(nullptr);
        const auto visits = b ? b->visits(id) : BookResult<std::vector<VisitEntry>>::failure({});
        if (!visits.ok())
            return BookResult<std::vector<PagedRowsModel::Row>>::failure(visits.error());
        (void)limit;
        // Newest first, as the installer looks for the latest.
        for (auto it = visits->crbegin(); it != visits->crend(); ++it) {
            // A visit with version number 0 has no version, and its cell stays empty, as does the
            // link cell for anything other than USB or relay. The reason is in the outcome's text
            // for failures alone, but goes with the row in each case.
            rows.push_back(
                {{timeText(it->at), actionWords(it->action), outcomeWords(it->outcome, it->why),
                  it->versionNumber ? versionName(it->versionNumber) : QString(),
                  it->link == VisitLink::Usb     ? QStringLiteral("USB")
                  : it->link == VisitLink::Relay ? QStringLiteral("IP")
                                                 : QString(),
                  it->osUser, it->program},
                 QVariant::fromValue(it->id),
                 it->why});
        }
        return rows;
    });
    ui().tvVisits->resizeColumnsToContents();
}

void TFormSiteBook::fillVersions() {
    const qint64 id = moduleId_;
    versions_.reset([this, id](int offset, int) -> BookResult<std::vector<PagedRowsModel::Row>> {
        std::vector<PagedRowsModel::Row> rows;
        if (offset > 0)
            return rows;
        SiteBook* b = s_.book(nullptr);
        const auto versions =
            b ? b->versions(id) : BookResult<std::vector<VersionEntry>>::failure({});
        if (!versions.ok())
            return BookResult<std::vector<PagedRowsModel::Row>>::failure(versions.error());
        for (auto it = versions->crbegin(); it != versions->crend(); ++it) {
            // The cell shows the first 16 characters of the checksum and the row carries the whole
            // of it. The key is the version's number, not a record id: selectedVersion and
            // compareVersions read it back to fetch the version.
            rows.push_back({{versionName(it->number), timeText(it->at), actionWords(it->action),
                             it->sha256.left(16)},
                            it->number,
                            it->sha256});
        }
        return rows;
    });
    ui().tvVersions->resizeColumnsToContents();
}

void TFormSiteBook::fillEvents() {
    const qint64 id = moduleId_;
    // Fixed for this set of rows, so pages fetched later match those already shown. A change of
    // language sets the model up anew through refresh.
    const UiLanguage language = uiLanguageOfIndex(s_.languages.activeLanguage());
    events_.reset([this, id, language](int offset,
                                       int limit) -> BookResult<std::vector<PagedRowsModel::Row>> {
        SiteBook* b = s_.book(nullptr);
        const auto events =
            b ? b->events(id, offset, limit) : BookResult<std::vector<ArchivedEvent>>::failure({});
        if (!events.ok())
            return BookResult<std::vector<PagedRowsModel::Row>>::failure(events.error());
        // The event names the editor shows, in its language of the moment.
        const FunctionEventCaptions captions([this, language](int type) {
            if (const auto* label = s_.editor.findChild<const QLabel*>(
                    QStringLiteral("EventLabel%1").arg(type + 1)))
                return label->text();
            return BuiltInEventCaptions(language == UiLanguage::Hungarian
                                            ? BuiltInEventCaptions::Language::Hungarian
                                            : BuiltInEventCaptions::Language::English)
                .eventCaption(type);
        });
        std::vector<PagedRowsModel::Row> rows;
        // Numbering goes on from the rows before this page: with an offset of 100 the first row
        // here is number 101.
        int number = offset;
        // Newest first, numbered as a download numbers them.
        for (auto it = events->crbegin(); it != events->crend(); ++it) {
            const event_log::Row cells =
                event_log::fillEventRow(++number, it->record.data(), captions, s_.texts);
            const ContactIdFields fields = ContactIdFields::fromRecord(it->record.data());
            QStringList row(cells.begin(), cells.end());
            row << meanings_.fullMeaning(fields.qualifier, fields.code, language);
            rows.push_back({row, QVariant::fromValue(it->id), {}});
        }
        return rows;
    });
    ui().tvEventArchive->resizeColumnsToContents();
    QStringList gaps;
    if (SiteBook* b = s_.book(nullptr)) {
        if (const auto found = b->eventGaps(id); found.ok()) {
            // Takes the two ends of the gap out of the stored text so that the sentence can be
            // shown in the current language: a text ending in "between 10 and 25" gives 10 and 25.
            // A text of another form is shown as stored.
            static const QRegularExpression between(QStringLiteral("between (.+) and (.+)$"));
            for (const EventGapEntry& gap : *found) {
                const auto match = between.match(gap.text);
                gaps << (match.hasMatch() ? s_.texts.text("lbTXT_BOOK_EVENT_GAP")
                                                .arg(match.captured(1), match.captured(2))
                                          : gap.text);
            }
        }
    }
    ui().lbEventGaps->setText(gaps.join(u'\n'));
}

// Joins the samples of the module's visits into one history for the plot. When the book cannot be
// read the history is replaced by an empty one, so no levels of another module stay in view.
void TFormSiteBook::fillGsm() {
    std::deque<GsmHistory::Entry> entries;
    if (SiteBook* b = s_.book(nullptr)) {
        if (const auto visits = b->gsmHistory(moduleId_); visits.ok()) {
            for (const GsmVisit& visit : *visits) {
                // Visits apart are never joined by a line.
                if (!entries.empty() && !entries.back().gap() && !visit.samples.empty())
                    entries.push_back({0, visit.samples.front().wallMs, 0, GsmHistory::Kind::Gap});
                for (const GsmSample& sample : visit.samples)
                    entries.push_back({0, sample.wallMs, sample.level, historyKind(sample.kind)});
            }
        }
    }
    gsm_.restore(std::move(entries));
}

// Fills the history, newest note first, and puts the latest note into the box for editing. The
// history's last element is the newest one, which is why the loop runs backwards and latestNote_
// comes from back().
void TFormSiteBook::fillNotes() {
    ui().edNoteHistory->clear();
    latestNote_.clear();
    SiteBook* b = s_.book(nullptr);
    const auto notes = b ? b->notes(moduleId_) : BookResult<std::vector<NoteEntry>>::failure({});
    QStringList lines;
    if (notes.ok()) {
        for (auto it = notes->crbegin(); it != notes->crend(); ++it)
            lines << QStringLiteral("%1  %2:\n%3\n").arg(timeText(it->at), it->osUser, it->text);
        if (!notes->empty())
            latestNote_ = notes->back().text;
    }
    ui().edNoteHistory->setPlainText(lines.join(u'\n'));
    ui().edNoteHistory->setVisible(!lines.isEmpty());
    ui().edSiteNotes->setPlainText(latestNote_);
}

// Adds a note rather than changing the last one, so earlier texts stay in the history. Both sides
// are trimmed before comparing: text that differs from the latest note just by blanks or line
// breaks at its ends is not saved.
void TFormSiteBook::saveNotes() {
    const QString text = ui().edSiteNotes->toPlainText().trimmed();
    if (moduleId_ == 0 || text == latestNote_.trimmed())
        return;
    SiteBook* b = book();
    if (!b)
        return;
    const auto added = b->addNote(moduleId_, text);
    if (!added.ok()) {
        showState(added.error());
        return;
    }
    // Reading the notes again also renews latestNote_, so pressing the button a second time adds
    // nothing.
    fillNotes();
    showState(s_.texts.text("lbTXT_BOOK_NOTES_SAVED"));
}

// Shared by opening, writing and saving. Each way of failing has already put its message on the
// state line, so the callers just stop when nothing comes back. The entry is read from the book at
// this moment, as the list's rows carry no image.
std::optional<VersionEntry> TFormSiteBook::selectedVersion() {
    const QModelIndexList rows = ui().tvVersions->selectionModel()->selectedRows();
    if (rows.size() != 1) {
        showState(s_.texts.text("lbTXT_BOOK_PICK_ONE"));
        return std::nullopt;
    }
    SiteBook* b = book();
    if (!b)
        return std::nullopt;
    const auto version = b->version(moduleId_, versions_.row(rows.front().row()).key.toInt());
    if (!version.ok()) {
        showState(version.error());
        return std::nullopt;
    }
    return *version;
}

void TFormSiteBook::compareVersions() {
    const QModelIndexList rows = ui().tvVersions->selectionModel()->selectedRows();
    if (rows.size() != 2) {
        showState(s_.texts.text("lbTXT_BOOK_PICK_TWO"));
        return;
    }
    SiteBook* b = book();
    if (!b)
        return;
    // The selection may come in either order, but the smaller number has to be the left column:
    // choosing 7 and then 3 compares 3 with 7.
    int a = versions_.row(rows[0].row()).key.toInt();
    int bNumber = versions_.row(rows[1].row()).key.toInt();
    if (a > bNumber)
        std::swap(a, bNumber);
    const auto older = b->version(moduleId_, a);
    const auto newer = b->version(moduleId_, bNumber);
    if (!older.ok() || !newer.ok()) {
        showState(!older.ok() ? older.error() : newer.error());
        return;
    }
    ParameterImage imageA;
    ParameterImage imageB;
    imageA.loadBytes(older->image);
    imageB.loadBytes(newer->image);
    // Kept in the raw form of the comparison; showDifferences translates a copy of each entry. The
    // two numbers are set along with it, since they title the value columns and mark that a
    // comparison exists.
    differences_ = diffImages(imageA, imageB);
    comparedA_ = a;
    comparedB_ = bNumber;
    showDifferences();
}

void TFormSiteBook::showDifferences() {
    const Texts& t = s_.texts;
    QTableWidget& table = *ui().tblVersionDiff;
    table.setHorizontalHeaderLabels({t.text("lbTXT_DIFF_PARAMETER"), t.text("lbTXT_DIFF_ELEMENT"),
                                     comparedA_ ? versionName(comparedA_) : QString(),
                                     comparedB_ ? versionName(comparedB_) : QString()});
    // Tested by the number and not by an empty list, because two equal versions also give an empty
    // list and have to reach the message below that says so.
    if (comparedA_ == 0) {
        table.setRowCount(0);
        return;
    }
    table.clearContents();
    table.setRowCount(static_cast<int>(differences_.size()));
    for (int row = 0; row < table.rowCount(); ++row) {
        const ParameterDifference& raw = differences_[static_cast<std::size_t>(row)];
        const ParameterDifference d = inEditorWords(raw, s_.editor, s_.texts);
        const QString cells[] = {d.parameter, d.element, d.valueA, d.valueB};
        for (int column = 0; column < 4; ++column) {
            auto* item = new QTableWidgetItem(cells[column]); // the table takes it
            // The first column's tip gives the listing's own meaning and name of the parameter,
            // taken from the raw entry, because the cell itself shows the editor's words. The
            // other tips repeat their cell, for texts cut off by the column.
            item->setToolTip(column == 0 && !raw.meaning.isEmpty()
                                 ? QStringLiteral("%1 (%2)").arg(raw.meaning, raw.parameter)
                                 : cells[column]);
            table.setItem(row, column, item);
        }
    }
    table.resizeColumnsToContents();
    ui().lbVersionDiffState->setText(
        differences_.empty()
            ? s_.texts.text("lbTXT_BOOK_VERSIONS_SAME")
            : s_.texts.text("lbTXT_DIFF_COUNT").arg(static_cast<int>(differences_.size())));
}

// The bytes go out as stored, with the version's name for the receiver to show; loading them into
// the editor is left to whoever handles the signal.
void TFormSiteBook::openVersion() {
    if (const auto version = selectedVersion())
        emit openVersionRequested(version->image, versionName(version->number));
}

void TFormSiteBook::writeVersion() {
    if (const auto version = selectedVersion())
        emit writeVersionRequested(version->image, versionName(version->number));
}

void TFormSiteBook::saveVersion() {
    // A copy of the entry, read before the dialog opens, so the file gets the version that was
    // selected when the button was pressed.
    const auto version = selectedVersion();
    if (!version)
        return;
    const QString file = chooseFile(s_.scheduler, this, QFileDialog::AcceptSave,
                                    {s_.texts.text("lbTXT_PARAMETER_FILE_TYPE"),
                                     QString::fromLatin1(ParameterFile::kPattern),
                                     QString::fromLatin1(ParameterFile::kDefaultSuffix),
                                     QString::fromLatin1(ParameterFile::kInitialName)},
                                    folder_, s_.texts.text("lbTXT_BOOK_SAVE_VERSION"));
    // No file name means that none was chosen; the state line is left as it was.
    if (file.isEmpty())
        return;
    ParameterImage image;
    image.loadBytes(version->image);
    const ParameterFile::Result written = ParameterFile::writeImageFile(file, image);
    showState(written.ok()
                  ? s_.texts.text("lbTXT_STATUS_FILE_SAVED").arg(QDir::toNativeSeparators(file))
                  : s_.texts.text("lbTXT_STATUS_FILE_ERROR").arg(written.error));
}

} // namespace zalvo
