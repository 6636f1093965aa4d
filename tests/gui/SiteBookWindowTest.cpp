// The site book in the configurator, against the emulated module on a virtual clock and a
// site book in a temporary SQLite file: what the main window records of its reads and event
// downloads, the question for a new module's site, "do not record", a book that cannot be
// written, and the site book window's list, search, version comparison and last sweep driven as
// a user drives them.

#include "EmulatedMainWindow.h"
#include "GuiTestSupport.h"

#include <ContactIdMeanings.h>
#include <DefaultModuleImage.h>
#include <EventLog.h>
#include <IniFile.h>
#include <LanguageFile.h>
#include <SiteBook.h>
#include <SiteBookRecorder.h>
#include <SweepRuns.h>
#include <TEventList.h>
#include <TFormSiteBook.h>
#include <TFormSiteName.h>

#include "ui_TEventList.h"
#include "ui_TFormSiteBook.h"
#include "ui_TFormSiteName.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace zalvo;

namespace {

// The constructor taking a pointer and a length copies the bytes, so the result stays valid after
// the image is gone. Callers pass temporaries such as `sim::buildDefaultModuleImage()`, and a view
// onto the data would dangle there.
QByteArray bytesOf(const sim::ModuleImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()),
                      static_cast<qsizetype>(image.size()));
}

std::unique_ptr<SiteBook> openBook(const QString& path) {
    BookLocation location;
    location.path = path;
    // A failed opening is reported with EXPECT, since a function that returns a value cannot use
    // ASSERT. The null it then returns must be tested by the caller before use, which the tests do
    // with ASSERT_TRUE(book).
    auto opened = SiteBook::open(location);
    EXPECT_TRUE(opened.ok()) << opened.error().toStdString();
    return opened.ok() ? std::move(opened.value()) : nullptr;
}

// A visit of a module under `account` (and `site`), with `image` as a read brings it.
void recordRead(SiteBook& book, const QString& account, const QString& site,
                const QByteArray& image = {}) {
    ModuleFacts facts;
    facts.account = account;
    facts.siteName = site;
    facts.type = QStringLiteral("GPRS Zalvo3");
    VisitRecord visit;
    visit.program = QStringLiteral("test");
    visit.action = visit_action::Read;
    // Without an image the visit keeps `visit.image` as constructed, so the tests that need only a
    // name in the list can record a module without any content.
    if (!image.isEmpty())
        visit.image = image;
    const auto receipt = book.recordVisit(facts, visit);
    // ASSERT leaves only this function. The calling test goes on after a failed record and is
    // marked as failed.
    ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
}

// The configurator with the emulated module identified, keeping its book in `bookPath`.
struct BookedWindow : test::EmulatedMainWindow {
    // `events` sets how many events the emulated module starts with. `settings` is the text of the
    // settings file the window starts from, which lets a test begin with an option already set.
    explicit BookedWindow(const QString& bookPath, int events = 10, const QByteArray& settings = {})
        : test::EmulatedMainWindow(test::quietModule(test::configuredPassword(), events),
                                   sim::LineOptions::instant(), bookPath, settings) {
        main->show();
        // Six seconds of virtual time for connecting, logging in and identifying the module. The
        // constructor does not check the result, so a test that talks to the module asserts
        // identified() first.
        scheduler.advance(6000);
    }
    // isHidden() tells only whether the button itself was hidden. isVisible() would also be false
    // while the button lies on a tab that is not in front, and the module would wrongly seem
    // unidentified.
    bool identified() { return module().isLoggedIn() && !ui().spbReadModule->isHidden(); }
    static void click(QWidget* widget, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(widget, Qt::LeftButton, modifiers);
    }
    // A click on a row of a table view, as the user picks it.
    static void clickRow(QTableView* view, int row, Qt::KeyboardModifiers modifiers = {}) {
        // The row is scrolled into view first, because the rectangle of a row outside the view has
        // no point the click could hit. The click goes to the viewport, which is the widget that
        // receives an item view's mouse events.
        view->scrollTo(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                          view->visualRect(view->model()->index(row, 0)).center());
    }
    static void clickTab(QTabWidget* tabs, const char* page) {
        // The page is looked up by its object name, not its caption, so the click finds the same
        // tab in every language. The name must exist in the form: an unknown one gives index -1,
        // which has no tab to click.
        const int index = tabs->indexOf(tabs->findChild<QWidget*>(QString::fromLatin1(page)));
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    void read() {
        click(ui().spbReadModule);
        scheduler.advance(1000); // the memo lines are written from the message queue
    }
    // Clicks the button and then looks the window up among the main window's children, which own
    // it. The result may be null after a failure, as EXPECT does not stop the function, so each
    // caller asserts it before use.
    TFormSiteBook* openWindow() {
        click(ui().btSiteBook);
        auto* window = main->findChild<TFormSiteBook*>();
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(window && window->isVisible());
        return window;
    }
    // Null as long as the question has never been created. Tests use that to show that nothing was
    // asked, and look it up only after the step that should bring it up.
    TFormSiteName* siteNameWindow() { return main->findChild<TFormSiteName*>(); }
    // Worked out from the module's present image at each call, so it follows a setImage() made by
    // the test.
    QString moduleAccount() { return contactIdAccountOfImage(bytesOf(module().image())); }
    QString memo() { return ui().MemoState->toPlainText(); }
};

// Takes the display text of the rows the model holds at the moment. With a model that reads page
// by page these are the rows fetched so far, which is the whole list only when it is short.
QStringList column(const QAbstractItemModel& model, int column) {
    QStringList cells;
    for (int r = 0; r < model.rowCount(); ++r)
        cells << model.index(r, column).data().toString();
    return cells;
}

// Each test's book: a new SQLite file in a folder of its own.
class SiteBookWindowTest : public ::testing::Test {
protected:
    // Two versions of one module under one site: the factory image, then the same with the
    // second zone's entry delay 15 s longer.
    struct TwoVersions {
        QString account;
        // The delay in seconds before the change. The changed version holds this value plus 15.
        int delayBefore = 0;
    };
    TwoVersions recordTwoVersions() {
        sim::ModuleImage changed = sim::buildDefaultModuleImage();
        // An offset into the image where the record's data begins, negative when the record is not
        // found. The byte at the offset belongs to the first zone and the next one to the second,
        // hence `delays + 1` below.
        const int delays = sim::findRecordData(changed, "ZONE_DELAY_IN");
        EXPECT_GE(delays, 0);
        const int before = changed[static_cast<std::size_t>(delays + 1)];
        // The sum is stored in one byte, so the factory delay must not exceed 240. Above that it
        // would wrap, and the tests that expect `before + 15` would fail.
        changed[static_cast<std::size_t>(delays + 1)] = static_cast<std::uint8_t>(before + 15);
        // Built afresh, because `changed` no longer holds the factory values at this point.
        const QByteArray original = bytesOf(sim::buildDefaultModuleImage());
        const QString account = contactIdAccountOfImage(original);
        EXPECT_FALSE(account.isEmpty());
        auto book = openBook(path);
        if (book) {
            // The order fixes the version numbers: the factory image becomes version 1 and the
            // changed one version 2. Both go under one account, which is what makes them versions
            // of the same module. The book is closed again on return, before a test opens its
            // window on the file.
            recordRead(*book, account, QStringLiteral("Kovács pékség"), original);
            recordRead(*book, account, QStringLiteral("Kovács pékség"), bytesOf(changed));
        }
        return {account, before};
    }

