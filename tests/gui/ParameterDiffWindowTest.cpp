// After a compare that finds a difference, the main window lists every parameter the editor
// and the module hold differently, against the emulated module on a virtual clock; the compare
// itself ends as before (the red bar at the first differing block).

#include "CellText.h"
#include "EmulatedMainWindow.h"

#include <DiffEditorWords.h>
#include <EditorWording.h>
#include <LanguageFile.h>
#include <ParameterEditor.h>
#include <SecondaryWindows.h>
#include <TFormParameterDiff.h>

#include <QApplication>
#include <QFile>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace zalvo;

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);

struct DiffWindow : test::EmulatedMainWindow {
    DiffWindow() : test::EmulatedMainWindow(test::quietModule(test::configuredPassword(), 10)) {
        main->show();
        scheduler.advance(6000);
    }
    bool identified() { return module().isLoggedIn() && !ui().spbReadModule->isHidden(); }
    int recordOffset(const char* name) { return sim::findRecordData(module().image(), name); }
    std::uint8_t moduleByte(const char* name, int index) {
        return module().image()[static_cast<std::size_t>(recordOffset(name) + index)];
    }

    // The window's rows, cell by cell.
    std::vector<QStringList> rows() {
        std::vector<QStringList> out;
        const QTableWidget& table = *main->parameterDiffWindow()->ui().tblDifferences;
        for (int r = 0; r < table.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table.columnCount(); ++c)
                cells << (table.item(r, c) ? table.item(r, c)->text() : QString());
            out.push_back(cells);
        }
        return out;
    }
    QStringList headers() {
        QStringList out;
        const QTableWidget& table = *main->parameterDiffWindow()->ui().tblDifferences;
        for (int c = 0; c < table.columnCount(); ++c)
            out << table.horizontalHeaderItem(c)->text();
        return out;
    }
};

TEST(ParameterDiffWindowTest, ADifferingCompareListsEveryDifferingParameter) {
    DiffWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().spbReadModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.main->parameterDiffWindow(), nullptr) << "an equal compare lists nothing";

    // Two changes far apart: a listing that stopped at the first differing block would miss
    // the second.
    const std::uint8_t zone2 = w.moduleByte("ZONE_DELAY_IN", 1);
    w.ui().seZonaBeKesl2->setValue(zone2 + 15);
    w.ui().edSMS11->setText(QStringLiteral("Teszt jelentes"));
    const int firstBlock = w.recordOffset("ZONE_DELAY_IN") / 64;
    ASSERT_LT(firstBlock, (w.recordOffset("EVENT_SMS") + 10 * 161) / 64);
    const int read = w.module().blocksRead();

    // The bar moves on through the read of the rest of the module.
    int furthest = 0;
    QObject::connect(w.ui().Progress, &QProgressBar::valueChanged,
                     [&](int value) { furthest = std::max(furthest, value); });
    w.ui().spbCompareData->click();
    EXPECT_EQ(furthest, ParameterImage::kBlockCount + 2) << "the last block read shows";
    // The compare ends as it always has: red, at the first differing block.
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_EQ(w.ui().Progress->value(), firstBlock + 3);
    EXPECT_FALSE(w.ui().spbCompareData->isHidden()) << "the buttons come back after the listing";
    EXPECT_EQ(w.module().blocksRead() - read, 1 + ParameterImage::kBlockCount)
        << "the header check, then the compare's blocks and the rest, each once";

    TFormParameterDiff* window = w.main->parameterDiffWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Eltérő paraméterek"));
    EXPECT_EQ(w.headers(), (QStringList{QStringLiteral("Paraméter"), QStringLiteral("Elem"),
                                        QStringLiteral("Szerkesztő / fájl értéke"),
                                        QStringLiteral("Modul értéke")}));
    const auto rows = w.rows();
    ASSERT_EQ(rows.size(), 2u);
    // As the editor names them: its row label, its column (the zone) and its unit.
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Belépési késleltetés"), QStringLiteral("Z2"),
                                    QStringLiteral("%1 másodperc").arg(zone2 + 15),
                                    QStringLiteral("%1 másodperc").arg(zone2)}));
    EXPECT_EQ(rows[1][0], QStringLiteral("SMS üzenet  (max 160 karakter)"));
    EXPECT_EQ(rows[1][1], QStringLiteral("11. Tesztjelentés"));
    EXPECT_EQ(rows[1][2], QStringLiteral("\"Teszt jelentes\""));
    EXPECT_NE(rows[1][3], rows[1][2]);
    EXPECT_EQ(window->ui().tblDifferences->item(0, 0)->toolTip(),
              QStringLiteral("entry delay (ZONE_DELAY_IN)"));
    EXPECT_EQ(window->stateLine()->text(), QStringLiteral("Eltérő paraméterek száma: 2"));

    // Written, the module matches: the next compare is green and the list, no longer true,
    // goes with a line that says why.
    w.ui().spbWriteModule->click();
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_TRUE(w.rows().empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->stateLine()->text().startsWith(
        QStringLiteral("A legutóbbi összehasonlítás nem talált eltérést")));

    // Another difference refills the same window.
    sim::MemoryBlock block = w.module().block(firstBlock);
    const int offset = w.recordOffset("ZONE_DELAY_IN") % 64;
    block[static_cast<std::size_t>(offset)] = 77; // zone 1
    w.module().setBlock(firstBlock, block);
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.main->parameterDiffWindow(), window);
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_EQ(w.rows()[0][1], QStringLiteral("Z1"));
    EXPECT_EQ(w.rows()[0][3], QStringLiteral("77 másodperc"));
}

