// Every text a user reads fits where it is shown, in each of the four languages and in faces of
// 9 to 14 points: captions of buttons, labels, check boxes, radio buttons, group boxes, tabs and
// grid headers, the event grids' columns and the event information window; no two controls side
// by side cover each other, and the main window stays on the screen. The screen's scale factor
// comes from the environment (QT_SCALE_FACTOR), so each scale runs as a process of its own.

#include "GuiTestSupport.h"

#include <DesignScale.h>

#include <EventHint.h>
#include <EventLog.h>
#include <TEventList.h>
#include <TFormGsmHistory.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

using namespace zalvo;
using namespace zalvo::test;

namespace {

const int kLanguages[] = {-1, 0, 1, 2};
const char* languageName(int language) {
    return language < 0 ? "Hungarian" : kLanguageNames[language];
}

// Shown when the window is, with every tab page of the way counted as shown.
bool shownWithItsWindow(QWidget* widget, QWidget* window) {
    for (QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        if (w->isHidden() && !qobject_cast<QStackedWidget*>(w->parentWidget()))
            return false;
    }
    return true;
}

QString plain(QString text) {
    // Mnemonic markers take no room; a doubled one shows as one.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

int widestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Every tab page laid out as the user sees it when choosing it: a page's layout runs only once
// the page is shown.
void layOutEveryPage(QWidget* window) {
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        // The pages around an inner tab widget are chosen first.
        std::vector<std::pair<QStackedWidget*, QWidget*>> kept;
        for (QWidget* w = tabs; w && w != window; w = w->parentWidget()) {
            if (auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget())) {
                kept.emplace_back(stack, stack->currentWidget());
                stack->setCurrentWidget(w);
            }
        }
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QApplication::processEvents();
        }
        tabs->setCurrentIndex(current);
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            it->first->setCurrentWidget(it->second);
    }
    QApplication::processEvents();
}

class Fit {
public:
    explicit Fit(QString language) : language_(std::move(language)) {}

    void check(const QString& where, int need, int room) {
        if (need > room)
            problems_ << QStringLiteral("%1: %2 needs %3 px, has %4")
                             .arg(language_, where)
                             .arg(need)
                             .arg(room);
    }
    const QStringList& problems() const { return problems_; }