    // Must stay declared before `path`, whose initial value is taken from it. The folder is
    // removed with the fixture, after the windows and books that are local to the test body are
    // gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.sqlite"));
};

TEST_F(SiteBookWindowTest, ListsTheBooksModulesAndFiltersThemBySearchText) {
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        // Recorded in neither site nor account order, so the expected lists can only come from
        // sorting by site. By account 1A01 would come first, while by site "Kovács iroda" (1A02)
        // precedes "Kovács pékség" (1A01).
        recordRead(*book, QStringLiteral("1A01"), QStringLiteral("Kovács pékség"));
        recordRead(*book, QStringLiteral("2B02"), QStringLiteral("Tóth iroda"));
        recordRead(*book, QStringLiteral("3C03"), QStringLiteral("Nagy raktár"));
        recordRead(*book, QStringLiteral("1A02"), QStringLiteral("Kovács iroda"));
    }
    BookedWindow w(path);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    QTableView* list = window->ui().tvModules;
    // By site name, with the account beside it.
    EXPECT_EQ(column(*list->model(), 0),
              (QStringList{QStringLiteral("Kovács iroda"), QStringLiteral("Kovács pékség"),
                           QStringLiteral("Nagy raktár"), QStringLiteral("Tóth iroda")}));
    EXPECT_EQ(column(*list->model(), 1),
              (QStringList{QStringLiteral("1A02"), QStringLiteral("1A01"), QStringLiteral("3C03"),
                           QStringLiteral("2B02")}));
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Helyszín"));

    struct Search {
        const char* typed;
        QStringList sites;
    };
    // "s iroda" tells a search inside the text from one at its start: it is found in "Kovács
    // iroda" but not in "Tóth iroda", where an h stands before the space. "zzz" checks that no
    // match gives an empty list and not the full one.
    const Search searches[] = {
        {"Kov", {QStringLiteral("Kovács iroda"), QStringLiteral("Kovács pékség")}},
        {"s iroda", {QStringLiteral("Kovács iroda")}}, // the whole text, not its start
        {"2b0", {QStringLiteral("Tóth iroda")}},       // an account, in any case
        {"zzz", {}},
    };
    for (const Search& s : searches) {
        SCOPED_TRACE(s.typed);
        // Cleared each time, as the keys are added to what the field already holds: "Kov" followed
        // by "s iroda" would search for "Kovs iroda".
        window->ui().edSiteSearch->clear();
        QTest::keyClicks(window->ui().edSiteSearch, QString::fromUtf8(s.typed));
        EXPECT_EQ(column(*list->model(), 0), s.sites);
    }
    window->ui().edSiteSearch->clear();
    // All four rows must be back before the click below, which relies on row 3 being "Tóth iroda",
    // the last by site name.
    EXPECT_EQ(list->model()->rowCount(), 4);

    // A module picked shows its page.
    BookedWindow::clickRow(list, 3);
    EXPECT_NE(window->shownModule(), 0);
    EXPECT_TRUE(window->ui().lbModuleTitle->text().contains(QStringLiteral("Tóth iroda")));
    EXPECT_EQ(window->ui().tvVisits->model()->rowCount(), 1);
}

TEST_F(SiteBookWindowTest, ALongListIsReadAPageAtATime) {
    // Two full pages and 17 rows more, so that the last fetch brings less than a page and the end
    // of the list is met inside one.
    const int modules = PagedRowsModel::kPageRows * 2 + 17;
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        // Accounts run from 1 as four upper-case hexadecimal digits, so i = 25 gives "001A". The
        // site numbers are padded to four digits, so their order as text is their order as
        // numbers: "Site 0009" comes before "Site 0010".
        for (int i = 0; i < modules; ++i)
            recordRead(*book, QStringLiteral("%1").arg(i + 1, 4, 16, QChar(u'0')).toUpper(),
                       QStringLiteral("Site %1").arg(i, 4, 10, QChar(u'0')));
    }
    BookedWindow w(path);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    PagedRowsModel& list = window->moduleList();
    EXPECT_LT(list.rowCount(), modules) << "opening reads only what is in view";
    EXPECT_TRUE(list.canFetchMore({}));
    // Scrolled to the end, the view asks for the rest, page by page.
    QTableView* view = window->ui().tvModules;
    // Ctrl+End goes to the last row read so far, and reaching it makes the view fetch the next
    // page, so each turn gets further. The limit of 10 turns lets a list that never ends fail the
    // test instead of hanging it.
    for (int i = 0; i < 10 && list.canFetchMore({}); ++i) {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(list.rowCount(), modules);
    EXPECT_EQ(list.index(modules - 1, 0).data().toString(),
              QStringLiteral("Site %1").arg(modules - 1, 4, 10, QChar(u'0')));
}

