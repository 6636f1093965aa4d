// Controls placed by a design make room for a caption longer than their slot the way a grid
// would: the row moves along, columns stay aligned, boxes and the window grow, and the room is
// given back when the text is short again.

#include <DesignFlow.h>
#include <DesignScale.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace zalvo;

namespace {

// A window as the designs make them: two rows of caption and field inside a frame, a third
// row's field sharing the fields' column, a button far to the right with space before it,
// and a control of no size that is there to be unseen.
class DesignFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setObjectName(QStringLiteral("window"));
        window.resize(330, 200);
        frame = place<QGroupBox>(&window, "frame", {10, 10, 230, 120});
        frame->setTitle(QStringLiteral("Phones"));
        first = place<QLabel>(frame, "first", {10, 20, 80, 20});
        first->setText(QStringLiteral("Phone 1"));
        firstField = place<QLineEdit>(frame, "firstField", {94, 20, 120, 20});
        second = place<QLabel>(frame, "second", {10, 50, 80, 20});
        second->setText(QStringLiteral("Phone 2"));
        secondField = place<QLineEdit>(frame, "secondField", {94, 50, 120, 20});
        below = place<QLineEdit>(frame, "below", {94, 80, 60, 20});
        check = place<QCheckBox>(&window, "check", {244, 10, 70, 20});
        check->setText(QStringLiteral("On"));
        far = place<QLabel>(&window, "far", {10, 150, 100, 20});
        far->setText(QStringLiteral("Note"));
        farButton = place<QLabel>(&window, "farButton", {250, 150, 60, 20});
        farButton->setText(QStringLiteral("OK"));
        unseen = place<QCheckBox>(&window, "unseen", {0, 0, 0, 0});
        unseen->setText(QStringLiteral("a caption that is never shown"));
        fitDesignToFont(&window);
        for (QWidget* w : window.findChildren<QWidget*>())
            designed[w] = w->geometry();
        designSize = window.size();
    }

    template <class Control> Control* place(QWidget* parent, const char* name, QRect r) {
        auto* w = new Control(parent);
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(r);
        return w;
    }

    // Makes a label need `more` pixels beyond its slot.
    void lengthen(QLabel* label, int more) {
        QString text = label->text();
        while (label->fontMetrics().horizontalAdvance(text) <
               label->width() + more - label->fontMetrics().horizontalAdvance(u'x'))
            text += u'x';
        label->setText(text);
    }

    QWidget window;
    QGroupBox* frame = nullptr;
    QLabel *first = nullptr, *second = nullptr, *far = nullptr, *farButton = nullptr;
    QLineEdit *firstField = nullptr, *secondField = nullptr, *below = nullptr;
    QCheckBox *check = nullptr, *unseen = nullptr;
    std::map<QWidget*, QRect> designed;
    QSize designSize;
};

TEST_F(DesignFlowTest, NothingMovesWhileTheTextsFit) {
    fitDesignToTexts(&window);
    for (const auto& [w, r] : designed)
        EXPECT_EQ(w->geometry(), r) << w->objectName().toStdString();
    EXPECT_EQ(window.size(), designSize);
}

TEST_F(DesignFlowTest, ALongerCaptionMovesItsRowAndColumnAndGrowsItsBoxes) {
    lengthen(first, 40);
    fitDesignToTexts(&window);
    const int grew = first->width() - designed[first].width();
    EXPECT_GE(grew, 40);
    EXPECT_GE(first->width(), first->sizeHint().width() - 2);
    // The row's field moves along; the column's other fields move with it.
    for (QWidget* w : {static_cast<QWidget*>(firstField), static_cast<QWidget*>(secondField),
                       static_cast<QWidget*>(below)}) {
        EXPECT_EQ(w->x(), designed[w].x() + grew) << w->objectName().toStdString();
        EXPECT_EQ(w->size(), designed[w].size()) << w->objectName().toStdString();
    }
    // The caption below keeps its place and size.
    EXPECT_EQ(second->geometry(), designed[second]);
    // The frame grows by what its space on the right cannot take, and pushes its row.
    EXPECT_GE(frame->geometry().right(),
              secondField->mapTo(&window, QPoint(0, 0)).x() + secondField->width());
    EXPECT_GT(frame->width(), designed[frame].width());
    EXPECT_GE(check->x(), frame->geometry().right() + 1);
    EXPECT_GE(window.width(), check->x() + check->width());
    EXPECT_GT(window.width(), designSize.width());
    EXPECT_EQ(window.height(), designSize.height());
    // Another row, and what is not to be seen, stay as designed.
    EXPECT_EQ(far->geometry(), designed[far]);
    EXPECT_EQ(farButton->geometry(), designed[farButton]);
    EXPECT_EQ(unseen->geometry(), designed[unseen]);
}

TEST_F(DesignFlowTest, SpaceBeforeANeighbourIsTakenFirst) {
    // 140 px lie between the note and the button: a caption 60 px longer fits in them.
    lengthen(far, 60);
    fitDesignToTexts(&window);
    EXPECT_GE(far->width(), far->fontMetrics().horizontalAdvance(far->text()));
    EXPECT_EQ(farButton->geometry(), designed[farButton]);
    EXPECT_EQ(window.size(), designSize);
    // Longer than the space: the button moves by the rest, keeping a gap.
    lengthen(far, 200);
    fitDesignToTexts(&window);
    EXPECT_GT(farButton->x(), designed[farButton].x());
    EXPECT_GE(farButton->x(), far->x() + far->width());
    EXPECT_GE(window.width(), farButton->x() + farButton->width());
}

TEST_F(DesignFlowTest, AShorterTextGivesTheRoomBack) {
    const QString text = first->text();
    lengthen(first, 120);
    fitDesignToTexts(&window);
    ASSERT_GT(window.width(), designSize.width());
    first->setText(text);
    fitDesignToTexts(&window);
    for (const auto& [w, r] : designed)
        EXPECT_EQ(w->geometry(), r) << w->objectName().toStdString();
    EXPECT_EQ(window.size(), designSize);
}

TEST_F(DesignFlowTest, ControlsTheCodeHasPlacedSinceAreLeftWhereTheCodePutThem) {
    lengthen(first, 40);
    fitDesignToTexts(&window);
    // The program moves the check box itself, then the caption shortens again.
    check->move(5, 170);
    first->setText(QStringLiteral("Phone 1"));
    fitDesignToTexts(&window);
    EXPECT_EQ(check->pos(), QPoint(5, 170));
    EXPECT_EQ(firstField->geometry(), designed[firstField]);
}

TEST_F(DesignFlowTest, AWordWrappedCaptionGrowsDownAndMovesWhatIsBelow) {
    second->setWordWrap(true);
    second->setText(QStringLiteral("A caption of many words that needs several lines here"));
    fitDesignToTexts(&window);
    EXPECT_GT(second->height(), designed[second].height());
    EXPECT_EQ(second->width(), designed[second].width());
    EXPECT_GE(below->y(), designed[below].y());
    EXPECT_GE(frame->height(), below->y() + below->height());
}

} // namespace