// Stop during the read of the rest of the module ends it, and the list of an earlier compare
// does not stay as if it were this one's.
TEST(ParameterDiffWindowTest, StopDuringTheRestOfTheModuleLeavesNoStaleList) {
    DiffWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().spbReadModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);
    w.ui().seZonaBeKesl1->setValue(w.moduleByte("ZONE_DELAY_IN", 0) + 1);
    w.ui().spbCompareData->click();
    TFormParameterDiff* window = w.main->parameterDiffWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(w.rows().size(), 1u);

    // The user presses Stop once the bar is well into the rest of the module.
    const int firstBlock = w.recordOffset("ZONE_DELAY_IN") / 64;
    bool pressed = false;
    QObject::connect(w.ui().Progress, &QProgressBar::valueChanged, [&](int value) {
        if (!pressed && value == firstBlock + 3 + 5) {
            pressed = true;
            QTest::mouseClick(w.ui().btnSTOP, Qt::LeftButton);
        }
    });
    const int read = w.module().blocksRead();
    w.ui().spbCompareData->click();
    ASSERT_TRUE(pressed);
    EXPECT_LT(w.module().blocksRead() - read, 1 + ParameterImage::kBlockCount - 20)
        << "the read ended at the Stop";
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_TRUE(w.rows().empty());
    EXPECT_TRUE(window->stateLine()->text().startsWith(
        QStringLiteral("A modul többi részének olvasása leállítva")));
    EXPECT_FALSE(w.ui().spbCompareData->isHidden());
    w.main->spbLangClick(0);
    EXPECT_TRUE(window->stateLine()->text().startsWith(
        QStringLiteral("Reading the rest of the module was stopped")));
    w.main->spbLangClick(-1);
}

