// The "Commissioning" window driven as the installer does, end to end against the emulated
// module on a virtual clock: opened from the main window, a position confirmed with its button,
// the run's lines, and the report saved through the save dialog and read back with pdftotext.

#include "EmulatedMainWindow.h"
#include "SaveDialogDriver.h"

#include <BookRecords.h>
#include <SiteBook.h>
#include <TFormCommission.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

// Plays the installer's part at the commissioning window and checks what a run leaves behind. A
// firmware set up so that both test reports are delivered feeds a main window that logs in as the
// virtual clock is advanced. The click on Start comes back when the run has ended, so whatever the
// installer does meanwhile has to come from a timer on the harness's scheduler. The second test
// seeds a site book before the window exists, lets the run write to it and then reads it through a
// handle of its own.
sim::FirmwareOptions reportingModule() {
    sim::FirmwareOptions options = test::quietModule(test::configuredPassword(), 10);
    options.shortStatusPeriod = 1000;
    options.gsmLevels = {12, 15, 18};
    // Entries 10 and 11 are the channels that the run's list names K1 and K2; both are delivered,
    // which the expected verdict Passed relies on.
    options.testOutcomes = {{10, sim::channel::Delivered, 2000},
                            {11, sim::channel::Delivered, 3000}};
    return options;
}

QStringList lines(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// Ctrl+A selects what the field holds, so the keys replace it; without that a spin box's preset
// number would be mixed with the typed digits.
void typeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// The "-" sends the text to standard output. A pdftotext that cannot be started or takes longer
// than 30 real seconds gives an empty string, so a caller checks for that before it looks for
// words.
QString pdfText(const QString& path) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!text.waitForFinished(30000))
        return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

// The installer opens the commissioning window from the main window of a logged-in module.
TFormCommission* openCommissionWindow(test::EmulatedMainWindow& harness) {
    harness.main->show();
    harness.scheduler.advance(6000);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a pointer does not allow. The callers stop on a null window themselves.
    EXPECT_TRUE(harness.module().isLoggedIn());
    QTest::mouseClick(harness.ui().btCommission, Qt::LeftButton);
    return harness.main->commissionWindow();
}