TEST_F(SiteBookWindowTest, TwoVersionsComparedShowTheDifferingParametersByName) {
    const int before = recordTwoVersions().delayBefore;
    BookedWindow w(path);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    BookedWindow::clickRow(u.tvModules, 0);
    BookedWindow::clickTab(u.pcModule, "tsVersions");
    ASSERT_EQ(u.tvVersions->model()->rowCount(), 2);

    // One version alone cannot be compared: the window says what to do.
    BookedWindow::clickRow(u.tvVersions, 0);
    BookedWindow::click(u.btCompareVersions);
    // The refusal must come from the number of rows selected: one row is selected here, and the
    // difference table stays empty.
    EXPECT_EQ(window->stateText(), QStringLiteral("Jelöljön ki pontosan két verziót az "
                                                  "összehasonlításhoz."));
    EXPECT_EQ(u.tblVersionDiff->rowCount(), 0);

    // Ctrl adds the second row to the selection instead of replacing the first. The newest version
    // is on top, so version 2 was picked before version 1, yet the columns below must show version
    // 1 first: the order of picking does not count.
    BookedWindow::clickRow(u.tvVersions, 1, Qt::ControlModifier);
    BookedWindow::click(u.btCompareVersions);
    QTableWidget& diff = *u.tblVersionDiff;
    // The two images differ in a single byte, so one row is expected, for zone 2 only. The items
    // are read next and would be null without the row, hence the ASSERT.
    ASSERT_EQ(diff.rowCount(), 1);
    // In the editor's words, the older version first.
    EXPECT_EQ(diff.item(0, 0)->text(), QStringLiteral("Belépési késleltetés"));
    EXPECT_EQ(diff.item(0, 1)->text(), QStringLiteral("Z2"));
    EXPECT_EQ(diff.item(0, 2)->text(), QStringLiteral("%1 másodperc").arg(before));
    EXPECT_EQ(diff.item(0, 3)->text(), QStringLiteral("%1 másodperc").arg(before + 15));
    EXPECT_EQ(diff.horizontalHeaderItem(2)->text(), QStringLiteral("1. verzió"));
    EXPECT_EQ(diff.horizontalHeaderItem(3)->text(), QStringLiteral("2. verzió"));
    EXPECT_EQ(u.lbVersionDiffState->text(), QStringLiteral("Eltérő paraméterek száma: 1"));

    // In English the same list reads in English words.
    BookedWindow::click(w.ui().spbENG);
    ASSERT_EQ(diff.rowCount(), 1);
    EXPECT_EQ(diff.horizontalHeaderItem(2)->text(), QStringLiteral("version 1"));
    EXPECT_EQ(u.btCompareVersions->text(), QStringLiteral("Compare two versions"));
    EXPECT_NE(diff.item(0, 0)->text(), QStringLiteral("Belépési késleltetés"));
}

TEST_F(SiteBookWindowTest, NotesAreKeptAndAVersionOpensInTheEditor) {
    const int before = recordTwoVersions().delayBefore;
    BookedWindow w(path);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    BookedWindow::clickRow(u.tvModules, 0);

    BookedWindow::clickTab(u.pcModule, "tsNotes");
    u.edSiteNotes->setFocus();
    QTest::keyClicks(u.edSiteNotes, QStringLiteral("Key with the caretaker"));
    BookedWindow::click(u.btSaveNotes);
    EXPECT_EQ(window->stateText(), QStringLiteral("Megjegyzések mentve."));
    // Refreshing must leave the saved note in the field. The book is then opened a second time
    // beside the window's own, which shows that the note reached the file and not only the window.
    window->refresh();
    EXPECT_EQ(u.edSiteNotes->toPlainText(), QStringLiteral("Key with the caretaker"));
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        const auto notes = book->notes(window->shownModule());
        ASSERT_TRUE(notes.ok());
        ASSERT_EQ(notes->size(), 1u);
        EXPECT_EQ(notes->front().text, QStringLiteral("Key with the caretaker"));
    }

    // The newest version first; opened, the editor holds its values.
    BookedWindow::clickTab(u.pcModule, "tsVersions");
    BookedWindow::clickRow(u.tvVersions, 0);
    BookedWindow::click(u.btOpenVersion);
    EXPECT_EQ(w.ui().seZonaBeKesl2->value(), before + 15);
    EXPECT_TRUE(w.ui().MainStatusPanel->text().contains(QStringLiteral("2. verzió")))
        << w.ui().MainStatusPanel->text().toStdString();
    // Opening the older version after the newer one shows that the editor's values are replaced
    // each time: the field goes from `before + 15` back to `before`.
    BookedWindow::clickRow(u.tvVersions, 1);
    BookedWindow::click(u.btOpenVersion);
    EXPECT_EQ(w.ui().seZonaBeKesl2->value(), before);
}