    // The controls of one window.
    void window(QWidget* window) {
        // Laid out as the user sees it: shown.
        const bool hidden = !window->isVisible();
        if (hidden)
            window->show();
        layOutEveryPage(window);
        check(window);
        if (hidden)
            window->hide();
    }

private:
    void check(QWidget* window) {
        const QString name = window->objectName();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || w->objectName().isEmpty() ||
                w->objectName().startsWith(QStringLiteral("qt_")) || !shownWithItsWindow(w, window))
                continue;
            const QString where = name + u'.' + w->objectName();
            if (auto* button = qobject_cast<QPushButton*>(w))
                pushButton(where, button);
            else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                indicator(where, static_cast<QAbstractButton*>(w));
            else if (auto* tool = qobject_cast<QToolButton*>(w))
                toolButton(where, tool);
            else if (auto* label = qobject_cast<QLabel*>(w))
                this->label(where, label);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                groupBox(where, group);
            else if (auto* bar = qobject_cast<QTabBar*>(w))
                tabs(where, bar);
            else if (auto* table = qobject_cast<QTableWidget*>(w))
                header(where, table);
            if (!qobject_cast<QGroupBox*>(w) && !qobject_cast<QTabBar*>(w))
                insideParent(where, w);
        }
        overlaps(window, window);
    }

    // What a control needs is what it says it needs: its own size hints. A control narrower
    // or lower than its smallest size cuts its caption; a label in words that wrap needs the
    // height its width gives.
    void byHints(const QString& where, QWidget* w) {
        const QSize smallest = w->minimumSizeHint();
        if (!smallest.isValid())
            return;
        check(where, smallest.width(), w->width());
        check(where + QStringLiteral(" (height)"), smallest.height(), w->height());
    }

    void pushButton(const QString& where, QPushButton* button) {
        if (!plain(button->text()).isEmpty())
            byHints(where, button);
    }

    void indicator(const QString& where, QAbstractButton* button) {
        if (!plain(button->text()).isEmpty())
            byHints(where, button);
    }

    void toolButton(const QString& where, QToolButton* button) {
        if (plain(button->text()).isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        byHints(where, button);
    }

    void label(const QString& where, QLabel* label) {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText || Qt::mightBeRichText(text))
            return;
        if (label->wordWrap()) {
            check(where + QStringLiteral(" (height)"), label->heightForWidth(label->width()),
                  label->height());
            return;
        }
        // A plain label's smallest size is its whole text.
        check(where, label->sizeHint().width(), label->width());
        check(where + QStringLiteral(" (height)"), label->minimumSizeHint().height(),
              label->height());
    }

    void groupBox(const QString& where, QGroupBox* group) {
        if (!group->title().isEmpty())
            byHints(where, group);
    }

    void tabs(const QString& where, QTabBar* bar) {
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            const QRect tab = bar->tabRect(i);
            const QString text = plain(bar->tabText(i));
            check(QStringLiteral("%1 tab %2").arg(where).arg(i),
                  bar->fontMetrics().horizontalAdvance(text) + space / 2, tab.width());
            check(QStringLiteral("%1 tab %2 (in the bar)").arg(where).arg(i), tab.right(),
                  bar->width() - 1);
        }
    }

    void header(const QString& where, QTableWidget* table) {
        const QHeaderView* header = table->horizontalHeader();
        if (header->isHidden())
            return;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->horizontalHeaderItem(c);
            if (!item || item->text().isEmpty() || header->isSectionHidden(c))
                continue;
            check(QStringLiteral("%1 header %2").arg(where).arg(c),
                  header->fontMetrics().horizontalAdvance(item->text()) + 2 * margin,
                  header->sectionSize(c));
        }
    }

    // A control's text must not run under the frame of the box it sits in.
    void insideParent(const QString& where, QWidget* w) {
        auto* frame = qobject_cast<QGroupBox*>(w->parentWidget());
        if (!frame)
            return;
        check(where + QStringLiteral(" (in ") + frame->objectName() + u')', w->geometry().right(),
              frame->contentsRect().right());
    }

    // Controls placed side by side in one parent do not cover each other, anywhere in the window.
    void overlaps(QWidget* window, QWidget* parent) {
        // A tab bar places its own scroll arrows; whether the tabs fit is checked with them.
        if (qobject_cast<QTabBar*>(parent))
            return;
        QList<QWidget*> placed;
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow())
                continue;
            overlaps(window, w);
            if (w->isHidden() || w->objectName().isEmpty() ||
                w->objectName().startsWith(QStringLiteral("qt_")) || w->width() <= 0 ||
                w->height() <= 0 || !shownWithItsWindow(w, window))
                continue;
            placed << w;
        }
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRect common = placed[i]->geometry() & placed[j]->geometry();
                if (!common.isEmpty())
                    problems_ << QStringLiteral("%1: %2.%3 and %4 overlap by %5 x %6 px")
                                     .arg(language_, window->objectName(), placed[i]->objectName(),
                                          placed[j]->objectName())
                                     .arg(common.width())
                                     .arg(common.height());
            }
        }
    }

    QString language_;
    QStringList problems_;
};

// The face's size in points, the test's parameter.
class TextFitTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        QFont face = QApplication::font();
        face.setPointSize(GetParam());
        QApplication::setFont(face);
        harness = std::make_unique<ProgramHarness>(dir.path());
        main = &harness->create();
        main->show();
        main->events().btLongEventListClick();
        ASSERT_NE(main->events().eventList(), nullptr);
    }
    void TearDown() override {
        if (TEventList* list = main->events().eventList())
            list->close();
    }

    // Every window whose texts the user reads, with the texts of the active language.
    std::vector<QWidget*> windows() {
        std::vector<QWidget*> all;
        for (const TranslatedWindow& t : translatedWindows(*main, harness->windows)) {
            if (t.window != harness->windows.texts.get() &&
                t.window != harness->windows.message.get())
                all.push_back(t.window);
        }
        all.push_back(main->events().eventList());
        // Their texts come from the catalogue when they are shown.
        main->passwordWindows().showPasswordChange();
        harness->windows.newPassword->close();
        main->passwordWindows().showPasswordEntry();
        harness->windows.passwordEntry->close();
        all.push_back(harness->windows.newPassword.get());
        return all;
    }

    QTemporaryDir dir;
    std::unique_ptr<ProgramHarness> harness;
    TMainForm* main = nullptr;
};

// The scale factor the process runs at.
qreal scaleFactor() {
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && factor > 0 ? factor : 1.0;
}

TEST_P(TextFitTest, CaptionsFitTheirControlsInEveryLanguage) {
    QStringList problems;
    for (int language : kLanguages) {
        main->spbLangClick(language);
        Fit fit{QString::fromLatin1(languageName(language))};
        for (QWidget* window : windows())
            fit.window(window);
        problems << fit.problems();
    }
    EXPECT_TRUE(problems.isEmpty())
        << problems.size() << " texts do not fit:\n  " << problems.join("\n  ").toStdString();
}

