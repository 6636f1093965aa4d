// How the windows look to the user: the skin's controls, password fields and keys.

#include "GuiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>

using namespace zalvo;
using namespace zalvo::test;

namespace {

// Fixture that gives each test a freshly created and shown main window with the skin active. The
// folder is declared before the harness because the harness takes its path, and it is therefore
// also removed after the harness is gone. The main pointer does not own the window.
class LookTest : public ::testing::Test {
protected:
    void SetUp() override {
        main = &harness.create();
        main->show(); // the first show activates the skin
        ASSERT_TRUE(main->skin().isActive());
    }

    QTemporaryDir dir;
    ProgramHarness harness{dir.path()};
    TMainForm* main = nullptr;
};

// The darkest pixel of a part of a picture (0 black, 255 white).
int darkest(const QImage& image, const QRect& part) {
    // Starts at white, so a part that lies wholly outside the picture gives 255 and reads as "no
    // mark here".
    int dark = 255;
    const QRect r = part.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            dark = std::min(dark, qGray(image.pixel(x, y)));
    }
    return dark;
}

// Renders the widget itself, whatever covers it on the screen. The fixed 32-bit format makes the
// pixel reads independent of the platform's own picture format.
QImage picture(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(LookTest, EverySkinnedSpinBoxShowsItsArrows) {
    const QList<QSpinBox*> spins = main->findChildren<QSpinBox*>();
    // Guards the loop below, which would pass without checking anything if the search found no
    // spin boxes.
    ASSERT_GT(spins.size(), 10);
    QStringList blank;
    auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("pcMain"));
    auto* pages = main->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_TRUE(tabs && pages);
    tabs->setCurrentWidget(main->findChild<QWidget*>(QStringLiteral("tsParameterSettings")));
    for (QSpinBox* spin : spins) {
        // Disabled spin boxes are left out, since their arrows may rightly be drawn faint.
        if (!SkinManager::isSkinned(spin) || !spin->isEnabled())
            continue;
        // Drawn on its page as the user sees it: a page is laid out when it is chosen.
        for (int p = 0; p < pages->count(); ++p) {
            if (pages->widget(p)->isAncestorOf(spin))
                pages->setCurrentIndex(p);
        }
        // Choosing a page only posts its layout work; without this pass the button rectangles
        // could come from a page not yet laid out.
        QApplication::processEvents();
        // Away from both ends, so that neither arrow is drawn as "off".
        const QSignalBlocker quiet(spin);
        const int kept = spin->value();
        // The signal blocker above hides both this change and the later restore from the program.
        // A range of 1 to 8 gives (1 + 8) / 2 = 4, where stepping is possible both ways.
        spin->setValue((spin->minimum() + spin->maximum()) / 2);
        QStyleOptionSpinBox option;
        // The spin box's own option filler is protected, so the fields that the style needs for
        // the button rectangles are set by hand.
        option.initFrom(spin);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = true;
        const QRect up =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, spin);
        const QRect down = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                         QStyle::SC_SpinBoxDown, spin);
        const QImage image = picture(spin);
        spin->setValue(kept);
        // An arrow is a dark mark in the middle of the button's light face; a blank stub has
        // at most its bevel lines at the edges.
        const auto middle = [](const QRect& button) {
            // Takes 5 by 3 pixels around the centre: a centre of (10, 8) gives x 8 to 12 and y 7
            // to 9, clear of the bevel lines.
            return QRect(button.center() - QPoint(2, 1), QSize(5, 3));
        };
        // The empty checks come first because an empty rectangle still has a centre, and the
        // pixels there would say nothing about an arrow.
        if (up.isEmpty() || down.isEmpty() || darkest(image, middle(up)) > 128 ||
            darkest(image, middle(down)) > 128)
            blank << spin->objectName();
    }
    EXPECT_TRUE(blank.isEmpty()) << "spin boxes without arrows: " << blank.join(", ").toStdString();
}