TEST(ParameterDiffWindowTest, CaptionAndHeadersFollowTheLanguage) {
    DiffWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().spbReadModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);
    const int delay = w.moduleByte("ZONE_DELAY_IN", 0);
    w.ui().seZonaBeKesl1->setValue(delay + 1);
    w.ui().cbRel1Beep->setChecked(!w.ui().cbRel1Beep->isChecked());
    w.ui().spbCompareData->click();
    ASSERT_NE(w.main->parameterDiffWindow(), nullptr);
    const struct {
        int language;
        const char* caption;
        const char* moduleHeader;
        const char* parameter;
        const char* unit;
    } languages[] = {
        {0, "Differing parameters", "Module value", "Entry delay", "seconds"},
        {1, "Odlišné parametre", "Hodnota modulu", "Vstupné oneskorenie", "sekundy"},
        {2, "Parametri diferiți", "Valoare modul", "Întârziere la intrare", "secunde"},
        {-1, "Eltérő paraméterek", "Modul értéke", "Belépési késleltetés", "másodperc"}};
    for (const auto& l : languages) {
        w.main->spbLangClick(l.language);
        EXPECT_EQ(w.main->parameterDiffWindow()->windowTitle(), QString::fromUtf8(l.caption));
        EXPECT_EQ(w.headers().value(3), QString::fromUtf8(l.moduleHeader));
        // The rows follow too, in the editor's words of the language.
        const auto rows = w.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], QString::fromUtf8(l.parameter));
        EXPECT_EQ(rows[0][1], QStringLiteral("Z1"));
        EXPECT_EQ(rows[0][3], QStringLiteral("%1 %2").arg(delay).arg(QString::fromUtf8(l.unit)));
        EXPECT_EQ(rows[1][0], QStringLiteral("%1: %2").arg(w.ui().lbRelay1Col->text(),
                                                           w.ui().cbRel1Beep->text()));
    }
    const auto rows = w.rows();
    EXPECT_EQ(rows[1][2], w.ui().cbRel1Beep->isChecked() ? QStringLiteral("bejelölve")
                                                         : QStringLiteral("nincs bejelölve"));
    EXPECT_NE(rows[1][3], rows[1][2]);
}