// A translation may well be longer than any of today's: every caption half as long again still
// finds room, its neighbours moving aside and its window growing; with the shorter texts the
// window can be made as small again as before.
TEST_P(TextFitTest, LongerCaptionsGetRoomAndGiveItBack) {
    main->spbLangClick(0);
    const std::vector<QWidget*> all = windows();
    std::map<QWidget*, QSize> smallest;
    std::vector<std::pair<QWidget*, QString>> originals;
    const auto lengthen = [](const QString& text) {
        return text.isEmpty() ? text : text + QStringLiteral(" ") + text.left(text.size() / 2);
    };
    for (QWidget* window : all) {
        // Measured as it shows, like everything the test checks.
        const bool hidden = !window->isVisible();
        if (hidden)
            window->show();
        QApplication::processEvents();
        smallest[window] = window->minimumSizeHint();
        if (hidden)
            window->hide();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || w->objectName().isEmpty() ||
                w->objectName().startsWith(QStringLiteral("qt_")))
                continue;
            // The status line shortens its own line to the room it has (its tip holds the
            // whole line): a text set past it is not one the user ever sees.
            if (w == main->ui().MainStatusPanel)
                continue;
            if (auto* label = qobject_cast<QLabel*>(w)) {
                originals.emplace_back(w, label->text());
                label->setText(lengthen(label->text()));
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                originals.emplace_back(w, button->text());
                button->setText(lengthen(button->text()));
            } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                originals.emplace_back(w, group->title());
                group->setTitle(lengthen(group->title()));
            }
        }
    }
    Fit fit{QStringLiteral("English, longer")};
    QApplication::processEvents();
    for (QWidget* window : all) {
        growToContents(window);
        fit.window(window);
    }
    EXPECT_TRUE(fit.problems().isEmpty()) << fit.problems().size() << " texts do not fit:\n  "
                                          << fit.problems().join("\n  ").toStdString();

    for (auto& [w, text] : originals) {
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            group->setTitle(text);
    }
    QApplication::processEvents();
    for (QWidget* window : all)
        EXPECT_EQ(window->minimumSizeHint(), smallest[window])
            << window->objectName().toStdString();
}

// An event whose twelve report channels carry the given states, at minute `minute`.
std::array<std::uint8_t, 36> eventRecord(int type, const std::vector<std::uint8_t>& channels,
                                         int minute = 7) {
    std::array<std::uint8_t, 36> r{};
    for (std::size_t c = 0; c < 12; ++c)
        r[1 + c] = channels[c % channels.size()];
    r[17] = static_cast<std::uint8_t>(type);
    r[18] = 0x12;
    r[19] = 0x34;
    r[20] = 0x18;
    r[21] = 0x11;
    r[22] = 0x30;
    r[23] = 0x01;
    r[25] = 0x10;
    r[26] = 24;
    r[27] = 12;
    r[28] = 28;
    r[29] = 23;
    r[30] = static_cast<std::uint8_t>(minute);
    r[31] = 59;
    return r;
}

// Report outcomes: delivered, failed, in progress, skipped, stopped, timed out, not reported;
// and channels still at work or delayed, for every event state.
const std::vector<std::uint8_t> kOutcomes{0x7A, 0x6E, 0x7E, 0x76, 0x5E, 0x3E, 0x00};
const std::vector<std::vector<std::uint8_t>> kStates{{0x7A}, {0x5E}, {0xFE},
                                                     {0x7F}, {0x7E}, {0x00}};

// Every cell text in view shows whole, and the columns end within the grid's view.
void expectWholeColumns(QTableWidget* table, const QString& where) {
    // The grid takes the window's face, a little smaller at most.
    EXPECT_GE(table->font().pointSizeF(), QApplication::font().pointSizeF() - 2.5)
        << where.toStdString();
    const QFontMetrics metrics(table->font());
    const int margin =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
    const int last = table->columnCount() - 1;
    QStringList widths;
    for (int c = 0; c <= last; ++c)
        widths << QString::number(table->columnWidth(c));
    // Where the window already takes the screen's whole width, the grid scrolls to its end.
    const QWidget* window = table->window();
    const bool screenWide =
        window->frameGeometry().width() >= window->screen()->availableGeometry().width() - 1;
    QScrollBar* scroll = table->horizontalScrollBar();
    const int scrolled = scroll->value();
    if (screenWide)
        scroll->setValue(scroll->maximum());
    EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last),
              table->viewport()->width())
        << where.toStdString() << ": the state column runs out of view; columns "
        << widths.join(u' ').toStdString() << ", face " << table->font().pointSizeF();
    scroll->setValue(scrolled);
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            if (!item || item->text().isEmpty())
                continue;
            EXPECT_LE(metrics.horizontalAdvance(item->text()) + margin, table->columnWidth(c))
                << where.toStdString() << " row " << r + 1 << " column " << c << ": "
                << item->text().toStdString();
        }
    }
}

