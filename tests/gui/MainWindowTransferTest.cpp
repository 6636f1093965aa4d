// Read, write, compare and Stop through the main window's buttons, against the emulated module
// behind the simulated FTDI driver, on a virtual clock: what the editor shows, what reaches the
// module's memory and how the progress bar ends.

#include "EmulatedMainWindow.h"

#include <CharGrid.h>
#include <Configuration.h>
#include <LinkCore.h>
#include <ParameterEditor.h>
#include <ProgramContext.h>
#include <SecondaryWindows.h>
#include <SimulatedFtdiDriver.h>
#include <TMainForm.h>
#include <TMessageForm.h>
#include <TTextContainer.h>
#include <VirtualScheduler.h>

#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace zalvo;

namespace {

// The main window logged in to an identified emulated module.
struct TransferWindow : test::EmulatedMainWindow {
    TransferWindow() : test::EmulatedMainWindow(test::quietModule(test::configuredPassword(), 10)) {
        main->show();
        scheduler.advance(6000);
    }

    ParameterEditor& editor() { return main->parameterEditor(); }
    bool identified() { return module().isLoggedIn() && !ui().spbReadModule->isHidden(); }

    // The module's memory as it holds it now, by record.
    int recordOffset(const char* name) { return sim::findRecordData(module().image(), name); }
    std::uint8_t moduleByte(const char* name, int index) {
        const int data = recordOffset(name);
        return data < 0 ? 0 : module().image()[static_cast<std::size_t>(data + index)];
    }
    // A length-prefixed entry (phone number, SMS text) of the module's memory.
    QByteArray moduleEntry(const char* name, int entrySize, int entry) {
        const int data = recordOffset(name) + entry * entrySize;
        const auto* bytes = reinterpret_cast<const char*>(module().image().data() + data);
        return QByteArray(bytes + 1, static_cast<std::uint8_t>(bytes[0]));
    }