// The differences of choices, check boxes and empty texts read as the editor shows them in each
// language, and every cell shows whole in the window as it opens.
TEST(ParameterDiffWindowTest, ValuesReadAsTheEditorShowsThemAndShowWhole) {
    DiffWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().spbReadModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);
    // The module holds: no report channel of event 1, no relay 1 event, no SMS text for event
    // 1, caller ID of user 1 "nothing", arming method 0.
    QWidget& main = *w.main;
    const auto box = [&](int n) {
        return main.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n));
    };
    for (int n : {41, 52, 63, 74, 85})
        box(n)->setChecked(false);
    for (int k = 0; k < 12; ++k)
        box(106 + k)->setChecked(false);
    w.ui().edSMS1->clear();
    w.ui().cmbCLIP1->setCurrentIndex(0);
    w.ui().seOnOffMode->setValue(0);
    w.ui().spbWriteModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);
    // The editor holds otherwise.
    box(85)->setChecked(true);  // centre of event 1
    box(106)->setChecked(true); // relay 1 on a phone call
    box(109)->setChecked(true); // ... and on event 03
    w.ui().edSMS1->setText(QStringLiteral("Teszt"));
    w.ui().cmbCLIP1->setCurrentIndex(2);
    w.ui().seOnOffMode->setValue(3);

    const struct {
        int language;
        const char* centre;
        const char* nothingChecked;
        const char* empty;
        const char* alwaysArmed;
    } languages[] = {
        {0, "Center", "none checked", "(empty)", "0 - Always armed"},
        {1, "Záložný GSM", "nič nezaškrtnuté", "(prázdne)", "0 - Vždy zakódované"},
        {2, "GSM de rezervă", "nimic bifat", "(gol)", "0 - Armat permanent"},
        {-1, "Tartalék GSM", "egyik sincs bejelölve", "(üres)", "0 - Mindig élesítve"}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        w.main->spbLangClick(l.language);
        // The window opens afresh, at its start size, in the language of the moment.
        if (TFormParameterDiff* open = w.main->parameterDiffWindow()) {
            open->close();
            QApplication::processEvents();
        }
        w.ui().spbCompareData->click();
        TFormParameterDiff* window = w.main->parameterDiffWindow();
        ASSERT_NE(window, nullptr);
        QApplication::processEvents();
        QTableWidget& table = *window->ui().tblDifferences;
        const auto row = [&](const char* record) -> QStringList {
            for (int r = 0; r < table.rowCount(); ++r) {
                if (table.item(r, 0)->toolTip().endsWith(QStringLiteral("(%1)").arg(record))) {
                    QStringList cells;
                    for (int c = 0; c < table.columnCount(); ++c)
                        cells << table.item(r, c)->text();
                    return cells;
                }
            }
            return {};
        };
        ASSERT_EQ(table.rowCount(), 5);
        const QString nothing = QString::fromUtf8(l.nothingChecked);
        EXPECT_EQ(row("EVENT_MATRIX").value(2), QString::fromUtf8(l.centre));
        EXPECT_EQ(row("EVENT_MATRIX").value(3), nothing);
        EXPECT_EQ(row("EVENT_SMS").value(2), QStringLiteral("\"Teszt\""));
        EXPECT_EQ(row("EVENT_SMS").value(3), QString::fromUtf8(l.empty));
        EXPECT_EQ(row("INCALL_CLIP").value(2), w.ui().cmbCLIP2->itemText(2).trimmed());
        EXPECT_EQ(row("INCALL_CLIP").value(3), w.ui().cmbCLIP2->itemText(0).trimmed());
        const auto label = [&](const char* name) {
            return main.findChild<QLabel*>(QString::fromLatin1(name))->text();
        };
        EXPECT_EQ(row("REL1_ACT").value(2),
                  label("lbRelEvent0") + QStringLiteral(", ") + label("lbRelEvent3"));
        EXPECT_EQ(row("REL1_ACT").value(3), nothing);
        EXPECT_EQ(row("ONOFF_MODE").value(2),
                  w.windows.onOffMode->ui().rgOnOffMode_3->text().simplified());
        EXPECT_EQ(row("ONOFF_MODE").value(3), QString::fromUtf8(l.alwaysArmed));

        // Every cell whole, none of them with a tip of its own words.
        for (int r = 0; r < table.rowCount(); ++r) {
            for (int c = 0; c < table.columnCount(); ++c) {
                SCOPED_TRACE(table.item(r, c)->text().toStdString());
                EXPECT_FALSE(test::drawnCut(table, r, c))
                    << "column width " << table.columnWidth(c);
                if (c != TFormParameterDiff::Parameter) {
                    EXPECT_EQ(test::tipOf(table, r, c), QString());
                }
            }
        }
    }

    // A text longer than the screen is wide ends in "…" and shows whole as its tip.
    const QString longText = QStringLiteral("Teszt jelentes ").repeated(10).trimmed();
    w.ui().edSMS1->setText(longText);
    w.ui().spbCompareData->click();
    QTableWidget& table = *w.main->parameterDiffWindow()->ui().tblDifferences;
    int sms = -1;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.item(r, TFormParameterDiff::EditorValue)->text().contains(longText))
            sms = r;
    }
    ASSERT_GE(sms, 0);
    EXPECT_TRUE(test::drawnCut(table, sms, TFormParameterDiff::EditorValue));
    EXPECT_EQ(test::tipOf(table, sms, TFormParameterDiff::EditorValue),
              QStringLiteral("\"%1\"").arg(longText));
    EXPECT_EQ(test::tipOf(table, sms, TFormParameterDiff::ModuleValue), QString());
}

