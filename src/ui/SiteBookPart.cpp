/*
 * Feeds the site book from the main window and shows what the book holds. The constructor does
 * nearly all the wiring: signals for transfers, identification and link loss go to the recorder,
 * while the event log's three callbacks pass it each download and cut the download short at an
 * event already archived. The recorder in turn reports back by signals, which become memo lines, a
 * title change, a refresh of the book window or a question for a site name. Both windows are made
 * on first need. The recorder gets its book through openBook, and its recording switch follows the
 * settings.
 */
#include "SiteBookPart.h"

#include "FormLocalizer.h"
#include "MainTransferView.h"
#include "SecondaryWindows.h"
#include "TFormSiteBook.h"
#include "TFormSiteName.h"
#include "TMainForm.h"
#include "TTextContainer.h"

#include <ConnectionManager.h>
#include <DesignScale.h>
#include <EventArchive.h>
#include <EventLog.h>
#include <ProgramSettings.h>
#include <ServerLogin.h>
#include <SiteBook.h>

namespace zalvo {
namespace {

const QStringList kCaptionHint{QStringLiteral("Caption"), QStringLiteral("Hint")};
// Between the program's name and the site in the main window's title.
const QString kSiteSeparator = QStringLiteral("  —  ");

} // namespace

// The first lambda uses recorder_, which is declared after onlyNew_ and so constructed later; it
// must not be called before construction is complete.
SiteBookPart::SiteBookPart(TMainForm& main, ProgramWindows& windows)
    : QObject(&main), main_(main),
      settings_(SiteBookSettings::read(IniFile::load(main.context().settingsPath),
                                       main.context().configuration)),
      onlyNew_([this](const std::uint8_t* first) {
          // The records are kept as well as their keys, in the same order, so that a position
          // found among the keys also finds the record in showArchiveBelow.
          archived_ = recorder_.newestArchived(first);
          std::vector<QByteArray> keys;
          keys.reserve(archived_.size());
          for (const auto& record : archived_)
              keys.push_back(event_archive::identityKey(record.data()));
          return keys;
      }),
      recorder_(
          main.context().scheduler, main.gsmHistory(), [this] { return openBook(); },
          QStringLiteral("GPRS_Zalvo3_Velorin ") + QString::fromLatin1(kProgramVersion)) {
    recorder_.setRecording(!settings_.doNotRecord && bookNamed());

    connect(&main, &TMainForm::transferFinished, this,
            [this](TransferKind kind, ModuleTransfer::Outcome outcome, const QByteArray& image) {
                // Whatever is neither a read nor a write is recorded as a comparison, so a new
                // TransferKind would need its own branch here.
                const auto action = kind == TransferKind::Read ? SiteBookRecorder::Action::Read
                                    : kind == TransferKind::Write
                                        ? SiteBookRecorder::Action::Write
                                        : SiteBookRecorder::Action::Compare;
                recorder_.transferEnded(action, outcome, image);
            });
    connect(&main, &TMainForm::moduleIdentified, this, [this](const QString& identity) {
        // Over IP the visit is tied to the account and unit taken from the confirmed server
        // password and the serial number field. A negative parse result is passed on as 0; over
        // any other link neither number is given.
        if (main_.connection().linkMode() == ConnectionManager::LinkMode::Ip) {
            const int account = parseServerPassword(main_.confirmedServerPassword());
            const int unit = parseSerialNumber(main_.ui().edSerialNr->text());
            recorder_.moduleIdentified(identity, VisitLink::Relay, std::max(account, 0),
                                       std::max(unit, 0));
        } else {
            recorder_.moduleIdentified(identity, VisitLink::Usb);
        }
    });
    connect(&main, &TMainForm::linkLost, this, [this] { recorder_.linkLost(); });
    // A download stops at the first event the archive holds; the rows below it come from the
    // archive, so the grids still show as many events as were asked for.
    EventLog& log = main.events().log();
    // Each request starts from nothing: matches and archived records left from the previous
    // download would otherwise be mixed into this one. The callbacks hold this object and the log
    // by pointer or reference, so none may run after either is gone.
    log.onRequested = [this](int length) {
        onlyNew_.restart();
        archived_.clear();
        recorder_.eventsRequested(length);
    };
    // While recording is off the matcher isn't even asked, so the download runs to its full
    // length.
    log.stopAt = [this](int number, const std::uint8_t* record) {
        return recorder_.recording() && onlyNew_.reached(number, record);
    };
    // The event goes to the recorder before the archive rows are added, because showArchiveBelow
    // ends the recorder's event run.
    log.onRecord = [this, &log](int number, const std::uint8_t* record) {
        recorder_.eventReceived(number, record);
        if (log.reachedHeld())
            showArchiveBelow(log);
    };

    // An empty reason gives no memo line; openBook fails with an empty one when no book is named.
    connect(&recorder_, &SiteBookRecorder::problem, this, [this](const QString& reason) {
        if (!reason.isEmpty())
            tell(main_.text("lbTXT_BOOK_NOT_RECORDED").arg(reason));
    });
    connect(&recorder_, &SiteBookRecorder::siteChanged, this,
            [this](const QString& site) { showSiteName(site); });
    connect(&recorder_, &SiteBookRecorder::recorded, this, [this] {
        if (window_ && window_->isVisible())
            window_->refresh();
    });
    // The lambda keeps a reference to windows, which must therefore outlive this object.
    connect(&recorder_, &SiteBookRecorder::siteNameWanted, this,
            [this, &windows](const QString& account, const QString& moduleLine) {
                if (!siteName_) {
                    siteName_ = new TFormSiteName(&main_);
                    auto* localizer = new FormLocalizer(siteName_, QStringLiteral("SiteName"),
                                                        kCaptionHint, main_.languages());
                    // The window may be made long after the language was chosen, so the active one
                    // is applied at once; a negative index is skipped.
                    if (main_.languages().activeLanguage() >= 0)
                        localizer->apply(main_.languages().activeLanguage());
                    connect(siteName_, &TFormSiteName::named, this,
                            [this](const QString& a, const QString& name) {
                                recorder_.nameSite(a, name);
                                if (window_ && window_->isVisible())
                                    window_->refresh();
                            });
                }
                siteName_->ask(
                    account,
                    windows.texts->text("lbTXT_BOOK_SITE_NAME_MODULE").arg(account) +
                        (moduleLine.isEmpty() ? QString() : QStringLiteral(" – ") + moduleLine));
                centreOn(siteName_, &main_);
            });
    // The title follows the language; the site stays in it.
    connect(&main.languages(), &LanguageSource::activeLanguageChanged, this,
            [this] { showSiteName(recorder_.currentSite()); });
    connect(main.ui().btSiteBook, &QPushButton::clicked, this, [this] {
        showWindow();
        main_.ui().btnFocusDummy->setFocus();
    });
}

// The QPointers read null if the windows were already destroyed elsewhere, and deleting null does
// nothing.
SiteBookPart::~SiteBookPart() {
    delete window_.data();
    delete siteName_.data();
}

TFormSiteBook* SiteBookPart::window() const {
    return window_;
}

TFormSiteName* SiteBookPart::siteNameWindow() const {
    return siteName_;
}

// The database named in the settings wins over the default book. If its text can't be parsed, the
// call fails with that problem and does not fall back to the default.
BookResult<std::unique_ptr<SiteBook>> SiteBookPart::openBook() {
    std::optional<BookLocation> location;
    if (!settings_.database.isEmpty()) {
        QString problem;
        location = BookLocation::parse(settings_.database, &problem);
        if (!location)
            return BookResult<std::unique_ptr<SiteBook>>::failure(problem);
    } else if (!main_.context().defaultSiteBook.isEmpty()) {
        location = BookLocation{};
        location->path = main_.context().defaultSiteBook;
    } else {
        return BookResult<std::unique_ptr<SiteBook>>::failure(QString());
    }
    SiteBook::OpenOptions options;
    // A book another program holds is not waited for long: the window would stand still.
    options.busyTimeoutMs = 2000;
    return SiteBook::open(*location, options);
}

void SiteBookPart::showWindow() {
    if (!window_) {
        window_ =
            new TFormSiteBook({*main_.windows().texts, main_.languages(), main_.context().scheduler,
                               main_, [this](QString* error) { return recorder_.book(error); }},
                              &main_);
        // Set before the signal below is connected, so that giving the window its initial state
        // can't come back through setDoNotRecord and rewrite the settings file.
        window_->setDoNotRecord(settings_.doNotRecord);
        connect(window_, &TFormSiteBook::doNotRecordChanged, this,
                [this](bool doNotRecord) { setDoNotRecord(doNotRecord); });
        connect(window_, &TFormSiteBook::openVersionRequested, this,
                [this](const QByteArray& image, const QString& name) {
                    if (main_.openImageInEditor(image))
                        main_.statusLine().showResult(
                            {"lbTXT_BOOK_VERSION_OPENED", {StatusArgument::value(name)}});
                });
        connect(window_, &TFormSiteBook::writeVersionRequested, this,
                [this](const QByteArray& image, const QString& name) {
                    // Only Yes writes to the module; any other answer leaves it untouched.
                    if (ask(main_.context().scheduler, window_, QMessageBox::Warning,
                            main_.text("lbTXT_BOOK_WRITE_QUESTION").arg(name),
                            QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes)
                        main_.writeImageToModule(image);
                });
        window_->showBook(recorder_.currentModule());
        // Centred only when first made; later calls leave the window's position alone.
        centreOn(window_, &main_);
        return;
    }
    window_->showBook(recorder_.currentModule());
}

bool SiteBookPart::bookNamed() const {
    // None named anywhere (a program put together by a test): nothing to record into.
    return !settings_.database.isEmpty() || !main_.context().defaultSiteBook.isEmpty();
}

// The switch takes effect before the file is saved, so a failed save is reported but the choice
// still holds for this run. The file is loaded again so that the settings are written into its
// present contents.
void SiteBookPart::setDoNotRecord(bool doNotRecord) {
    settings_.doNotRecord = doNotRecord;
    recorder_.setRecording(!doNotRecord && bookNamed());
    IniFile ini = IniFile::load(main_.context().settingsPath);
    settings_.writeTo(ini);
    if (const QString error = ini.save(main_.context().settingsPath); !error.isEmpty())
        tell(main_.text("lbTXT_STATUS_FILE_ERROR").arg(error));
}

void SiteBookPart::showSiteName(const QString& site) {
    // The old site is cut off at the first separator before the new one is added, so repeated
    // calls don't pile up sites. An empty site leaves the bare title.
    QString title = main_.windowTitle();
    if (const qsizetype at = title.indexOf(kSiteSeparator); at >= 0)
        title.truncate(at);
    if (!site.isEmpty())
        title += kSiteSeparator + main_.text("lbTXT_BOOK_SITE_CAPTION").arg(site);
    main_.setWindowTitle(title);
    main_.ui().btSiteBook->setToolTip(site);
}

void SiteBookPart::showArchiveBelow(EventLog& log) {
    // With held number 6 at depth 2 and ten archived records, below is 3: records 3 to 9 are shown
    // from number 7 on, and the memo line names 5 and 7. If the held event is the last archived
    // one, no rows are added.
    const int held = onlyNew_.heldNumber();
    const auto below = static_cast<std::size_t>(onlyNew_.heldDepth()) + 1;
    if (below < archived_.size())
        log.showArchived(held + 1,
                         {archived_.begin() + static_cast<std::ptrdiff_t>(below), archived_.end()});
    archived_.clear();
    recorder_.finishEvents();
    tell(main_.text("lbTXT_BOOK_EVENTS_FROM_ARCHIVE").arg(held - 1).arg(held + 1));
}

void SiteBookPart::tell(const QString& line) {
    // The module's own messages may leave a line open; the book's line never joins it.
    main_.postMemoText(&main_.memoState(), line + u'\n', true, MessageQueue::Start::OwnLine);
}

void SiteBookPart::close() {
    // Done while the book window is still open, since a visit recorded now may refresh it.
    recorder_.finishEvents();
    if (window_)
        window_->close();
    if (siteName_)
        siteName_->close();
}

} // namespace zalvo