TEST_F(LookTest, DisabledFieldsDoNotLookEditable) {
    auto& u = main->ui();
    // In USB mode the relay-server fields are disabled.
    ASSERT_FALSE(u.edServerIP->isEnabled());
    ASSERT_FALSE(u.MemoGPRS->isEnabled());
    // The centre pixel stands for the whole face, so it must fall on background and not on a
    // letter of the field's text.
    const QColor editable = picture(u.edSMS1).pixelColor(u.edSMS1->rect().center());
    for (QWidget* field : std::initializer_list<QWidget*>{u.edServerIP, u.edSerialNr, u.edPWD,
                                                          u.MemoGPRS, u.edSMS12, u.edSMS13}) {
        SCOPED_TRACE(field->objectName().toStdString());
        ASSERT_FALSE(field->isEnabled());
        QWidget* face = field;
        // A plain text edit is a scroll area: its text background is painted by the viewport,
        // while the outer widget also holds the frame.
        if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
            face = memo->viewport();
        const QColor shown = picture(face).pixelColor(face->rect().center() + QPoint(0, 0));
        EXPECT_NE(shown, editable) << "a disabled field has the face of an editable one";
        // A different colour is not enough; the disabled face must also be the darker one.
        EXPECT_LT(shown.lightness(), editable.lightness());
    }
}

TEST_F(LookTest, SwitchingTabsMovesNoOtherTab) {
    for (QTabWidget* tabs : main->findChildren<QTabWidget*>()) {
        SCOPED_TRACE(tabs->objectName().toStdString());
        QTabBar* bar = tabs->tabBar();
        const int kept = tabs->currentIndex();
        // Holds the tab rectangles seen with the first tab selected; every later selection must
        // give the same ones. A style that enlarges or shifts the selected tab would fail here.
        std::vector<QRect> first;
        for (int current = 0; current < tabs->count(); ++current) {
            tabs->setCurrentIndex(current);
            std::vector<QRect> rects;
            for (int i = 0; i < bar->count(); ++i)
                rects.push_back(bar->tabRect(i));
            if (first.empty())
                first = rects;
            EXPECT_EQ(rects, first) << "with tab " << current << " selected";
        }
        tabs->setCurrentIndex(kept);
    }
}

TEST_F(LookTest, PasswordFieldsShowStars) {
    // Collects password fields from three windows: the main one, the password entry and the
    // password change.
    std::vector<QLineEdit*> fields{main->ui().edPWD,
                                   harness.windows.passwordEntry->ui().PasswordIN};
    auto& change = harness.windows.newPassword->ui();
    for (QLineEdit* field : {change.edOldpw, change.PasswordChange1, change.PasswordChange})
        fields.push_back(field);
    for (QLineEdit* field : fields) {
        SCOPED_TRACE(field->objectName().toStdString());
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        // The hint is asked with the field itself, because a style may answer differently for each
        // widget.
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field),
                  u'*');
    }
}

TEST_F(LookTest, EnterInThePasswordChangeWindowPressesOk) {
    main->passwordWindows().showPasswordChange();
    TNewPW& window = *harness.windows.newPassword;
    auto& c = window.ui();
    // Delivers the key straight to the target, so the test does not depend on keyboard focus. The
    // event may live on the stack, since sendEvent handles it before returning and takes no
    // ownership.
    const auto enter = [&](QWidget* target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    };
    // The old password is the session's real one, so only the two new entries decide whether OK is
    // enabled.
    c.edOldpw->setText(QString::fromLatin1(main->passwordSession().accessPassword()));
    c.PasswordChange1->setText("2468");
    // "246" against "2468" is a mismatch, which keeps OK disabled.
    c.PasswordChange->setText("246");
    ASSERT_FALSE(c.btNewPW->isEnabled());
    int pressed = 0;
    QObject::connect(c.btNewPW, &QPushButton::clicked, [&] { ++pressed; });
    enter(c.PasswordChange);
    EXPECT_EQ(pressed, 0) << "a disabled OK is not pressed";

    c.PasswordChange->setText("2468");
    ASSERT_TRUE(c.btNewPW->isEnabled());
    enter(c.PasswordChange);
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(c.btNewPW->isEnabled()) << "the change was confirmed";
    window.close();
}

} // namespace