// The command line words a difference from the design and the language files alone; every
// difference the editor has words for reads the same as in the window, in every language.
TEST(ParameterDiffWindowTest, TheCommandLineWordsDifferencesAsTheWindowDoes) {
    DiffWindow w;
    QFile designFile(QStringLiteral(ZALVO_MAIN_FORM_UI));
    ASSERT_TRUE(designFile.open(QIODevice::ReadOnly));
    const QByteArray design = designFile.readAll();
    QFile armingFile(QStringLiteral(ZALVO_ARMING_FORM_UI));
    ASSERT_TRUE(armingFile.open(QIODevice::ReadOnly));
    const QByteArray arming = armingFile.readAll();

    std::vector<ParameterDifference> differences;
    const auto add = [&](const char* record, const QString& element) {
        for (const char* a : {"0 - off", "1 - on", "2 - other", "3 - x", "30 s", "255 - x", "none",
                              "(none)", "S1 S4 centre", "S2 + unused bits 0x0020",
                              "phone call, event 03 Z2 alarm", "30 s [byte 1: 1e]"})
            differences.push_back({QString::fromLatin1(record), element, QString::fromLatin1(a),
                                   QStringLiteral("missing from the image"), QString()});
    };
    for (int zone = 1; zone <= 4; ++zone) {
        for (const char* record :
             {"ZONE_CIRCUIT", "ZONE_SENSE_TIME", "ZONE_DELAY_IN", "ZONE_DELAY_OUT", "ZONE_24H"})
            add(record, QStringLiteral("zone %1").arg(zone));
    }
    for (int event = 1; event <= 11; ++event) {
        for (const char* record : {"EVENT_CTID", "EVENT_MATRIX", "EVENT_SMS"})
            add(record, QStringLiteral("event %1 x").arg(event, 2, 10, QLatin1Char('0')));
    }
    for (int user = 1; user <= 4; ++user) {
        add("PHONE_NUMBERS", QStringLiteral("user %1").arg(user));
        add("INCALL_CLIP", QStringLiteral("user %1").arg(user));
    }
    for (int station = 1; station <= 2; ++station)
        add("PHONE_NUMBERS", QStringLiteral("monitoring station %1").arg(station));
    for (const char* record :
         {"SMSFW_NUMBER1", "SMSFW_NUMBER2", "CTID_ACCOUNT", "CENTRAL_MODE", "REL1_ACT", "REL1_TIME",
          "REL2_ACT", "REL2_TIME", "REL1_DEACTOFF", "REL2_DEACTOFF", "REL1_BEEP", "ALARMTIME",
          "TESTHOURS", "TEST_TIME_H", "TEST_TIME_M", "ONOFF_MODE", "NOARM_IF_ACTIVE", "ALARM_MAX",
          "REL2_GSMERR"})
        add(record, QString());

    const struct {
        int index;
        const char* file; // null: the built-in Hungarian
    } languages[] = {{0, "EN"}, {1, "SK"}, {2, "RO"}, {-1, nullptr}};
    for (const auto& l : languages) {
        SCOPED_TRACE(l.index);
        w.main->spbLangClick(l.index);
        std::optional<LanguageFile> file;
        if (l.file) {
            file = LanguageFile::load(
                QStringLiteral(":/lang/GPRS_Zalvo_%1.lng").arg(QString::fromLatin1(l.file)));
            ASSERT_TRUE(file.has_value());
            if (l.index == 2)
                file->useCommaBelowLetters();
        }
        const LanguageFile* words = file ? &*file : nullptr;
        DesignCaptions captions(design, words);
        captions.addWindow(arming, QStringLiteral("FormOnOffMode"), words);
        const CatalogueTexts texts(words);
        int worded = 0;
        for (const ParameterDifference& d : differences) {
            SCOPED_TRACE((d.parameter + u' ' + d.element + u' ' + d.valueA).toStdString());
            const ParameterDifference fromWindow = inEditorWords(d, *w.main, texts);
            const ParameterDifference fromFiles = inEditorWords(d, captions, texts);
            EXPECT_EQ(fromFiles.parameter.toStdString(), fromWindow.parameter.toStdString());
            EXPECT_EQ(fromFiles.element.toStdString(), fromWindow.element.toStdString());
            EXPECT_EQ(fromFiles.valueA.toStdString(), fromWindow.valueA.toStdString());
            EXPECT_EQ(fromFiles.valueB.toStdString(), fromWindow.valueB.toStdString());
            worded += fromWindow.parameter != d.parameter;
        }
        // The window has words for nearly every one of them.
        EXPECT_GT(worded, static_cast<int>(differences.size()) * 9 / 10);
    }
}

} // namespace
