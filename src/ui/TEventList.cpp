/*
 * Connects the event log and its hint to two grids: the short one in the main window and the long
 * one in a window made on demand. EventLogUi owns the log and the hint and lends both to
 * TEventList, which registers its grid with the log while it exists and withdraws it on
 * destruction. Both grids pass mouse movements to the same hint, except while the log is writing a
 * row. An export takes the cells now in the long grid and does not fetch events itself.
 */
#include "TEventList.h"

#include "FormLocalizer.h"
#include "LanguageSource.h"
#include "SecondaryWindows.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>

namespace zalvo {
namespace {

const QStringList kEventListProperties{QStringLiteral("Caption"), QStringLiteral("Hint"),
                                       QStringLiteral("ColumnHeaders")};

} // namespace

// folder_ falls back to the window's own folder when none is shared. ownFolder_ is declared after
// folder_, so only its address may be taken here; it is not constructed yet.
TEventList::TEventList(QWidget* mainWindow, EventLog& log, EventHint& hint,
                       LanguageSource& languages, const Texts* texts, RecentFolder* folder)
    : DesignedWindow(mainWindow, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      log_(log), hint_(hint), grid_(new EventGrid(ui().cgEvents, EventGrid::Kind::Long)),
      texts_(texts), folder_(folder ? folder : &ownFolder_) {
    // Closing deletes the window, which also empties the QPointer in EventLogUi, so the next
    // request builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, Qt reports moves only while a button is held, and mouseMoveEvent could not
    // tell the hint that the pointer is off the grid.
    setMouseTracking(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(218, 220, 228));
    setPalette(background);
    setAutoFillBackground(true);
    // Centres the window on the main window's screen. With an available area of 1920 x 1040 at the
    // origin and a window of 600 x 400, the centres are (959, 519) and (299, 199), so it moves to
    // (660, 320).
    if (const QScreen* screen =
            mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The log gets a function rather than a number, so it reads the count in the box at the time
    // it asks. The function captures this window and must be withdrawn before the window goes.
    log_.setLongList(grid_, [this] { return ui().ECount->value(); });
    connect(ui().EvReq_Start, &QPushButton::clicked, this, [this] { evReqStartClick(); });
    connect(ui().btListExport, &QPushButton::clicked, this, [this] { btListExportClick(); });
    connect(ui().btClose, &QPushButton::clicked, this, [this] { close(); });
    connect(grid_, &EventGrid::mouseMoved, this,
            [this](QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
                if (!log_.rowWriting())
                    hint_.mouseMoved(*grid_, pos, modifiers, buttons);
            });
    connect(grid_, &EventGrid::mouseLeft, this, [this] {
        // The signal brings no keyboard or button state, so both are queried at this moment.
        hint_.mouseLeft(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
    });

    auto* localizer =
        new FormLocalizer(this, QStringLiteral("EventList"), kEventListProperties, languages);
    if (languages.activeLanguage() >= 0)
        localizer->apply(languages.activeLanguage());
}

// The log and the hint outlive this window. Clearing the long list drops the grid pointer and the
// callback that captures this, while the grid still exists: child widgets are destroyed after this
// body.
TEventList::~TEventList() {
    log_.setLongList(nullptr, {});
    hint_.hide();
}

void TEventList::evReqStartClick() {
    log_.start(ui().ECount->value());
}

void TEventList::btListExportClick() {
    const QString caption = texts_ ? texts_->text("lbTXT_EXPORT_EVENT_LIST") : QString();
    auto* dialog = new QFileDialog(this, caption.isEmpty() ? windowTitle() : caption);
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(event_export::dialogFilters());
    // value(0) gives an empty string for an empty list, where an index would be out of range.
    dialog->selectNameFilter(event_export::dialogFilters().value(0));
    prepareFileDialog(*dialog, *folder_);
    // open() returns at once, so the export runs from this slot when a file is accepted; a
    // cancelled dialog writes nothing. The folder is remembered before the export and so is kept
    // even if writing fails.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& file) {
        folder_->used(file);
        exportList(file, dialog->selectedNameFilter());
    });
    dialog->open();
}

event_export::Result TEventList::exportList(const QString& chosenName, const QString& filter) {
    const auto result =
        event_export::exportRows(grid_->cells(), chosenName, event_export::formatOfFilter(filter));
    if (!result.ok) {
        auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), result.error,
                                    QMessageBox::Ok, this);
        // Shown with open() instead of exec(), so the caller gets the result while the box is
        // still on the screen.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    return result;
}

// A move that reaches the window itself is not over the grid, so the hint treats it as the pointer
// having left.
void TEventList::mouseMoveEvent(QMouseEvent* event) {
    hint_.mouseLeft(event->modifiers(), event->buttons());
    QWidget::mouseMoveEvent(event);
}

// Hides the hint at the close itself; the destructor does it again for a window deleted without
// being closed.
void TEventList::closeEvent(QCloseEvent* event) {
    hint_.hide();
    QWidget::closeEvent(event);
}

// log_ and hint_ are built from captions_ and meanings_, which the class declares before them;
// keep that order. The caption function looks at caption_ on each call, so setEventCaptions takes
// effect without rebuilding the log.
EventLogUi::EventLogUi(const Setup& setup)
    : mainWindow_(setup.mainWindow), languages_(setup.languages), texts_(setup.texts),
      folder_(setup.folder),
      captions_([this](int type) { return caption_ ? caption_(type) : defaultCaption(type); }),
      meanings_(ContactIdMeanings::builtIn()),
      log_(setup.download, setup.sender, setup.texts, captions_),
      hint_(setup.info, setup.texts,
            [this](const QString& contactId) {
                // Text that does not parse as Contact ID fields gives an empty meaning. The
                // language is asked for on each call, so the hint follows a switch.
                const auto fields = ContactIdFields::fromText(contactId);
                return fields
                           ? meanings_.fullMeaning(fields->qualifier, fields->code,
                                                   uiLanguageOfIndex(languages_.activeLanguage()))
                           : QString();
            }),
      shortGrid_(new EventGrid(setup.shortGrid, EventGrid::Kind::Short)) {
    log_.setShortGrid(shortGrid_);
    connect(shortGrid_, &EventGrid::mouseMoved, this,
            [this](QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
                if (!log_.rowWriting())
                    hint_.mouseMoved(*shortGrid_, pos, modifiers, buttons);
            });
    connect(shortGrid_, &EventGrid::mouseLeft, this, [this] {
        hint_.mouseLeft(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
    });
}

// The list window must go before the members do, since its destructor calls log_ and hint_. If its
// parent has already destroyed it, the QPointer is null and the delete does nothing.
EventLogUi::~EventLogUi() {
    delete list_.data();
}

void EventLogUi::setEventCaptions(std::function<QString(int)> caption) {
    caption_ = std::move(caption);
}

void EventLogUi::setSystemMessage(std::function<void(const QString&)> show) {
    log_.systemMessage = std::move(show);
}

QString EventLogUi::defaultCaption(int type) const {
    if (mainWindow_) {
        // Types count from 0 and label names from 1: type 0 reads EventLabel1 and type 10 reads
        // EventLabel11.
        if (const auto* label =
                mainWindow_->findChild<QLabel*>(QStringLiteral("EventLabel%1").arg(type + 1)))
            return label->text();
    }
    return BuiltInEventCaptions(languages_.activeLanguage() < 0
                                    ? BuiltInEventCaptions::Language::Hungarian
                                    : BuiltInEventCaptions::Language::English)
        .eventCaption(type);
}

void EventLogUi::btRefreshClick() {
    log_.refresh();
}

void EventLogUi::btLongEventListClick() {
    if (!list_)
        list_ = new TEventList(mainWindow_, log_, hint_, languages_, &texts_, folder_);
    list_->show();
    list_->raise();
    list_->activateWindow();
}

} // namespace zalvo