// The page in view and the area it scrolls in.
QScrollArea* scrollingPage(QTabWidget* tabs) {
    QWidget* page = tabs->currentWidget();
    if (auto* inner = page->findChild<QTabWidget*>())
        return scrollingPage(inner);
    return page->findChild<QScrollArea*>();
}

// The main window, frame and all, lies within the screen's available area, in every language;
// where the face is one the screen holds the design for, nothing needs scrolling either. The
// tab bar, the status line and the flags stay in view: only a page's contents scroll.
TEST_P(TextFitTest, MainWindowStaysOnTheScreen) {
    const QRect area = main->screen()->availableGeometry();
    const QSize screen = main->screen()->size() * scaleFactor();
    // At the standard face on a 1366 x 768 screen, and up to 11 points at 1.5 on 1920 x 1080.
    const bool holdsTheDesign =
        (scaleFactor() == 1.0 && GetParam() <= 11) || (scaleFactor() == 1.5 && GetParam() <= 9);
    auto* tabs = main->findChild<QTabWidget*>(QStringLiteral("pcMain"));
    auto* inner = main->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    ASSERT_TRUE(tabs && inner);
    for (int language : kLanguages) {
        SCOPED_TRACE(languageName(language));
        main->spbLangClick(language);
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            for (int sub = 0;
                 sub < (tabs->currentWidget()->isAncestorOf(inner) ? inner->count() : 1); ++sub) {
                inner->setCurrentIndex(sub);
                QApplication::processEvents();
                EXPECT_TRUE(area.contains(main->frameGeometry()))
                    << "page " << page << ": window at " << main->frameGeometry().x() << ','
                    << main->frameGeometry().y() << ' ' << main->frameGeometry().width() << 'x'
                    << main->frameGeometry().height() << " on a screen of " << screen.width() << 'x'
                    << screen.height();
                QScrollArea* scroll = scrollingPage(tabs);
                ASSERT_NE(scroll, nullptr) << "page " << page << '.' << sub;
                if (holdsTheDesign) {
                    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
                        << "page " << page << '.' << sub;
                    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
                        << "page " << page << '.' << sub;
                }
                // Every page can be reached: it scrolls to its last corner.
                scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                const QWidget* contents = scroll->widget();
                const QPoint corner = contents->mapTo(
                    scroll->viewport(), QPoint(contents->width() - 1, contents->height() - 1));
                EXPECT_TRUE(scroll->viewport()->rect().contains(corner))
                    << "page " << page << '.' << sub << ": its last corner is out of reach";
            }
        }
    }
    for (QWidget* w :
         {static_cast<QWidget*>(main->ui().MainStatusPanel),
          static_cast<QWidget*>(main->ui().panLanguage), static_cast<QWidget*>(tabs->tabBar())}) {
        const QRect shown(w->mapTo(main, QPoint(0, 0)), w->size());
        EXPECT_TRUE(main->rect().contains(shown))
            << w->objectName().toStdString() << " out of view at " << shown.y() << " of "
            << main->height();
    }
}

// The windows the main window opens come up over it, wholly on the screen, even when the face
// makes them larger than the design.
TEST_P(TextFitTest, SecondaryWindowsOpenOverTheMainWindowOnTheScreen) {
    const QRect area = main->screen()->availableGeometry();
    const auto expectOver = [&](QWidget* window, const char* name) {
        ASSERT_TRUE(window && window->isVisible()) << name;
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << name << " at " << frame.x() << ',' << frame.y() << ' '
                                          << frame.width() << 'x' << frame.height();
        // Centred on the main window where the screen allows it.
        const QPoint wanted =
            main->frameGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2);
        const int left = std::clamp(wanted.x(), area.left(), area.right() + 1 - frame.width());
        const int top = std::clamp(wanted.y(), area.top(), area.bottom() + 1 - frame.height());
        EXPECT_LE((frame.topLeft() - QPoint(left, top)).manhattanLength(), 2) << name;
    };
    // Left where the user last had it, in the corner.
    harness->windows.details->move(area.topLeft());
    harness->windows.details->show();
    harness->windows.details->close();
    main->move(area.right() - 200, area.bottom() - 150);
    QApplication::processEvents();
    QTest::mouseClick(main->ui().btDetails, Qt::LeftButton);
    expectOver(harness->windows.details.get(), "details");
    harness->windows.details->close();

    main->move(area.topLeft());
    QProgressBar* bar = main->ui().pbTerero;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->rect().center());
    QApplication::processEvents();
    expectOver(main->gsmHistoryWindow(), "GSM history");
}