TEST_F(SiteBookWindowTest, AReadRecordsAVisitAndAVersionAndARepeatedReadNoNewVersion) {
    BookedWindow w(path);
    ASSERT_TRUE(w.identified());
    w.read();
    ASSERT_EQ(w.ui().Progress->value(), w.ui().Progress->maximum());

    // A module new to the book: its site is asked for once.
    TFormSiteName* ask = w.siteNameWindow();
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(ask->isVisible());
    EXPECT_TRUE(ask->ui().lbSiteNameModule->text().contains(w.moduleAccount()));
    // Typed and confirmed with Return alone, as a user would without reaching for the mouse. The
    // name must then appear in the main window's title.
    QTest::keyClicks(ask->ui().edSiteName, QStringLiteral("Kovacs bakery"));
    QTest::keyClick(ask->ui().edSiteName, Qt::Key_Return);
    EXPECT_FALSE(ask->isVisible());
    EXPECT_TRUE(w.main->windowTitle().contains(QStringLiteral("Kovacs bakery")));

    // `ask` is used again after this read, so the window must only be hidden once answered, not
    // destroyed.
    w.read();
    EXPECT_FALSE(ask->isVisible()) << "asked once";

    auto book = openBook(path);
    ASSERT_TRUE(book);
    const auto module = book->resolveModule(w.moduleAccount());
    ASSERT_TRUE(module.ok()) << module.error().toStdString();
    EXPECT_EQ(module->site, QStringLiteral("Kovacs bakery"));
    const auto visits = book->visits(module->id);
    ASSERT_TRUE(visits.ok());
    ASSERT_EQ(visits->size(), 2u);
    // Both reads are visits of their own, but both point to version 1, since the module's content
    // did not change between them.
    for (const VisitEntry& v : *visits) {
        EXPECT_EQ(v.action, visit_action::Read);
        EXPECT_EQ(v.outcome, VisitOutcome::Done);
        EXPECT_EQ(v.link, VisitLink::Usb);
        EXPECT_EQ(v.versionNumber, 1);
    }
    const auto versions = book->versions(module->id, true);
    ASSERT_TRUE(versions.ok());
    ASSERT_EQ(versions->size(), 1u) << "the same content is kept once";
    // Only the first `kKeptBytes` bytes of both images are compared. A difference after them does
    // not count here.
    EXPECT_EQ(versions->front().image.left(ModuleTransfer::kKeptBytes),
              bytesOf(w.module().image()).left(ModuleTransfer::kKeptBytes));

    // Changed in the module, the next read brings a second version.
    sim::ModuleImage image = w.module().image();
    const int delays = sim::findRecordData(image, "ZONE_DELAY_IN");
    // XOR with a value other than zero changes the byte whatever it held, for example 0x00 to 0x05
    // or 0x0A to 0x0F, so the next read is sure to bring different content.
    image[static_cast<std::size_t>(delays)] ^= 0x05;
    w.module().setImage(image);
    w.read();
    const auto after = book->versions(module->id);
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after->size(), 2u);

    // The window shows the connected module's page.
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->shownModule(), module->id);
    // Three reads give three visits, but only two versions, as the second read brought nothing
    // new.
    EXPECT_EQ(window->ui().tvVisits->model()->rowCount(), 3);
    EXPECT_EQ(window->ui().tvVersions->model()->rowCount(), 2);
}

TEST_F(SiteBookWindowTest, AnEventDownloadIsArchivedWithTheMeaningOfEachEvent) {
    BookedWindow w(path, 20);
    ASSERT_TRUE(w.identified());
    BookedWindow::click(w.ui().btRefresh);
    // Waits longer than the recorder's quiet time, with 5 s on top for the download, so the events
    // are in the book when it is opened below.
    w.scheduler.advance(SiteBookRecorder::kEventQuietMs + 5000);

    auto book = openBook(path);
    ASSERT_TRUE(book);
    // The account is taken from the newest event record, not from the parameters as
    // moduleAccount() does, because this test downloads events only and never reads the image.
    const QString account = contactIdAccountOfRecord(w.module().eventLog().front().data());
    const auto module = book->resolveModule(account);
    ASSERT_TRUE(module.ok()) << module.error().toStdString();
    const auto visits = book->visits(module->id);
    ASSERT_TRUE(visits.ok());
    ASSERT_EQ(visits->size(), 1u);
    EXPECT_EQ(visits->front().action, visit_action::Events);
    const auto events = book->events(module->id);
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events->size(), static_cast<std::size_t>(event_log::kShortListLength));

    // Downloaded again, the same events are kept once.
    BookedWindow::click(w.ui().btRefresh);
    w.scheduler.advance(SiteBookRecorder::kEventQuietMs + 5000);
    // `book` was opened before the second download and still sees its result, so it need not be
    // opened again. The number of events stays the same while the visits grow to two: a repeated
    // download is a visit even when it adds no event.
    EXPECT_EQ(book->events(module->id)->size(),
              static_cast<std::size_t>(event_log::kShortListLength));
    EXPECT_EQ(book->visits(module->id)->size(), 2u);

    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    BookedWindow::clickRow(window->ui().tvModules, 0);
    BookedWindow::clickTab(window->ui().pcModule, "tsEventArchive");
    const QAbstractItemModel& archive = *window->ui().tvEventArchive->model();
    ASSERT_EQ(archive.rowCount(), event_log::kShortListLength);
    // The archive has the event grid's columns and one more. Counted from 0, the added one has the
    // index `kColumns`, where the meaning is read below.
    ASSERT_EQ(archive.columnCount(), event_log::kColumns + 1);
    // The newest first, with the grid's cells and the Contact ID meaning in Hungarian.
    const std::uint8_t* newest = w.module().eventLog().front().data();
    EXPECT_EQ(archive.index(0, 3).data().toString(), event_log::contactIdText(newest));
    const ContactIdFields fields = ContactIdFields::fromRecord(newest);
    EXPECT_EQ(archive.index(0, event_log::kColumns).data().toString(),
              ContactIdMeanings::builtIn().fullMeaning(fields.qualifier, fields.code,
                                                       UiLanguage::Hungarian));
}