    // Everything the buttons move, for "the editor was left alone".
    QByteArray editorImage() {
        ParameterImage image;
        editor().buildImageFromEditor(image);
        return image.image();
    }
};

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

QString gridText(const CharGrid& grid) {
    return grid.cells().join(QString());
}

QString hexDigits(const QByteArray& bytes) {
    QString out;
    for (char b : bytes)
        out += QChar(u"0123456789ABCDEF"[static_cast<std::uint8_t>(b) & 0x0F]);
    return out;
}

// What the editor shows of the module's memory: a few controls of every kind.
void expectEditorShowsModule(TransferWindow& w) {
    const QSpinBox* delayIn[] = {w.ui().seZonaBeKesl1, w.ui().seZonaBeKesl2, w.ui().seZonaBeKesl3,
                                 w.ui().seZonaBeKesl4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(delayIn[i]->value(), w.moduleByte("ZONE_DELAY_IN", i)) << "zone " << i + 1;
    const int ctid = w.recordOffset("EVENT_CTID");
    for (int e : {1, 7, 11}) {
        const QByteArray code(
            reinterpret_cast<const char*>(w.module().image().data() + ctid + (e - 1) * 3), 3);
        EXPECT_EQ(gridText(w.editor().eventGrid(e)), hexDigits(code)) << "event " << e;
    }
    EXPECT_EQ(w.ui().edSMS1->text().toLatin1(), w.moduleEntry("EVENT_SMS", 161, 0));
    EXPECT_EQ(w.ui().edSMS11->text().toLatin1(), w.moduleEntry("EVENT_SMS", 161, 10));
    EXPECT_EQ(gridText(w.editor().userPhoneGrid(1)).toLatin1(),
              w.moduleEntry("PHONE_NUMBERS", 17, 0));
    EXPECT_EQ(gridText(w.editor().centrePhoneGrid(2)).toLatin1(),
              w.moduleEntry("PHONE_NUMBERS", 17, 5));
}

TEST(MainWindowTransferTest, ReadShowsTheModulesValuesInTheEditor) {
    TransferWindow w;
    ASSERT_TRUE(w.identified());
    ASSERT_EQ(w.moduleByte("ZONE_DELAY_IN", 0), 30);
    ASSERT_EQ(w.moduleEntry("PHONE_NUMBERS", 17, 0), QByteArrayLiteral("+36301234567"));
    // Values the module does not hold, so that the read has to change them.
    w.ui().seZonaBeKesl1->setValue(99);
    w.ui().edSMS1->setText(QStringLiteral("not from the module"));
    w.editor().eventGrid(1).setCells({"9", "9", "9"});

    w.ui().spbReadModule->click();
    expectEditorShowsModule(w);
    EXPECT_EQ(w.ui().Progress->maximum(), ModuleTransfer::kProgressMaximum);
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_FALSE(w.ui().spbReadModule->isHidden()) << "the buttons come back";
    EXPECT_TRUE(w.ui().spbReadModuleDisabled->isHidden());
    EXPECT_EQ(w.main->parameterImage().image().left(ModuleTransfer::kKeptBytes),
              QByteArray(reinterpret_cast<const char*>(w.module().image().data()),
                         ModuleTransfer::kKeptBytes));
}

TEST(MainWindowTransferTest, WrittenValuesReachTheModuleAndCompareFindsAChangedBlock) {
    TransferWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().spbReadModule->click();
    ASSERT_EQ(w.progressColour(), kGreen);

    w.ui().seZonaBeKesl2->setValue(45);
    w.ui().edSMS3->setText(QStringLiteral("Garazs nyitva"));
    w.editor().userPhoneGrid(2).setCells({"0", "6", "2", "0", "5", "5", "5", "1", "2", "3", "4"});
    w.editor().userPhoneGrid(1).setCellText(3, QStringLiteral("9"));
    const int written = w.module().blocksWritten();

    w.ui().spbWriteModule->click();
    EXPECT_EQ(w.module().blocksWritten() - written, ParameterImage::kBlockCount);
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_EQ(w.moduleByte("ZONE_DELAY_IN", 1), 45);
    EXPECT_EQ(w.moduleByte("ZONE_DELAY_IN", 0), 30) << "untouched values are written back as read";
    EXPECT_EQ(w.moduleEntry("EVENT_SMS", 161, 2), QByteArrayLiteral("Garazs nyitva"));
    EXPECT_EQ(w.moduleEntry("PHONE_NUMBERS", 17, 1), QByteArrayLiteral("06205551234"));
    EXPECT_EQ(w.moduleEntry("PHONE_NUMBERS", 17, 0), QByteArrayLiteral("+36901234567"));
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(w.module().image().data()), ParameterImage::kSize),
        w.editorImage());

    w.ui().spbCompareData->click();
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.progressColour(), kGreen);

    // One byte of block 7 changes in the module behind the program's back.
    sim::MemoryBlock block = w.module().block(7);
    block[20] = static_cast<std::uint8_t>(block[20] ^ 0x5A);
    w.module().setBlock(7, block);
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.ui().Progress->value(), 7 + 3);
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_FALSE(w.ui().spbCompareData->isHidden());

    // Written again, the module matches once more.
    w.ui().spbWriteModule->click();
    w.ui().spbCompareData->click();
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.progressColour(), kGreen);
}

