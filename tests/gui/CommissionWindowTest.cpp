// The "Commissioning" window driven as the installer does, end to end against the emulated
// module on a virtual clock: opened from the main window, a position confirmed with its button,
// the run's lines, and the report saved through the save dialog and read back with pdftotext.

#include "EmulatedMainWindow.h"

#include <TFormCommission.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

sim::FirmwareOptions reportingModule() {
    sim::FirmwareOptions options = test::quietModule(test::configuredPassword(), 10);
    options.shortStatusPeriod = 1000;
    options.gsmLevels = {12, 15, 18};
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

void typeInto(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

TEST(CommissionWindow, RunFromTheMainWindowAndSaveTheReport) {
    test::EmulatedMainWindow harness(reportingModule());
    harness.main->show();
    harness.scheduler.advance(6000);
    ASSERT_TRUE(harness.module().isLoggedIn());

    QTest::mouseClick(harness.ui().btCommission, Qt::LeftButton);
    TFormCommission* window = harness.main->commissionWindow();
    ASSERT_NE(window, nullptr);
    auto& u = window->ui();
    typeInto(u.edPositions, QStringLiteral("hall"));
    typeInto(u.seSurvey, QStringLiteral("5"));
    typeInto(u.seWait, QStringLiteral("60"));

    // The installer confirms the antenna's position when the window asks; a button that never
    // comes on fails the run's wait through Stop.
    int confirmations = 0;
    auto installer = harness.scheduler.createTimer(500, [&] {
        if (u.btPositionReady->isEnabled()) {
            ++confirmations;
            QTest::mouseClick(u.btPositionReady, Qt::LeftButton);
        } else if (harness.scheduler.now() > 600000) {
            QTest::mouseClick(u.btStop, Qt::LeftButton);
        }
    });
    installer->start();
    QTest::mouseClick(u.btStart, Qt::LeftButton);
    installer->stop();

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
    int looks = 0;
    auto answer = harness.scheduler.createTimer(200, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            if (++looks > 1) {
                ADD_FAILURE() << "the save dialog did not take the name";
                dialog->reject();
                return;
            }
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_NE(name, nullptr);
            ASSERT_NE(buttons, nullptr);
            dialog->setDirectory(dir.path());
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("handover.pdf"));
            if (QCompleter* completer = name->completer();
                completer && completer->popup() && completer->popup()->isVisible())
                QTest::keyClick(completer->popup(), Qt::Key_Escape);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        }
    });
    answer->start();
    QTest::mouseClick(u.btSaveReport, Qt::LeftButton);
    answer->stop();
    ASSERT_EQ(looks, 1);

    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {dir.filePath(QStringLiteral("handover.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(report.contains(QStringLiteral("kézbesítve"))) << report.toStdString();
    EXPECT_TRUE(report.contains(window->record().configurationSha256.left(40)));
    EXPECT_TRUE(report.contains(QStringLiteral("hall")));

    QTest::mouseClick(u.btClose, Qt::LeftButton);
    QApplication::processEvents();
}

} // namespace