// The event list window's download of a module the book knows stops where the archive begins:
// after k new events the module has sent at most k + 8 records (its own count), while the grid
// still shows as many events as were asked for, the older ones from the archive.
TEST_F(SiteBookWindowTest, TheEventListDownloadsOnlyTheEventsTheArchiveDoesNotHold) {
    // The module holds 300 events, more than the 200 asked for, so the length typed in sets the
    // limit and not the end of the module's log.
    BookedWindow w(path, 300);
    ASSERT_TRUE(w.identified());
    BookedWindow::click(w.ui().btLongEventList);
    auto* list = w.main->findChild<TEventList*>();
    ASSERT_NE(list, nullptr);
    QSpinBox* length = list->ui().ECount;
    length->setFocus();
    // Selecting everything first makes the typed digits replace the old value. Without it they
    // would be added to the number already in the field.
    QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(length, QStringLiteral("200"));
    ASSERT_EQ(length->value(), 200);

    // Counts by the module's own counter, read before and after. The grid cannot tell this, as it
    // is filled from the archive too. The wait leaves a minute beyond the quiet time for a long
    // download.
    const auto download = [&] {
        const int before = w.module().eventRecordsSent();
        BookedWindow::click(list->ui().EvReq_Start);
        w.scheduler.advance(SiteBookRecorder::kEventQuietMs + 60000);
        return w.module().eventRecordsSent() - before;
    };
    // The first download finds nothing in the archive: all 200 come.
    EXPECT_GE(download(), 200);
    // A copy, not a reference: the log changes as events are added, and the old newest event is
    // looked for at its new place after the loop.
    const std::vector<sim::EventRecord> old = w.module().eventLog();

    struct Case {
        int added;
    };
    // The number of events the book should hold: 200, then 205, still 205, and 245 after the three
    // cases.
    int archived = 200;
    for (const Case c : {Case{5}, Case{0}, Case{40}}) {
        SCOPED_TRACE(c.added);
        const auto fresh = sim::eventsAfter(w.module().eventLog().front(), c.added);
        // Added from the back, because the newest comes first in `fresh`, as it does in the log.
        // The oldest of them must enter the log first for its order to hold.
        for (auto e = fresh.rbegin(); e != fresh.rend(); ++e)
            w.module().addEvent(*e);
        const int sent = download();
        // At least one known event must be sent besides the new ones, or the window could not tell
        // where the archive begins. With 5 new events 6 to 13 records are allowed, with none 1 to
        // 8, with 40 it is 41 to 48.
        EXPECT_GE(sent, c.added + 1);
        EXPECT_LE(sent, c.added + 8);
        archived += c.added;

        // Every row of the 200 shows the module's event of that number.
        const auto& log = w.module().eventLog();
        // The rows around the join of new and archived events, and both ends of the list. With 5
        // new events these are 1, 5, 6, 7, 199 and 200. With none the second entry is 0, which is
        // no event row and is skipped.
        for (const int row : {1, c.added, c.added + 1, c.added + 2, 199, 200}) {
            if (row < 1)
                continue;
            SCOPED_TRACE(row);
            // Event rows count from 1 in the grid and from 0 in the log, so row 1 shows
            // `log.at(0)`.
            const std::uint8_t* record = log.at(static_cast<std::size_t>(row - 1)).data();
            EXPECT_EQ(list->grid().cellText(row, 1), event_log::timeStamp(record));
            EXPECT_EQ(list->grid().cellText(row, 3), event_log::contactIdText(record));
        }
        // On a line of its own, whatever the module's messages left open before it.
        EXPECT_TRUE(w.memo().contains(QRegularExpression(
            QStringLiteral("(^|\\n)([0-9:]+ +)?Helyszínnapló: %1 új esemény").arg(c.added))))
            << w.memo().toStdString();
    }
    // The three cases added 5 + 0 + 40 = 45 events in front of it, so the event that was newest
    // after the first download now stands at index 45.
    EXPECT_EQ(w.module().eventLog().at(45), old.front());

    auto book = openBook(path);
    ASSERT_TRUE(book);
    const auto module = book->resolveModule(w.moduleAccount());
    ASSERT_TRUE(module.ok()) << module.error().toStdString();
    EXPECT_EQ(book->events(module->id)->size(), static_cast<std::size_t>(archived));
    EXPECT_TRUE(book->eventGaps(module->id)->empty());
    // One visit for the first download and one for each of the three cases, including the one that
    // found no new event.
    EXPECT_EQ(book->visits(module->id)->size(), 4u);
}

// The same stop at the archive on the paced line in real time: 30 events asked for, once to
// fill the archive and once after three new events.
TEST_F(SiteBookWindowTest, TheEventListStopsAtTheArchiveOnThePacedLine) {
    constexpr int kLength = 30;
    sim::LineOptions line; // 19200 baud, the FTDI latency timer
    line.responseDelayMs = 5;
    // BookedWindow runs on a virtual clock, so the window is built directly here with the Qt
    // scheduler. Time cannot be advanced by hand on it: each step waits for a condition, with a
    // limit after which it counts as failed.
    test::BasicEmulatedMainWindow<QtScheduler> w(test::quietModule(test::configuredPassword(), 40),
                                                 line, path);
    w.main->show();
    ASSERT_TRUE(w.scheduler.waitFor(15000, [&] { return !w.ui().spbReadModule->isHidden(); }))
        << "the module was not identified";
    QTest::mouseClick(w.ui().btLongEventList, Qt::LeftButton);
    auto* list = w.main->findChild<TEventList*>();
    ASSERT_NE(list, nullptr);
    QSpinBox* length = list->ui().ECount;
    length->setFocus();
    QTest::keyClick(length, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(length, QString::number(kLength));
    ASSERT_EQ(length->value(), kLength);
    const auto memo = [&] { return w.ui().MemoState->toPlainText(); };
    // Each call brings its own sign of completion. The first can wait for the last row to fill,
    // but before the second download that row is already full and would end the wait at once, so
    // that one waits for the line in the memo.
    const auto download = [&](const std::function<bool()>& done) {
        const int before = w.module().eventRecordsSent();
        QTest::mouseClick(list->ui().EvReq_Start, Qt::LeftButton);
        EXPECT_TRUE(w.scheduler.waitFor(30000, done)) << memo().toStdString();
        return w.module().eventRecordsSent() - before;
    };
    EXPECT_GE(download([&] { return !list->grid().cellText(kLength, 1).isEmpty(); }), kLength);
    // The last event asked for ended the download: it is in the book.
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        const auto module =
            book->resolveModule(contactIdAccountOfRecord(w.module().eventLog().front().data()));
        ASSERT_TRUE(module.ok()) << module.error().toStdString();
        EXPECT_EQ(book->events(module->id)->size(), std::size_t(kLength));
    }

    const auto fresh = sim::eventsAfter(w.module().eventLog().front(), 3);
    for (auto e = fresh.rbegin(); e != fresh.rend(); ++e)
        w.module().addEvent(*e);
    const int sent =
        download([&] { return memo().contains(QStringLiteral("Helyszínnapló: 3 új esemény")); });
    // Three new events and at least one known one to stop at, and at most 3 + 8 = 11, well below
    // the 30 asked for.
    EXPECT_GE(sent, 4);
    EXPECT_LE(sent, 3 + 8);
    // Every row is compared, so a shift by one where the new events meet the archived ones would
    // show.
    for (int row = 1; row <= kLength; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(list->grid().cellText(row, 1),
                  event_log::timeStamp(w.module().eventLog().at(std::size_t(row - 1)).data()));
    }
}

