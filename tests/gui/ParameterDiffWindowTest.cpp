// After a compare that finds a difference, the main window lists every parameter the editor
// and the module hold differently, against the emulated module on a virtual clock; the compare
// itself ends as before (the red bar at the first differing block).

#include "EmulatedMainWindow.h"

#include <ParameterEditor.h>
#include <TFormParameterDiff.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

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

    w.ui().spbCompareData->click();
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
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("ZONE_DELAY_IN"), QStringLiteral("zone 2"),
                                    QStringLiteral("%1 s").arg(zone2 + 15),
                                    QStringLiteral("%1 s").arg(zone2)}));
    EXPECT_EQ(rows[1][0], QStringLiteral("EVENT_SMS"));
    EXPECT_EQ(rows[1][1], QStringLiteral("event 11 test report"));
    EXPECT_EQ(rows[1][2], QStringLiteral("\"Teszt jelentes\""));
    EXPECT_NE(rows[1][3], rows[1][2]);
    EXPECT_EQ(window->ui().tblDifferences->item(0, 0)->toolTip(), QStringLiteral("entry delay"));

    // Written, the module matches: the next compare is green and the list stays as it was.
    w.ui().spbWriteModule->click();
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_EQ(w.rows().size(), 2u);

    // Another difference refills the same window.
    sim::MemoryBlock block = w.module().block(firstBlock);
    const int offset = w.recordOffset("ZONE_DELAY_IN") % 64;
    block[static_cast<std::size_t>(offset)] = 77; // zone 1
    w.module().setBlock(firstBlock, block);
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.main->parameterDiffWindow(), window);
    ASSERT_EQ(w.rows().size(), 1u);
    EXPECT_EQ(w.rows()[0][1], QStringLiteral("zone 1"));
    EXPECT_EQ(w.rows()[0][3], QStringLiteral("77 s"));
}

TEST(ParameterDiffWindowTest, CaptionAndHeadersFollowTheLanguage) {
    DiffWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().seZonaBeKesl1->setValue(w.moduleByte("ZONE_DELAY_IN", 0) + 1);
    w.ui().spbCompareData->click();
    ASSERT_NE(w.main->parameterDiffWindow(), nullptr);
    const struct {
        int language;
        const char* caption;
        const char* moduleHeader;
    } languages[] = {{0, "Differing parameters", "Module value"},
                     {1, "Odlišné parametre", "Hodnota modulu"},
                     {2, "Parametri diferiți", "Valoare modul"},
                     {-1, "Eltérő paraméterek", "Modul értéke"}};
    for (const auto& l : languages) {
        w.main->spbLangClick(l.language);
        EXPECT_EQ(w.main->parameterDiffWindow()->windowTitle(), QString::fromUtf8(l.caption));
        EXPECT_EQ(w.headers().value(3), QString::fromUtf8(l.moduleHeader));
    }
}

} // namespace
