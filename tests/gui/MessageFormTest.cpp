/*
 * Checks how a message window sizes and places itself around its text. The fixture gives the form
 * a main window of known geometry and a fixed font, so the expected pixel values can be written as
 * plain numbers. Each test then shows a message and reads back the label, the OK button and the
 * outer size, which adds the design frame to the client size. Later tests cover a second message
 * while the window is open, the reset on closing, and a form without a main window.
 */
#include "QtPrinters.h"

#include <MessageLayout.h>
#include <TMessageForm.h>

#include "ui_TMessageForm.h"

#include <gtest/gtest.h>

using namespace zalvo;

namespace {

class MessageFormTest : public ::testing::Test {
protected:
    // Declared before the form, so it is destroyed after the form that was given its address.
    QWidget mainWindow;
    TMessageForm form;

    void SetUp() override {
        mainWindow.setGeometry(100, 50, 705, 572);
        form.setMainWindow(&mainWindow);
        // A font whose lines fit the 16-pixel line of the design, whatever the platform's
        // default font is.
        QFont font = form.ui().lbMessageText->font();
        font.setPixelSize(11);
        form.ui().lbMessageText->setFont(font);
        // A fatal failure here keeps the test body from running, so no layout numbers are checked
        // with a font that is too tall.
        ASSERT_LE(form.ui().lbMessageText->fontMetrics().height(), MessageLayout::kLineHeight);
    }
    QLabel& label() { return *form.ui().lbMessageText; }
    // The window's sizes as the layout counts them: frame included.
    QSize outer() const { return form.size().grownBy(TMessageForm::kDesignFrame); }
    QPushButton& ok() { return *form.ui().btnOK; }
};

TEST_F(MessageFormTest, HeightFollowsTheNumberOfLines) {
    struct Case {
        QString text;
        int height;
        int buttonTop;
    };
    // Each line after the first adds 16 to both values: three lines give 120 + 2 * 16 = 152 and 45
    // + 2 * 16 = 77. Four lines fall back to the one-line layout. CR LF counts as one break, not
    // two.
    const Case cases[] = {
        {"Nincs kapcsolat!", 120, 45}, {"Első sor\nMásodik sor", 136, 61},
        {"CR LF\r\nbreaks", 136, 61},  {"a lone CR\rbreaks too", 136, 61},
        {"one\ntwo\nthree", 152, 77},  {"one\ntwo\nthree\nfour", 120, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        form.showMessage(c.text);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(outer().height(), c.height);
        EXPECT_EQ(ok().y(), c.buttonTop);
        EXPECT_EQ(outer().width(), 300);
        // The client area is the outer size less the frame: under OK stays the design's
        // margin, not the height of a title bar on top of it.
        const int below = form.height() - (ok().y() + ok().height());
        EXPECT_GE(below, 8);
        EXPECT_LE(below, 30);
        form.close();
    }
}

TEST_F(MessageFormTest, ShortMessageIsCentredInTheWindowAndOnTheMainWindow) {
    form.showMessage("Sor egy\nSor kettő");
    // Halves go to the even neighbour: a label 101 wide gives 99.5 and so 100, and one 99 wide
    // gives 100.5 and also 100.
    EXPECT_EQ(label().x(), roundHalfEven((300 - label().width()) / 2.0));
    EXPECT_EQ(ok().x(), 115);
    const QRect main = mainWindow.frameGeometry();
    // (705 - 300) / 2 = 202.5 goes to 202; (572 - 136) / 2 = 218
    EXPECT_EQ(form.pos(), main.topLeft() + QPoint(202, 218));
}

TEST_F(MessageFormTest, WideMessageWidensTheWindow) {
    const QString wide(120, u'W');
    form.showMessage(wide);
    EXPECT_GT(label().width(), 270);
    EXPECT_EQ(outer().width(), label().width() + 40);
    EXPECT_EQ(label().x(), 16);
    EXPECT_EQ(ok().x(), roundHalfEven((outer().width() - ok().width()) / 2.0) - 4);
    EXPECT_EQ(outer().height(), 120);
    EXPECT_GE(form.width(), label().x() + label().width() + 8) << "the text stays inside";
}

TEST_F(MessageFormTest, SecondMessageWhileOpenReplacesTheText) {
    form.showMessage("first");
    ASSERT_TRUE(form.isVisible());
    form.showMessage("second line one\nsecond line two");
    EXPECT_EQ(form.messageText(), "second line one\nsecond line two");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(outer().height(), 136);
    EXPECT_EQ(ok().y(), 61);
}

TEST_F(MessageFormTest, CloseRestoresTheDesignLayout) {
    // Both wide and three lines long, so width and height have each left the design values before
    // the close.
    form.showMessage(QString(120, u'W') + "\nsecond\nthird");
    ASSERT_GT(outer().width(), 300);
    EXPECT_FALSE(form.closeInProgress());
    ok().click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(outer().width(), 300);
    EXPECT_EQ(ok().x(), 115);
    EXPECT_EQ(label().x(), 148);
    // The flag stays set after the window has gone; the next showMessage clears it.
    EXPECT_TRUE(form.closeInProgress());

    // The next message starts from the design width again.
    form.showMessage("short");
    EXPECT_FALSE(form.closeInProgress());
    EXPECT_EQ(outer().width(), 300);
    EXPECT_EQ(outer().height(), 120);
}

TEST_F(MessageFormTest, WithoutAMainWindowItStillShows) {
    TMessageForm alone;
    alone.showMessage("x");
    EXPECT_TRUE(alone.isVisible());
    EXPECT_EQ(alone.size().grownBy(TMessageForm::kDesignFrame).width(), 300);
}

} // namespace