TEST_F(SiteBookWindowTest, DoNotRecordRecordsNothingAndIsKeptInTheSettings) {
    {
        // The block ends the first window before the second one is started on the same book.
        BookedWindow w(path);
        ASSERT_TRUE(w.identified());
        TFormSiteBook* window = w.openWindow();
        ASSERT_NE(window, nullptr);
        BookedWindow::click(window->ui().cbDoNotRecord);
        ASSERT_TRUE(window->ui().cbDoNotRecord->isChecked());
        w.read();
        BookedWindow::click(w.ui().btRefresh);
        w.scheduler.advance(SiteBookRecorder::kEventQuietMs + 5000);
        EXPECT_EQ(w.siteNameWindow(), nullptr);
        // Read from the file while the window is still open, so the choice must be saved when the
        // box is clicked and not only when the program closes.
        EXPECT_EQ(IniFile::load(w.context.settingsPath)
                      .value(QStringLiteral("SiteBook"), QStringLiteral("DoNotRecord")),
                  QStringLiteral("True"));
        auto book = openBook(path);
        ASSERT_TRUE(book);
        EXPECT_EQ(*book->countModules(), 0);
    }
    // The next start keeps to it, until the box is cleared.
    BookedWindow w(path, 10, QByteArrayLiteral("[SiteBook]\r\nDoNotRecord=True\r\n"));
    ASSERT_TRUE(w.identified());
    w.read();
    auto book = openBook(path);
    ASSERT_TRUE(book);
    EXPECT_EQ(*book->countModules(), 0);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->ui().cbDoNotRecord->isChecked());
    BookedWindow::click(window->ui().cbDoNotRecord);
    w.read();
    // Clearing the box takes effect at once: the very next read is recorded, without a restart.
    EXPECT_EQ(*book->countModules(), 1);
}

