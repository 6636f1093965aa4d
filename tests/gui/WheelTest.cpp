// The mouse wheel over a parameter page scrolls the page; a value changes by the wheel only in
// the control the user chose by a click, never in one the pointer happens to cross.

#include "GuiTestSupport.h"

#include <CharGrid.h>
#include <WheelGuard.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// One notch of the wheel over the middle of `control`, delivered as the window system delivers
// it: to the innermost widget under the pointer, from where the application passes it on.
void wheelOver(QWidget* control, int notches) {
    const QPoint middle = control->rect().center();
    QWidget* target = control->childAt(middle);
    if (!target)
        target = control;
    const QPoint local = target->mapFrom(control, middle);
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marked as the window system's own, as QTest marks its mouse events: only such a wheel
    // event travels on to the parents that a widget leaves it to.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
    QApplication::processEvents();
}

// What the wheel could change in a control.
QString valueOf(const QWidget* control) {
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control))
        return spin->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return QString::number(combo->currentIndex());
    if (auto* grid = qobject_cast<const CharGrid*>(control))
        return grid->cells().join(u'|') + u'@' + QString::number(grid->currentCell());
    return {};
}

// The scroll bars' positions of a page.
QPoint scrolled(const QScrollArea* area) {
    return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

class WheelTest : public ::testing::Test {
protected:
    void SetUp() override {
        main = &harness.create();
        main->show();
        // Small enough that every parameter page scrolls.
        main->resize(main->minimumSizeHint().expandedTo(QSize(420, 300)));
        tabs = main->findChild<QTabWidget*>(QStringLiteral("pcMain"));
        pages = main->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        ASSERT_TRUE(tabs && pages);
        tabs->setCurrentWidget(main->findChild<QWidget*>(QStringLiteral("tsParameterSettings")));
        QApplication::processEvents();
    }

    // The controls of the current page whose value the wheel could change, with the page's
    // scroll area.
    std::pair<QScrollArea*, QList<QWidget*>> editableControls() {
        auto* area = pages->currentWidget()->findChild<QScrollArea*>();
        QList<QWidget*> controls;
        if (!area)
            return {area, controls};
        for (QWidget* w : area->widget()->findChildren<QWidget*>()) {
            if (WheelGuard::wheelEdits(w) && w->isVisibleTo(area) && w->isEnabled())
                controls << w;
        }
        return {area, controls};
    }

    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};
    TMainForm* main = nullptr;
    QTabWidget* tabs = nullptr;
    QTabWidget* pages = nullptr;
};

TEST_F(WheelTest, OverAControlWithoutFocusTheWheelScrollsThePageAndChangesNothing) {
    int checked = 0;
    for (int p = 0; p < pages->count(); ++p) {
        pages->setCurrentIndex(p);
        QApplication::processEvents();
        auto [area, controls] = editableControls();
        ASSERT_NE(area, nullptr) << pages->widget(p)->objectName().toStdString();
        QScrollBar* bar = area->verticalScrollBar();
        for (QWidget* control : controls) {
            const std::string name = control->objectName().toStdString();
            main->findChild<QWidget*>(QStringLiteral("btnFocusDummy"))->setFocus();
            area->ensureWidgetVisible(control);
            QApplication::processEvents();
            const QString before = valueOf(control);
            const QPoint from = scrolled(area);
            // Towards the end of the page unless it is already there.
            const int notches = bar->maximum() > 0 && bar->value() == bar->maximum() ? 1 : -1;
            wheelOver(control, notches);
            EXPECT_EQ(valueOf(control), before) << name << " changed by the wheel";
            EXPECT_FALSE(control->hasFocus()) << name << " took the focus from the wheel";
            if (bar->maximum() > 0) {
                EXPECT_NE(scrolled(area), from) << name << ": the page did not scroll";
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(WheelTest, AControlChosenByAClickTakesTheWheel) {
    struct Case {
        const char* page;
        const char* control;
    } cases[] = {{"TabSheetZones", "seZonaKiKesl1"}, {"TabSheetAlarmSettings", "seAlarmMax"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        pages->setCurrentWidget(main->findChild<QWidget*>(QString::fromLatin1(c.page)));
        QApplication::processEvents();
        auto* control = main->findChild<QWidget*>(QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        auto* area = pages->currentWidget()->findChild<QScrollArea*>();
        area->ensureWidgetVisible(control);
        QApplication::processEvents();
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // The click opens the list; Escape closes it and leaves the box chosen.
            QTest::mouseClick(combo, Qt::LeftButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QWidget* field = control->childAt(control->rect().center());
            QTest::mouseClick(field ? field : control, Qt::LeftButton, Qt::NoModifier,
                              (field ? field : control)->rect().center());
        }
        ASSERT_TRUE(control->hasFocus());
        const QString before = valueOf(control);
        const QPoint from = scrolled(area);
        wheelOver(control, 1);
        if (valueOf(control) == before)
            wheelOver(control, -1);
        EXPECT_NE(valueOf(control), before);
        EXPECT_EQ(scrolled(area), from) << "the page scrolled while the control took the wheel";
    }
}

} // namespace