TEST(CommissionWindow, RunFromTheMainWindowAndSaveTheReport) {
    test::EmulatedMainWindow harness(reportingModule());
    TFormCommission* window = openCommissionWindow(harness);
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    typeInto(u.edPositions, QStringLiteral("hall"));
    typeInto(u.seSurvey, QStringLiteral("5"));
    typeInto(u.seWait, QStringLiteral("60"));

    // The installer confirms the antenna's position when the window asks; a button that never
    // comes on fails the run's wait through Stop.
    int confirmations = 0;
    // Looks every 500 ms of virtual time. The enabled check comes first, so a click is counted
    // just when the button can take it.
    auto installer = harness.scheduler.createTimer(500, [&] {
        if (u.btPositionReady->isEnabled()) {
            ++confirmations;
            QTest::mouseClick(u.btPositionReady, Qt::LeftButton);
        } else if (harness.scheduler.now() > 600000) {
            // Once the virtual clock has passed 600000 ms, ten minutes, Stop ends the run, so that
            // the click on Start returns and the checks below can fail.
            QTest::mouseClick(u.btStop, Qt::LeftButton);
        }
    });
    // Started before the click on Start, because no line after that click runs until the run is
    // over.
    installer->start();
    QTest::mouseClick(u.btStart, Qt::LeftButton);
    installer->stop();

    // One position was typed, so one confirmation is due; a second would mean that the button came
    // on again for the same place.
    EXPECT_EQ(confirmations, 1);
    ASSERT_TRUE(window->verdict().has_value());
    EXPECT_EQ(*window->verdict(), commission::CommissionRun::Verdict::Passed)
        << lines(*u.lstSteps).join(u'\n').toStdString();
    const QString shown = lines(*u.lstSteps).join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("hall: ")));
    EXPECT_TRUE(shown.contains(QStringLiteral("K1: delivered ")));
    EXPECT_TRUE(shown.contains(QStringLiteral("K2: delivered ")));
    EXPECT_TRUE(u.btSaveReport->isEnabled());
    EXPECT_TRUE(u.btStart->isEnabled());

    // The report through the save dialog: the installer types a name and clicks Save.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A fatal failure inside the helper leaves just the helper; the macro ends the test too,
    // before pdftotext is given a file that was not saved.
    ASSERT_NO_FATAL_FAILURE(test::saveThroughDialog(harness.scheduler, *u.btSaveReport,
                                                    dir.filePath(QStringLiteral("handover.pdf"))));

    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {dir.filePath(QStringLiteral("handover.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput());
    // The report has the Hungarian word where the window's list has "delivered"; its accents also
    // show that the text comes through as UTF-8.
    EXPECT_TRUE(report.contains(QStringLiteral("kézbesítve"))) << report.toStdString();
    // The first 40 characters are enough, so a sum that the report breaks over two lines after
    // them still matches.
    EXPECT_TRUE(report.contains(window->record().configurationSha256.left(40)));
    EXPECT_TRUE(report.contains(QStringLiteral("hall")));

    QTest::mouseClick(u.btClose, Qt::LeftButton);
    QApplication::processEvents();
}

// With a site book: the report names the site and the customer the book holds for the module,
// and the run is a visit "commission" with the module's configuration as a version, its figures
// and the saved report's SHA-256 noted on the module.
TEST(CommissionWindow, TheRunIsAVisitOfTheSiteBook) {
    // Declared before the harness and so destroyed after it: the book's directory is still there
    // while the main window closes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bookPath = dir.filePath(QStringLiteral("sitebook.sqlite"));
    const sim::FirmwareOptions firmware = reportingModule();
    QString account;
    {
        // The block closes this handle on the book before the program opens the same file. The
        // account is taken from the default module image, since it is the key by which the module
        // is found again below.
        const sim::ModuleImage image = sim::buildDefaultModuleImage();
        account = contactIdAccountOfImage(
            QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size())));
        ASSERT_FALSE(account.isEmpty());
        BookLocation location;
        location.path = bookPath;
        auto book = SiteBook::open(location);
        ASSERT_TRUE(book.ok()) << book.error().toStdString();
        ModuleFacts facts;
        facts.account = account;
        facts.siteName = QStringLiteral("Kovács Pékség");
        VisitRecord earlier;
        earlier.program = QStringLiteral("test");
        earlier.link = VisitLink::None;
        earlier.action = visit_action::Read;
        // The visit comes first because its receipt carries the module id that setSiteFields needs
        // for the customer.
        const auto receipt = book.value()->recordVisit(facts, earlier);
        ASSERT_TRUE(receipt.ok()) << receipt.error().toStdString();
        SiteFields fields;
        fields.customer = QStringLiteral("Kovács Anna");
        ASSERT_TRUE(book.value()->setSiteFields(receipt->moduleId, fields).ok());
    }

    // The line options are the default ones, spelled out because the book's path comes after them.
    test::EmulatedMainWindow harness(firmware, sim::LineOptions::instant(), bookPath);
    TFormCommission* window = openCommissionWindow(harness);
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    // No position is typed this time, so no timer has to confirm one.
    typeInto(u.seSurvey, QStringLiteral("5"));
    typeInto(u.seWait, QStringLiteral("60"));
    QTest::mouseClick(u.btStart, Qt::LeftButton);
    ASSERT_TRUE(window->verdict().has_value());
    ASSERT_EQ(*window->verdict(), commission::CommissionRun::Verdict::Passed)
        << lines(*u.lstSteps).join(u'\n').toStdString();

    const QString reportPath = dir.filePath(QStringLiteral("handover.pdf"));
    ASSERT_NO_FATAL_FAILURE(
        test::saveThroughDialog(harness.scheduler, *u.btSaveReport, reportPath));
    const QString report = pdfText(reportPath);
    ASSERT_FALSE(report.isEmpty()) << "pdftotext (poppler-utils) is needed";
    EXPECT_TRUE(report.contains(QStringLiteral("Kovács Pékség"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Kovács Anna"))) << report.toStdString();

    BookLocation location;
    location.path = bookPath;
    // Opened anew while the window still stands, so the checks see what the run has already stored
    // and not something written at exit.
    auto book = SiteBook::open(location);
    ASSERT_TRUE(book.ok()) << book.error().toStdString();
    const auto found = book.value()->resolveModule(account);
    ASSERT_TRUE(found.ok()) << found.error().toStdString();
    const auto visits = book.value()->visits(found->id);
    ASSERT_TRUE(visits.ok() && !visits->empty());
    // The list also holds the "read" visit seeded above; the run's visit is expected last.
    const VisitEntry& visit = visits->back();
    EXPECT_EQ(visit.action, QStringLiteral("commission"));
    EXPECT_EQ(visit.outcome, VisitOutcome::Verified);
    // Number 0 stands for no version, and the next line dereferences the version it looks up, so
    // the test has to stop here.
    ASSERT_NE(visit.versionNumber, 0);
    EXPECT_EQ(book.value()->version(found->id, visit.versionNumber)->sha256,
              window->record().configurationSha256);
    const auto gsm = book.value()->gsmHistory(found->id);
    ASSERT_TRUE(gsm.ok() && !gsm->empty());
    EXPECT_EQ(gsm->back().visitId, visit.id);
    const auto notes = book.value()->notes(found->id);
    ASSERT_TRUE(notes.ok());
    QStringList noted;
    for (const NoteEntry& note : *notes)
        noted << note.text;
    // Joined, so it does not matter whether the figures and the sum stand in one note or in
    // several.
    const QString all = noted.join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("K1: delivered"))) << all.toStdString();
    QFile saved(reportPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Taken from the bytes on disk and written as lowercase hex, the spelling the note has to use
    // for the search to match.
    const QString reportSum = QString::fromLatin1(
        QCryptographicHash::hash(saved.readAll(), QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(all.contains(reportSum)) << all.toStdString();

    QTest::mouseClick(u.btClose, Qt::LeftButton);
    QApplication::processEvents();
}

} // namespace