// Every window the user reads opens within the screen's available area, frame included, even
// where its texts ask for more room than the screen has.
TEST_P(TextFitTest, EveryWindowOpensOnTheScreen) {
    const QRect area = main->screen()->availableGeometry();
    for (int language : kLanguages) {
        SCOPED_TRACE(languageName(language));
        main->spbLangClick(language);
        for (QWidget* window : windows()) {
            const bool shown = window->isVisible();
            window->show();
            QApplication::processEvents();
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(area.contains(frame))
                << window->objectName().toStdString() << " at " << frame.x() << ',' << frame.y()
                << ' ' << frame.width() << 'x' << frame.height() << ", smallest "
                << window->minimumSizeHint().width() << 'x' << window->minimumSizeHint().height();
            if (!shown)
                window->hide();
        }
    }
}

TEST_P(TextFitTest, EventGridsShowEveryColumnWholeInEveryLanguage) {
    TEventList* list = main->events().eventList();
    for (int language : kLanguages) {
        SCOPED_TRACE(languageName(language));
        main->spbLangClick(language);
        EventLog& log = main->events().log();
        log.refresh();
        list->ui().ECount->setValue(1000);
        list->evReqStartClick();
        for (int n = 1; n <= 8; ++n)
            log.storeEventRecord(
                n,
                eventRecord(n + 2, kStates[static_cast<std::size_t>(n) % kStates.size()]).data());
        for (int n : {9, 100, 999, 1000})
            log.storeEventRecord(n, eventRecord(n % 11, kStates[n % kStates.size()]).data());
        QApplication::processEvents();
        expectWholeColumns(main->ui().cgEvents, QStringLiteral("short grid"));
        expectWholeColumns(list->ui().cgEvents, QStringLiteral("long grid"));
    }
}

TEST_P(TextFitTest, EventHintShowsEveryLineWholeInEveryLanguage) {
    QTableWidget* table = main->ui().cgEvents;
    TEListInfoForm& info = *harness->windows.eventInfo;
    QPlainTextEdit* memo = info.ui().MessMemo;
    for (int language : kLanguages) {
        SCOPED_TRACE(languageName(language));
        main->spbLangClick(language);
        main->events().log().refresh();
        for (int type = 0; type <= 10; ++type)
            main->events().log().storeEventRecord(1 + type % 8,
                                                  eventRecord(type, kOutcomes).data());
        for (int column = 4; column <= 15; ++column) {
            const QPoint pos = table->visualRect(table->model()->index(0, column)).center();
            QMouseEvent move(QEvent::MouseMove, pos, table->viewport()->mapToGlobal(pos),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &move);
            ASSERT_TRUE(info.isVisible());
            QApplication::processEvents();
            const QStringList lines = memo->toPlainText().split(u'\n');
            ASSERT_GE(lines.size(), 6);
            int shownLines = 0;
            for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
                shownLines += b.layout() ? b.layout()->lineCount() : 1;
            EXPECT_FALSE(memo->verticalScrollBar()->isVisible()) << "column " << column;
            // Drawn bold: the widest line in that face fits the memo's text area, unless it is
            // wider than the screen; then it wraps and the window grows by its lines.
            const QFontMetrics bold(memo->font());
            ASSERT_TRUE(memo->font().bold());
            const int widest = widestLine(bold, lines.join(u'\n'));
            if (widest + 60 <= main->screen()->availableGeometry().width()) {
                EXPECT_EQ(shownLines, lines.size()) << "column " << column << ": a line wraps";
                EXPECT_LE(widest, memo->viewport()->width()) << "column " << column;
            }
            EXPECT_GE(memo->viewport()->height(), shownLines * bold.lineSpacing())
                << "column " << column << ": the last line is cut off";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, TextFitTest, ::testing::Values(9, 11, 12, 14),
                         [](const ::testing::TestParamInfo<int>& face) {
                             return std::to_string(face.param) + "pt";
                         });

} // namespace
