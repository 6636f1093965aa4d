// zalvo3-screenshots: the pictures of the user guide. Drives the main window around an emulated
// module, as the window tests do, and saves each tab of the main window and the main secondary
// windows as PNG files: zalvo3-screenshots [--every-window] OUTPUT_FOLDER [LANGUAGE]
// (LANGUAGE: en, sk, ro or hu; English by default). --every-window adds the small windows (event
// hint, password windows, arming method, messages, update window, differences, commissioning)
// and the main window maximised, for a look at every window at once. Exits 0 when every picture
// was written.

#include "EmulatedMainWindow.h"

#include <SecondaryWindows.h>
#include <TEventList.h>
#include <TFormCommission.h>
#include <TFormGsmHistory.h>
#include <TFormParameterDiff.h>
#include <TFormSiteBook.h>
#include <TFormSiteName.h>
#include <TMessageForm.h>
#include <TTextContainer.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>

using namespace zalvo;

namespace {

class Tour {
public:
    explicit Tour(QString folder) : folder_(std::move(folder)) {}

    // Lays the window out as shown, then saves it; false when nothing could be drawn.
    bool save(QWidget* window, const QString& name) {
        if (!window) {
            std::fprintf(stderr, "zalvo3-screenshots: no window for %s\n", qPrintable(name));
            return ok_ = false;
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QPixmap picture = window->grab();
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(path, "PNG")) {
            std::fprintf(stderr, "zalvo3-screenshots: cannot write %s\n", qPrintable(path));
            return ok_ = false;
        }
        std::printf("%s (%dx%d)\n", qPrintable(path), picture.width(), picture.height());
        return true;
    }
    bool ok() const { return ok_; }

private:
    QString folder_;
    bool ok_ = true;
};

// A lower-case, dash-separated file name part from a tab's caption.
QString slug(const QString& caption) {
    QString out;
    for (const QChar c : caption.normalized(QString::NormalizationForm_D)) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c.toLower();
        else if (!out.isEmpty() && !out.endsWith(u'-') && (c.isSpace() || c == u'/'))
            out += u'-';
    }
    while (out.endsWith(u'-'))
        out.chop(1);
    return out;
}

int languageTag(const QString& code) {
    if (code == QStringLiteral("en"))
        return 0;
    if (code == QStringLiteral("sk"))
        return 1;
    if (code == QStringLiteral("ro"))
        return 2;
    return -1; // the built-in Hungarian
}