TEST_F(SiteBookWindowTest, ABookThatCannotBeWrittenDoesNotFailTheRead) {
    // A file that is no site book: the program must neither use nor overwrite it.
    const QByteArray foreign = QByteArrayLiteral("Customer list, do not delete\n");
    {
        // The block closes the file, so its content is written out before the window opens the
        // same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    BookedWindow w(path);
    ASSERT_TRUE(w.identified());
    w.read();
    EXPECT_EQ(w.ui().Progress->value(), w.ui().Progress->maximum());
    EXPECT_EQ(w.progressColour(), QColor(0, 128, 0)) << "the read itself succeeded";
    EXPECT_TRUE(w.ui().MainStatusPanel->text().contains(QStringLiteral("kész")))
        << w.ui().MainStatusPanel->text().toStdString();
    // Exactly one line: the user must learn that the visit was not recorded, but not be told
    // repeatedly for one read.
    EXPECT_EQ(w.memo().count(QStringLiteral("Helyszínnapló: a látogatás nem került rögzítésre")), 1)
        << w.memo().toStdString();
    EXPECT_EQ(w.siteNameWindow(), nullptr);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the file must be neither replaced nor added to.
    EXPECT_EQ(file.readAll(), foreign);
}

TEST_F(SiteBookWindowTest, TheModulesIdentityTextGivesTypeFirmwareAndDataVersion) {
    struct Case {
        const char* identity;
        const char* type;
        const char* firmware;
        const char* dataVersion;
    };
    // The double space in the first text must come out as a single one in the type, and the second
    // must lose the " / 2C3" after the data version. The third has none of the known parts, so the
    // whole text becomes the type and the other two fields stay empty.
    const Case cases[] = {
        {"GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:7", "GPRS Zalvo3", "GPRS Zalvo3 v2.04", "7"},
        {"GPRS  Zalvo3  GPRS Zalvo3 v2.04  DataVersion:7 / 2C3", "GPRS Zalvo3", "GPRS Zalvo3 v2.04",
         "7"},
        {"Zalvo3 bench module", "Zalvo3 bench module", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        ModuleFacts facts;
        // A value left from before. The third text names no firmware, so the field must be
        // emptied, not merely left alone.
        facts.firmware = QStringLiteral("stale");
        SiteBookRecorder::readIdentity(QString::fromLatin1(c.identity), facts);
        EXPECT_EQ(facts.type, QString::fromLatin1(c.type));
        EXPECT_EQ(facts.firmware, QString::fromLatin1(c.firmware));
        EXPECT_EQ(facts.dataVersion, QString::fromLatin1(c.dataVersion));
    }
}

// A module reached through the relay as `serial` ("ACCOUNT:UNIT"), read once at `site`.
qint64 recordRelayModule(SiteBook& book, const QString& serial, const QString& account,
                         const QString& site) {
    const auto numbers = parseRelaySerial(serial);
    EXPECT_TRUE(numbers.has_value()) << serial.toStdString();
    ModuleFacts facts;
    facts.account = account;
    // The fallback to 0 keeps the function from reading an empty result when the serial does not
    // parse. The EXPECT above has failed the test by then, but does not leave the function.
    facts.relayAccount = numbers ? numbers->first : 0;
    facts.relayUnit = numbers ? numbers->second : 0;
    facts.siteName = site;
    VisitRecord visit;
    visit.program = QStringLiteral("test");
    visit.link = VisitLink::Relay;
    visit.action = visit_action::Read;
    const auto receipt = book.recordVisit(facts, visit);
    EXPECT_TRUE(receipt.ok()) << receipt.error().toStdString();
    return receipt.ok() ? receipt->moduleId : 0;
}

// One module's verdict of a sweep that started at `started`, as the sweep keeps it: a visit
// "sweep" with one "reason: detail" a line; checked to its end or not.
struct Verdict {
    const char* serial;
    QStringList exceptions;
    // Counts only when there are exceptions: with none, the outcome is Done whatever this holds.
    bool checked = true;
};

void recordSweep(SiteBook& book, const QDateTime& started, const std::vector<Verdict>& verdicts) {
    for (const Verdict& v : verdicts) {
        const auto numbers = parseRelaySerial(QString::fromLatin1(v.serial));
        ASSERT_TRUE(numbers.has_value()) << v.serial;
        // Only the relay numbers are given, neither account nor site. The visit must find its
        // module by them, so the modules are recorded with recordRelayModule() first.
        ModuleFacts facts;
        facts.relayAccount = numbers->first;
        facts.relayUnit = numbers->second;
        VisitRecord visit;
        // All visits of one sweep carry the same start time, which is what they have in common as
        // one sweep. Another time makes another sweep.
        visit.at = started;
        visit.program = QStringLiteral("zalvo3ctl test");
        visit.link = VisitLink::Relay;
        visit.action = visit_action::Sweep;
        // No exceptions give Done, exceptions from a full check give Different, and a module whose
        // check did not reach its end gives Failed, as the unreachable one in the test does.
        visit.outcome = v.exceptions.isEmpty() ? VisitOutcome::Done
                        : v.checked            ? VisitOutcome::Different
                                               : VisitOutcome::Failed;
        visit.why = v.exceptions.join(u'\n');
        const auto recorded = book.recordVisit(facts, visit);
        ASSERT_TRUE(recorded.ok()) << recorded.error().toStdString();
    }
}

QList<QStringList> tableRows(const QTableWidget& table) {
    QList<QStringList> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        // A cell without an item reads as an empty text, so a table with gaps can be compared as a
        // whole without touching a null pointer.
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
        rows << cells;
    }
    return rows;
}

enum class Pointing { Click, DoubleClick, ReturnKey };

// A row picked as the user picks it: clicked, double-clicked or reached with the keys and
// activated with Return.
void pickRow(QTableWidget* table, int row, Pointing how) {
    QTableWidgetItem* item = table->item(row, 0);
    ASSERT_NE(item, nullptr);
    // Scrolling comes before the position is taken, since it moves the rows within the view.
    table->scrollToItem(item);
    const QPoint at = table->visualItemRect(item).center();
    switch (how) {
    case Pointing::Click:
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        break;
    case Pointing::DoubleClick:
        // What the window system delivers: a click, then the second press as a double click.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
        break;
    case Pointing::ReturnKey:
        table->setFocus();
        // Ctrl+Home first, because an earlier pick may have left the current cell anywhere. From
        // the first row, `row` steps down reach the wanted one: two for row 2.
        QTest::keyClick(table, Qt::Key_Home, Qt::ControlModifier);
        for (int r = 0; r < row; ++r)
            QTest::keyClick(table, Qt::Key_Down);
        QTest::keyClick(table, Qt::Key_Return);
        break;
    }
}

TEST_F(SiteBookWindowTest, TheLastSweepListsItsModulesWithExceptionsAndAClickChoosesOne) {
    std::map<QString, qint64> ids; // by relay serial
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        const char* const modules[][3] = {{"256:0B1", "1B01", "Bakery Main St"},
                                          {"257:0B2", "1B02", "Villa Kovacs"},
                                          {"258:0B3", "1B03", "Pharmacy"},
                                          {"259:0B4", "1B04", "Garage"},
                                          {"260:0B5", "1B05", ""},
                                          {"261:0B6", "1B06", "Office"}};
        for (const auto& m : modules)
            ids[QString::fromLatin1(m[0])] =
                recordRelayModule(*book, QString::fromLatin1(m[0]), QString::fromLatin1(m[1]),
                                  QString::fromLatin1(m[2]));
        recordRead(*book, QStringLiteral("2B02"), QStringLiteral("Tóth iroda")); // no relay
    }
    BookedWindow w(path);
    TFormSiteBook* window = w.openWindow();
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    EXPECT_EQ(u.gbLastSweep->title(), QStringLiteral("Utolsó ellenőrző kör"));
    // Before any sweep the panel says so in words and hides the table. The sweeps are recorded
    // only later, with the window already open.
    EXPECT_EQ(u.lbLastSweep->text(), QStringLiteral("Még nem futott ellenőrző kör."));
    EXPECT_EQ(u.tblLastSweep->rowCount(), 0);
    EXPECT_FALSE(u.tblLastSweep->isVisible());

    // Two sweeps; only the later one counts.
    const QDateTime earlier(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);
    const QDateTime later(QDate(2026, 12, 18), QTime(3, 0), Qt::UTC);
    {
        auto book = openBook(path);
        ASSERT_TRUE(book);
        // The two modules with exceptions here, 256:0B1 and 261:0B6, are clean in the later sweep.
        // If anything of the earlier one were mixed in, they would show up in the table.
        recordSweep(*book, earlier,
                    {{"256:0B1", {QStringLiteral("weak GSM: level 7")}},
                     {"261:0B6",
                      {QStringLiteral("periodic test late: last test report of "
                                      "2026-12-14 03:00")}}});
        recordSweep(*book, later,
                    {{"256:0B1", {}},
                     {"257:0B2", {QStringLiteral("drift: Alarm time: 5 -> 12")}},
                     {"258:0B3",
                      {QStringLiteral("test report failed on K1: test report of 2026-12-18 09:12"),
                       QStringLiteral("SIM expiry: expires 2027-01-05")}},
                     {"259:0B4", {QStringLiteral("unreachable: the module did not answer")}, false},
                     {"260:0B5", {QStringLiteral("no status: no status seen")}},
                     {"261:0B6", {}}});
    }
    BookedWindow::click(w.ui().btSiteBook); // shown again, read again
    // The sweep's time is fixed in UTC but shown as local time, so the expected text is converted
    // in the same way and the test holds in any time zone.
    const QString when = later.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // 256:0B1 and 261:0B6 are the two in order. The other four have exceptions, and the
    // unreachable module counts among them. Pharmacy counts once despite its two exceptions.
    EXPECT_EQ(u.lbLastSweep->text(),
              QStringLiteral("Indult: %1 – 6 modul: 2 rendben, 4 kivétellel").arg(when));
    EXPECT_TRUE(u.tblLastSweep->isVisible());
    // Exactly the modules with exceptions, by site, each exception split from its detail.
    const QList<QStringList> expected{
        {QStringLiteral("(helyszín neve nincs megadva)"), QStringLiteral("260:0B5"),
         QStringLiteral("no status"), QStringLiteral("no status seen")},
        {QStringLiteral("Garage"), QStringLiteral("259:0B4"), QStringLiteral("unreachable"),
         QStringLiteral("the module did not answer")},
        {QStringLiteral("Pharmacy"), QStringLiteral("258:0B3"),
         QStringLiteral("test report failed on K1; SIM expiry"),
         QStringLiteral("test report of 2026-12-18 09:12; expires 2027-01-05")},
        {QStringLiteral("Villa Kovacs"), QStringLiteral("257:0B2"), QStringLiteral("drift"),
         QStringLiteral("Alarm time: 5 -> 12")},
    };
    // Each line is split at its first colon followed by a space: "drift: Alarm time: 5 -> 12"
    // gives "drift" and "Alarm time: 5 -> 12". Several exceptions of one module share a row, with
    // reasons and details each joined by "; " in the same order.
    EXPECT_EQ(tableRows(*u.tblLastSweep), expected);
    EXPECT_EQ(u.tblLastSweep->horizontalHeaderItem(2)->text(), QStringLiteral("Kivétel"));

    // A row clicked, double-clicked or activated with Return chooses its module in the list; a
    // search that hides it is cleared, one that shows it stays.
    struct Pick {
        const char* search;
        int row;
        Pointing how;
        const char* serial;
        const char* site;
        const char* searchAfter;
    };
    // The rows are those of the table expected above. Searching "Villa" hides Pharmacy, so the
    // search must go, while "a" also occurs in Pharmacy and stays. The module without a site is
    // hidden by "Bakery", and its title is the placeholder text.
    const Pick picks[] = {
        {"", 3, Pointing::Click, "257:0B2", "Villa Kovacs", ""},
        {"", 1, Pointing::DoubleClick, "259:0B4", "Garage", ""},
        {"", 2, Pointing::ReturnKey, "258:0B3", "Pharmacy", ""},
        {"Villa", 2, Pointing::Click, "258:0B3", "Pharmacy", ""},
        {"a", 2, Pointing::Click, "258:0B3", "Pharmacy", "a"},
        {"Bakery", 0, Pointing::Click, "260:0B5", "(helyszín neve nincs megadva)", ""},
    };
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.serial);
        u.edSiteSearch->clear();
        QTest::keyClicks(u.edSiteSearch, QString::fromLatin1(p.search));
        BookedWindow::clickRow(u.tvModules, 0); // another module chosen first
        pickRow(u.tblLastSweep, p.row, p.how);
        const qint64 id = ids[QString::fromLatin1(p.serial)];
        EXPECT_EQ(window->shownModule(), id);
        const QModelIndex current = u.tvModules->currentIndex();
        ASSERT_TRUE(current.isValid());
        // The list can be filtered and is read in pages, so the current row is checked by the
        // module id it carries and not by its position.
        EXPECT_EQ(window->moduleList().row(current.row()).key.toLongLong(), id);
        EXPECT_TRUE(u.tvModules->selectionModel()->isRowSelected(current.row()));
        EXPECT_TRUE(u.lbModuleTitle->text().startsWith(QString::fromUtf8(p.site)))
            << u.lbModuleTitle->text().toStdString();
        EXPECT_EQ(u.edSiteSearch->text(), QString::fromLatin1(p.searchAfter));
    }

    // In English, the same panel in English words.
    BookedWindow::click(w.ui().spbENG);
    EXPECT_EQ(u.gbLastSweep->title(), QStringLiteral("Last sweep"));
    EXPECT_EQ(u.lbLastSweep->text(),
              QStringLiteral("Ran at %1 – 6 modules: 2 ok, 4 with exceptions").arg(when));
    EXPECT_EQ(u.tblLastSweep->horizontalHeaderItem(2)->text(), QStringLiteral("Exception"));
    // The rows must outlast the change of language, and item(0, 0) below would be null without
    // them. The placeholder for a missing site name is the program's own text, so it changes
    // language too.
    ASSERT_EQ(u.tblLastSweep->rowCount(), 4);
    EXPECT_EQ(u.tblLastSweep->item(0, 0)->text(), QStringLiteral("(no site name given)"));
}