// Event 1's SMS text with a double quote as its 29th character puts one at the start of
// block 5, where an identity block has its own (and another at byte 18). On the paced line the
// blocks come with pauses between them, so the identity check gets to look at each one.
TEST(MainWindowTransferTest, AQuoteAtTheStartOfABlockIsNoIdentity) {
    TransferWindow w;
    ASSERT_TRUE(w.identified());
    const QString shown = w.ui().lbVersion->text();
    w.driver.line().setPacing(true);
    w.driver.line().setLatency(16);
    ParameterImage image;
    for (int n = 0; n < ParameterImage::kBlockCount; ++n)
        image.setBlock(n, w.module().block(n));
    const int sms = image.findRecord(QStringLiteral("EVENT_SMS"));
    ASSERT_EQ(sms + 1 + 28, 5 * 64) << "event 1's 29th character opens block 5";
    image[sms] = 160;
    for (int i = 1; i <= 160; ++i)
        image[sms + i] = static_cast<std::uint8_t>(i == 29 || i == 47 ? '"' : 'a' + i % 26);
    for (const int block : {4, 5, 6, 7})
        w.module().setBlock(block, image.block(block));

    w.ui().spbReadModule->click();
    w.scheduler.advance(1000);
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.ui().lbVersion->text(), shown);
    EXPECT_FALSE(w.windows.message->messageText().contains(
        w.windows.texts->text("lbTXT_VELORIN_INCOMPATIBLE")));
    EXPECT_TRUE(w.identified()) << "the link and the buttons stay";
    EXPECT_EQ(w.main->parameterImage().at(5 * 64), '"');
    EXPECT_EQ(w.main->parameterImage().at(5 * 64 + 18), '"');

    w.ui().spbCompareData->click();
    w.scheduler.advance(1000);
    EXPECT_EQ(w.progressColour(), kGreen);
    EXPECT_TRUE(w.identified());
}

TEST(MainWindowTransferTest, StopDuringAReadLeavesTheEditorAsItWas) {
    TransferWindow w;
    ASSERT_TRUE(w.identified());
    // Real wire times, so that the read takes long enough to be stopped in the middle.
    w.driver.line().setPacing(true);
    w.driver.line().setLatency(16);
    w.ui().seZonaBeKesl1->setValue(99);
    w.ui().edSMS1->setText(QStringLiteral("kept"));
    const QByteArray before = w.editorImage();
    const QByteArray imageBefore = w.main->parameterImage().image();

    const Millis started = w.scheduler.now();
    auto stop = w.scheduler.createTimer(
        300, [&w] { w.ui().btnSTOP->click(); }, true);
    stop->start();
    w.ui().spbReadModule->click();
    const Millis took = w.scheduler.now() - started;

    EXPECT_GE(took, 300);
    EXPECT_LT(took, 2000) << "Stop ends the read at once";
    EXPECT_EQ(w.editorImage(), before);
    EXPECT_EQ(w.ui().seZonaBeKesl1->value(), 99);
    EXPECT_EQ(w.ui().edSMS1->text(), QStringLiteral("kept"));
    EXPECT_EQ(w.main->parameterImage().image(), imageBefore);
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_GT(w.ui().Progress->value(), 2);
    EXPECT_LT(w.ui().Progress->value(), 44);
    EXPECT_FALSE(w.ui().spbReadModule->isHidden());
    EXPECT_FALSE(w.main->transfer().transferActive());

    // The next read, once the answer to the stopped request is off the wire, reads it all.
    w.scheduler.advance(1000);
    w.ui().spbReadModule->click();
    expectEditorShowsModule(w);
    EXPECT_EQ(w.ui().Progress->value(), 44);
    EXPECT_EQ(w.progressColour(), kGreen);
}

TEST(MainWindowTransferTest, SilentModuleEndsTheReadWithNoConnectionAfterTheHeaderWait) {
    TransferWindow w;
    ASSERT_TRUE(w.identified());
    w.ui().seZonaBeKesl1->setValue(99);
    const QByteArray before = w.editorImage();
    w.driver.line().setSilent(true);

    const Millis started = w.scheduler.now();
    w.ui().spbReadModule->click();
    const Millis took = w.scheduler.now() - started;

    EXPECT_GE(took, 10000);
    EXPECT_LT(took, 11000);
    EXPECT_TRUE(w.windows.message->isVisible());
    EXPECT_EQ(w.windows.message->messageText(), QStringLiteral("Nincs kapcsolat!"));
    EXPECT_EQ(w.progressColour(), kRed);
    EXPECT_EQ(w.editorImage(), before);
    EXPECT_FALSE(w.ui().spbReadModule->isHidden());
    EXPECT_FALSE(w.main->transfer().transferActive());
}

} // namespace