// The windows a user meets now and then, each as it opens, and the main window maximised.
void saveEveryWindow(Tour& tour, test::EmulatedMainWindow& w) {
    if (auto* book = w.main->findChild<TFormSiteBook*>())
        book->close();
    w.ui().pcMain->setCurrentIndex(1);
    w.scheduler.advance(500);

    // The hint over a report channel of the newest event, with the legend of the marks.
    QTableWidget* grid = w.ui().cgEvents;
    const QPoint pos = grid->visualRect(grid->model()->index(0, 6)).center();
    QMouseEvent move(QEvent::MouseMove, pos, grid->viewport()->mapToGlobal(pos), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    tour.save(w.windows.eventInfo.get(), QStringLiteral("event-hint"));
    w.windows.eventInfo->hide();

    w.main->passwordWindows().showPasswordEntry();
    tour.save(w.windows.passwordEntry.get(), QStringLiteral("password-entry"));
    w.windows.passwordEntry->close();
    w.main->passwordWindows().showPasswordChange();
    tour.save(w.windows.newPassword.get(), QStringLiteral("password-change"));
    w.windows.newPassword->close();
    w.windows.onOffMode->choose(0);
    tour.save(w.windows.onOffMode.get(), QStringLiteral("arming-method"));
    w.windows.onOffMode->close();
    w.main->showSystemMessage(w.windows.texts->text("lbTXT_SECUR_PW_OK"));
    tour.save(w.windows.message.get(), QStringLiteral("system-message"));
    w.windows.message->close();
    w.windows.dialog->show();
    tour.save(w.windows.dialog.get(), QStringLiteral("yes-no-dialog"));
    w.windows.dialog->hide();

    TFormUpdate& update = *w.windows.update;
    update.offerNewerVersion(QStringLiteral("1.15"), QStringLiteral("1.16"));
    tour.save(&update, QStringLiteral("update-offer"));
    update.reportRefusal(UpdateRefusal::BadSignature);
    tour.save(&update, QStringLiteral("update-refused"));
    update.close();
    update.reportUpToDate(QStringLiteral("1.15"), QStringLiteral("1.15"));
    tour.save(&update, QStringLiteral("update-up-to-date"));
    update.close();

    // A compare after two changes in the editor.
    w.ui().pcMain->setCurrentIndex(2);
    w.ui().seZonaBeKesl2->setValue(w.ui().seZonaBeKesl2->value() + 15);
    w.ui().edSMS11->setText(QStringLiteral("Teszt jelentes"));
    w.ui().spbCompareData->click();
    w.scheduler.advance(60000);
    tour.save(w.main->parameterDiffWindow(), QStringLiteral("differences"));
    if (w.main->parameterDiffWindow())
        w.main->parameterDiffWindow()->close();

    w.main->showCommission();
    w.scheduler.advance(500);
    tour.save(w.main->commissionWindow(), QStringLiteral("commission"));
    if (w.main->commissionWindow())
        w.main->commissionWindow()->close();

    w.ui().pcMain->setCurrentIndex(1);
    w.main->showMaximized();
    w.scheduler.advance(1000);
    tour.save(w.main.get(), QStringLiteral("main-maximised"));
    w.main->showNormal();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool everyWindow = args.removeAll(QStringLiteral("--every-window")) > 0;
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr,
                     "usage: zalvo3-screenshots [--every-window] OUTPUT_FOLDER [en|sk|ro|hu]\n");
        return 2;
    }
    if (!QDir().mkpath(args[1])) {
        std::fprintf(stderr, "zalvo3-screenshots: cannot create %s\n", qPrintable(args[1]));
        return 2;
    }
    Tour tour(args[1]);

    sim::FirmwareOptions firmware = test::quietModule(test::configuredPassword(), 200);
    firmware.shortStatusPeriod = 2000;
    firmware.fullStatusPeriod = 10000;
    // The installer's site book, fresh: the tour's read and downloads are its first visits.
    QTemporaryDir bookFolder;
    test::EmulatedMainWindow w(firmware, sim::LineOptions::instant(),
                               bookFolder.filePath(QStringLiteral("sitebook.sqlite")));
    w.main->resize(w.main->sizeHint().expandedTo(w.main->size()));
    w.main->show();
    w.main->spbLangClick(languageTag(args.size() > 2 ? args[2] : QStringLiteral("en")));
    // Connected, logged in, identified, and a few statuses in.
    w.scheduler.advance(30000);

    // The module's own parameters in the editor, and its newest events in the short list.
    w.ui().spbReadModule->click();
    w.scheduler.advance(60000);
    // A module new to the site book: the question for its site.
    auto* siteName = w.main->findChild<TFormSiteName*>();
    tour.save(siteName, QStringLiteral("site-name"));
    if (siteName) {
        siteName->ui().edSiteName->setText(QStringLiteral("Kovács pékség, Fő utca 12."));
        siteName->ui().btSiteNameOK->click();
    }
    w.ui().btRefresh->click();
    w.scheduler.advance(10000);

    QTabWidget* tabs = w.ui().pcMain;
    QTabWidget* parameterTabs = w.ui().PageControl1;
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        w.scheduler.advance(3000);
        w.main->setFocus(); // no text cursor in the pictures
        const QString name = QStringLiteral("main-%1-%2").arg(i + 1).arg(slug(tabs->tabText(i)));
        if (tabs->widget(i)->isAncestorOf(parameterTabs)) {
            for (int j = 0; j < parameterTabs->count(); ++j) {
                parameterTabs->setCurrentIndex(j);
                w.scheduler.advance(500);
                tour.save(w.main.get(), name + QStringLiteral("-%1-%2").arg(j + 1).arg(
                                                   slug(parameterTabs->tabText(j))));
            }
            parameterTabs->setCurrentIndex(0);
        } else {
            tour.save(w.main.get(), name);
        }
    }

    // The connection tab in IP mode, filled in as for the relay server of the guide.
    tabs->setCurrentIndex(0);
    w.ui().rbIPmode->click();
    w.scheduler.advance(1000);
    w.ui().edServerIP->setText(QStringLiteral("relay.example.net"));
    w.ui().edSerialNr->setText(QStringLiteral("0A7"));
    w.ui().edPWD->setText(QStringLiteral("00112233445566778899"));
    w.main->setFocus();
    tour.save(w.main.get(), QStringLiteral("main-1-connection-ip-mode"));
    w.ui().rbUSB->click();
    w.scheduler.advance(10000);

    // The event list window with the newest events downloaded.
    tabs->setCurrentIndex(0);
    w.ui().btLongEventList->click();
    TEventList* list = w.main->events().eventList();
    if (list) {
        list->ui().ECount->setValue(50);
        list->ui().EvReq_Start->click();
        w.scheduler.advance(60000);
        list->grid().table()->setFocus();
    }
    tour.save(list, QStringLiteral("event-list"));
    if (list)
        list->close();

    // The GSM level plot of the session.
    w.main->showGsmHistory();
    w.scheduler.advance(1000);
    tour.save(w.main->gsmHistoryWindow(), QStringLiteral("gsm-history"));
    if (w.main->gsmHistoryWindow())
        w.main->gsmHistoryWindow()->close();

    // The communication details beside the main window.
    w.ui().btDetails->click();
    w.scheduler.advance(1000);
    tour.save(w.windows.details.get(), QStringLiteral("details"));
    w.ui().btDetails->click();

    // The site book with the connected module's page, tab by tab.
    w.ui().spbReadModule->click();
    w.scheduler.advance(60000);
    w.ui().btSiteBook->click();
    auto* book = w.main->findChild<TFormSiteBook*>();
    if (book) {
        QTabWidget* pages = book->ui().pcModule;
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            w.scheduler.advance(500);
            tour.save(book,
                      QStringLiteral("site-book-%1-%2").arg(i + 1).arg(slug(pages->tabText(i))));
        }
    } else {
        tour.save(nullptr, QStringLiteral("site-book"));
    }

    if (everyWindow)
        saveEveryWindow(tour, w);
    return tour.ok() ? 0 : 1;
}