// Every text the two windows show by design is in each shipped language.
TEST_F(SiteBookWindowTest, TheWindowsTextsAreTranslatedInEachLanguage) {
    // The forms are set up on bare widgets, without the window classes, so they hold the texts of
    // the design and nothing the program fills in later.
    QWidget book;
    Ui::TFormSiteBook bookForm;
    bookForm.setupUi(&book);
    QWidget name;
    Ui::TFormSiteName nameForm;
    nameForm.setupUi(&name);
    const std::pair<QWidget*, QString> windows[] = {{&book, QStringLiteral("SiteBook")},
                                                    {&name, QStringLiteral("SiteName")}};
    // Three language files are checked. Hungarian is not among them, as it is the language the
    // program has built in.
    for (int language = 0; language < 3; ++language) {
        SCOPED_TRACE(test::kLanguageNames[language]);
        const LanguageFile file = test::builtInLanguage(language);
        for (const auto& [window, section] : windows) {
            test::TranslatedWindow t{
                window, section, {QStringLiteral("Caption"), QStringLiteral("Hint")}};
            const auto shown = test::snapshot(t);
            for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
                const QString text = test::textOf(it.value());
                // Texts without a letter of any script, such as digits or punctuation, need no
                // translation, and "OK" is the same everywhere.
                if (!text.contains(QRegularExpression(QStringLiteral("\\p{L}"))) ||
                    text == QStringLiteral("OK"))
                    continue;
                // Removes the section and the one character that follows it: for "SiteBook" 9
                // characters go, which leaves a key in the form of "btSiteBook.Caption".
                const QString key = it.key().mid(section.size() + 1);
                EXPECT_TRUE(file.value(section, key).has_value())
                    << section.toStdString() << '/' << key.toStdString();
            }
        }
        // The button that opens the site book belongs to the main form, which is not among the
        // windows gone through above, so its caption is checked on its own.
        EXPECT_TRUE(file.value(QStringLiteral("MainForm"), QStringLiteral("btSiteBook.Caption")));
    }
}

} // namespace
