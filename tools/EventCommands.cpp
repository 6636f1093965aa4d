#include "BookRecording.h"
#include "CtlCommands.h"
#include "ProgressLine.h"

#include <ContactIdMeanings.h>
#include <EditorWording.h>
#include <EventArchive.h>
#include <EventExport.h>
#include <EventLog.h>
#include <LanguageFile.h>
#include <LinkCore.h>
#include <NewEventsOnly.h>
#include <WholeFile.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <map>

namespace zalvo {
namespace {

// The event list's words in the language of --language: the column headers, the states, the
// event names, the meaning column and the count at the end. Hungarian is the program's own;
// the others come from the language files the configurator carries.
class EventWords final : public Texts {
public:
    static std::optional<EventWords> of(const QString& code) {
        const auto language = uiLanguageOfCode(code);
        if (!language)
            return std::nullopt;
        EventWords words;
        words.language_ = *language;
        if (*language != UiLanguage::Hungarian) {
            words.file_ =
                LanguageFile::load(QStringLiteral(":/lang/GPRS_Zalvo_%1.lng").arg(code.toUpper()));
            if (!words.file_)
                return std::nullopt;
            if (*language == UiLanguage::Romanian)
                words.file_->useCommaBelowLetters();
        }
        return words;
    }

    QString text(const char* id) const override {
        return CatalogueTexts(file_ ? &*file_ : nullptr).text(id);
    }

    // The grid's headers, as the event list window shows them in the language.
    QStringList headers() const {
        QStringList headers = eventHeaders(language_ != UiLanguage::Hungarian);
        if (file_) {
            const auto listed =
                file_->value(QStringLiteral("EventList"), QStringLiteral("cgEvents.ColumnHeaders"));
            const QStringList translated =
                listed ? LanguageFile::splitList(*listed) : QStringList();
            if (translated.size() == headers.size())
                headers = translated;
        }
        return headers;
    }

    BuiltInEventCaptions::Language captionLanguage() const {
        return language_ == UiLanguage::Hungarian ? BuiltInEventCaptions::Language::Hungarian
                                                  : BuiltInEventCaptions::Language::English;
    }

    QString meaningHeader() const {
        switch (language_) {
        case UiLanguage::Hungarian:
            return QStringLiteral(" Jelentés");
        case UiLanguage::Slovak:
            return QStringLiteral(" Význam");
        case UiLanguage::Romanian:
            return QStringLiteral(" Semnificație");
        case UiLanguage::English:
            break;
        }
        return QStringLiteral(" Meaning");
    }

    QString writtenLine(int count, const QString& file) const {
        switch (language_) {
        case UiLanguage::Hungarian:
            return QStringLiteral("%1 esemény kiírva ide: %2").arg(count).arg(file);
        case UiLanguage::Slovak:
            return QStringLiteral("%1 udalostí zapísaných do %2").arg(count).arg(file);
        case UiLanguage::Romanian:
            return QStringLiteral("%1 evenimente scrise în %2").arg(count).arg(file);
        case UiLanguage::English:
            break;
        }
        return QStringLiteral("%1 events written to %2").arg(count).arg(file);
    }

private:
    UiLanguage language_ = UiLanguage::English;
    std::optional<LanguageFile> file_;
};

struct EventFile {
    event_export::Format format;
    QString name;
};

} // namespace

namespace {

// The export format a file name asks for by its extension.
std::optional<event_export::Format> formatOfName(const QString& name) {
    const struct {
        const char* extension;
        event_export::Format format;
    } formats[] = {{".csv", event_export::Format::Csv},
                   {".xlsx", event_export::Format::Excel},
                   {".txt", event_export::Format::Text}};
    for (const auto& f : formats) {
        if (name.endsWith(QLatin1String(f.extension), Qt::CaseInsensitive))
            return f.format;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> checkEventOptions(const CtlEventOptions& o) {
    if (o.count < event_log::kMinListLength || o.count > event_log::kMaxListLength)
        return QStringLiteral("events: --count takes %1 to %2")
            .arg(event_log::kMinListLength)
            .arg(event_log::kMaxListLength);
    const int outputs = int(!o.csv.isEmpty()) + int(!o.xlsx.isEmpty()) + int(!o.text.isEmpty()) +
                        int(!o.output.isEmpty()) + int(o.json);
    if (outputs > 1)
        return QStringLiteral("events: give at most one of -o, --csv, --xlsx, --text and --json");
    if (!o.output.isEmpty() && !formatOfName(o.output))
        return QStringLiteral("events: -o needs a FILE ending in .csv, .xlsx or .txt (or give "
                              "--csv, --xlsx or --text FILE)");
    if (o.csv == kCsvToStdout)
        return QStringLiteral("events: --csv needs a FILE");
    if (!uiLanguageOfCode(o.language))
        return QStringLiteral("events: --language takes hu, en, sk or ro");
    return std::nullopt;
}

namespace {

// "2024/05/17. 18:42:07" as ISO 8601 (the module's local time, no offset known); other text as
// it is.
QString isoTime(const QString& gridTime) {
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2})\\. (\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = pattern.match(gridTime);
    if (!m.hasMatch())
        return gridTime;
    return QStringLiteral("%1-%2-%3T%4:%5:%6")
        .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5),
             m.captured(6));
}

// One event of the table as a JSON object; the header names the channel columns.
QJsonObject eventObject(const QStringList& row, const QStringList& header, bool implausible,
                        const ContactIdMeanings& meanings, UiLanguage language) {
    QJsonObject o;
    o.insert(QStringLiteral("number"), row.value(0).toInt());
    o.insert(QStringLiteral("time"), isoTime(row.value(1)));
    o.insert(QStringLiteral("timePlausible"), !implausible);
    o.insert(QStringLiteral("event"), row.value(2));
    o.insert(QStringLiteral("contactId"), row.value(3));
    if (const auto cid = ContactIdFields::fromText(row.value(3))) {
        o.insert(QStringLiteral("account"), cid->account);
        o.insert(QStringLiteral("messageType"), cid->messageType);
        o.insert(QStringLiteral("qualifier"), cid->qualifier);
        o.insert(QStringLiteral("code"), cid->code);
        o.insert(QStringLiteral("partition"), cid->partition);
        o.insert(QStringLiteral("zone"), cid->zone);
        o.insert(QStringLiteral("meaning"), meanings.meaningOrUnknown(cid->code, language));
        o.insert(QStringLiteral("qualifierMeaning"),
                 ContactIdMeanings::qualifierText(cid->qualifier, cid->code, language));
    }
    QJsonObject channels;
    for (int c = event_log::kFirstChannelColumn; c <= event_log::kLastChannelColumn; ++c)
        channels.insert(header.value(c), row.value(c));
    o.insert(QStringLiteral("channels"), channels);
    o.insert(QStringLiteral("state"), row.value(event_log::kStateColumn));
    return o;
}

// The table with the meaning of each event's Contact ID code as a last column.
QList<QStringList> withMeanings(QList<QStringList> rows, const ContactIdMeanings& meanings,
                                UiLanguage language, const QString& header) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r == 0) {
            rows[r] << header;
            continue;
        }
        const auto cid = ContactIdFields::fromText(rows[r].value(3));
        rows[r] << (cid ? meanings.fullMeaning(cid->qualifier, cid->code, language) : QString());
    }
    return rows;
}

// The list as a spreadsheet reads it: headers without the grid's leading spaces, times in
// ISO 8601 (a spreadsheet takes "2024-05-17T18:42:07" for a date, not "2024/05/17. 18:42:07").
QList<QStringList> spreadsheetRows(QList<QStringList> rows) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (r == 0) {
            for (QString& header : rows[r])
                header = header.trimmed();
        } else if (rows[r].size() > 1) {
            rows[r][1] = isoTime(rows[r][1]);
        }
    }
    return rows;
}

// Writes the list whole in the format; CSV with a byte order mark, so that a spreadsheet reads
// the accented letters as UTF-8.
event_export::Result writeEventFile(const QList<QStringList>& cells, const EventFile& file) {
    if (file.format == event_export::Format::Text)
        return event_export::write(cells, file.name, file.format);
    const QList<QStringList> rows = spreadsheetRows(cells);
    if (file.format == event_export::Format::Excel)
        return event_export::write(rows, file.name, file.format);
    event_export::Result result;
    result.fileName = file.name;
    if (const auto error = writeWholeFile(file.name, QByteArrayLiteral("\xEF\xBB\xBF") +
                                                         event_export::csvText(rows)))
        result.error = *error;
    else
        result.ok = true;
    return result;
}

std::optional<EventFile> eventFile(const CtlEventOptions& o) {
    if (!o.output.isEmpty())
        return EventFile{*formatOfName(o.output), o.output};
    if (!o.csv.isEmpty())
        return EventFile{event_export::Format::Csv, o.csv};
    if (!o.xlsx.isEmpty())
        return EventFile{event_export::Format::Excel, o.xlsx};
    if (!o.text.isEmpty())
        return EventFile{event_export::Format::Text, o.text};
    return std::nullopt;
}

// Downloads the newest events as the event list window does: one request, then each event
// acknowledged as it is stored, which makes the module send the next one.
int events(CtlContext& c) {
    if (const auto error = checkEventOptions(c.events))
        return ctlFail(*error);
    const UiLanguage language = *uiLanguageOfCode(c.events.language);
    std::optional<ContactIdMeanings> meanings;
    try {
        meanings = ContactIdMeanings::builtIn();
    } catch (const std::exception& e) {
        return ctlFail(QString::fromLocal8Bit(e.what()));
    }
    if (c.events.newOnly && c.book.disabled)
        return ctlFail(QStringLiteral("events: --new needs the book (not --no-book)"));
    const int count =
        c.events.newOnly && !c.events.countGiven ? event_log::kMaxListLength : c.events.count;
    const auto words = EventWords::of(c.events.language);
    if (!words)
        return ctlFail(QStringLiteral("the event list's words in '%1' are not built in")
                           .arg(c.events.language));
    LinkCore& link = c.link().link();
    const BuiltInEventCaptions captions(words->captionLanguage());
    EventLog log(link.state.eventDownload, link.sender, *words, captions);
    EventTable table(1 + count);
    table.setHeader(words->headers());
    log.setLongList(&table, [count] { return count; });
    QSet<int> stored;
    int highest = 0;
    // After the newest event, the module went on sending: that event again (our acknowledgement
    // was lost), or blocks that did not make a whole event. Silence then is the line's doing.
    bool troubleAfterHighest = false;
    int lastIncomplete = 0;
    QList<int> implausible;
    log.onStored = [&](int number, const event_log::Row&) {
        troubleAfterHighest = number <= highest;
        stored.insert(number);
        highest = std::max(highest, number);
    };
    log.onImplausible = [&](int number) { implausible.append(number); };
    log.onIncomplete = [&](int number) {
        lastIncomplete = std::max(lastIncomplete, number);
        if (number == 0 || number >= highest)
            troubleAfterHighest = true;
    };
    // Every record as it came, for the book's archive; with --new the download stops at the
    // first event the archive already holds.
    std::map<int, DownloadedEvent> records;
    NewEventsOnly onlyNew([&](const std::uint8_t* first) {
        std::vector<QByteArray> held;
        if (auto book = openCtlBook(c, false)) {
            const ModuleFacts facts = ctlModuleFacts(c, contactIdAccountOfRecord(first));
            const auto known = book.value()->moduleFor(facts);
            if (known && known.value()) {
                if (auto keys =
                        book.value()->newestEventKeys(known.value()->id, event_log::kMaxListLength))
                    held = std::move(keys.value());
            }
        }
        return held;
    });
    if (!c.book.disabled) {
        log.stopAt = [&](int number, const std::uint8_t* record) {
            DownloadedEvent& e = records[number];
            e.number = number;
            std::copy_n(record, e.record.size(), e.record.begin());
            return c.events.newOnly && onlyNew.reached(number, record);
        };
    }
    link.decoder.sinks().events = &log;
    log.start(count);

    // The module sends the next event only after the acknowledgement, so silence longer than
    // the time-out (the module gives up re-sending after a few seconds) ends the download; a
    // module holding fewer events than asked for ends it the same way.
    Scheduler& scheduler = c.link().scheduler();
    // A thousand events take a minute: on a terminal a line says how far the download is.
    TerminalProgress bar(scheduler, QStringLiteral("events"));
    bar.show(0, count);
    while (highest < count && !c.link().deviceLost() && !link.state.abortRequested &&
           !log.reachedHeld()) {
        const qsizetype before = stored.size();
        if (!scheduler.waitFor(c.timeout, [&] {
                return stored.size() != before || c.link().deviceLost() ||
                       link.state.abortRequested;
            }))
            break;
        bar.show(highest, count);
    }
    bar.clear();
    link.decoder.sinks().events = nullptr;
    const auto recordInBook = [&](VisitOutcome outcome, const QString& why) {
        if (c.book.disabled || records.empty())
            return;
        std::vector<DownloadedEvent> download;
        for (const auto& [number, event] : records)
            download.push_back(event);
        const auto receipt = recordCtlVisit(
            c, {visit_action::Events, outcome, why, std::nullopt, QString(), std::move(download)});
        if (receipt && receipt->events) {
            if (receipt->events->gap)
                std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(*receipt->events->gap));
            if (c.events.newOnly)
                std::fprintf(stderr, "zalvo3ctl: %d new events in the book\n",
                             receipt->events->added);
        }
    };
    const int heldNumber = onlyNew.heldNumber();
    if (heldNumber > 0) {
        // The event the download stopped at is the archive's; the list shows what is new.
        stored.remove(heldNumber);
        highest = heldNumber - 1;
    }
    if (link.state.receiveState == ReceiveState::EventData &&
        link.state.eventDownload.eventNumber > 0) {
        lastIncomplete = std::max(lastIncomplete, link.state.eventDownload.eventNumber);
        troubleAfterHighest = true;
    }
    if (c.link().deviceLost()) {
        recordInBook(VisitOutcome::Failed, QStringLiteral("the module was disconnected"));
        return ctlFail(QStringLiteral("the module was disconnected"));
    }
    if (highest == 0 && heldNumber > 0) {
        recordInBook(VisitOutcome::Done, {});
        std::fprintf(stderr, "zalvo3ctl: no new events; the book holds the module's newest\n");
        return kExitOk;
    }
    if (highest == 0)
        return ctlFail(lastIncomplete > 0
                           ? QStringLiteral("no event arrived whole (the line is too noisy?)")
                           : QStringLiteral("no events arrived"));

    // A short log ends after its last event; a broken line ends with an event announced but
    // never received whole, or with the last event sent again and again because our
    // acknowledgements were lost.
    const bool brokeOff = highest < count && troubleAfterHighest;
    QStringList missing;
    for (int n = 1; n <= highest; ++n) {
        if (!stored.contains(n))
            missing << QString::number(n);
    }
    if (!missing.isEmpty())
        std::fprintf(stderr, "zalvo3ctl: events missing from the list: %s\n",
                     qPrintable(missing.join(QStringLiteral(", "))));
    if (!implausible.isEmpty()) {
        std::sort(implausible.begin(), implausible.end());
        QStringList numbers;
        for (const int n : implausible)
            numbers << QString::number(n);
        std::fprintf(stderr,
                     "zalvo3ctl: events with an impossible time stamp (the record may be "
                     "damaged): %s\n",
                     qPrintable(numbers.join(QStringLiteral(", "))));
    }
    if (highest < count && !brokeOff && heldNumber == 0)
        std::fprintf(stderr, "zalvo3ctl: the module holds %d events (%d asked for)\n", highest,
                     count);
    const int outcome = brokeOff || !missing.isEmpty() ? kExitError : kExitOk;
    const auto brokeOffText = [&] {
        if (lastIncomplete > highest)
            return QStringLiteral("the download broke off: event %1 did not arrive whole; "
                                  "events 1 to %2 were received")
                .arg(lastIncomplete)
                .arg(highest);
        return QStringLiteral("the download broke off after event %1: the module went on "
                              "sending, but nothing more arrived whole; events 1 to %1 were "
                              "received")
            .arg(highest);
    };

    recordInBook(outcome == kExitOk ? VisitOutcome::Done : VisitOutcome::Failed,
                 brokeOff ? brokeOffText()
                          : (missing.isEmpty() ? QString()
                                               : QStringLiteral("events missing: ") +
                                                     missing.join(QStringLiteral(", "))));

    table.setRowCount(1 + highest);
    // An export file is the whole list or is left as it was: a script that reads it after a
    // failure must not take half a log for the module's. What did arrive goes to stdout then.
    const auto file = eventFile(c.events);
    if (c.events.json) {
        // JSON Lines: one event a line, so that a long list can be read as it is written.
        const QList<QStringList> rows = table.cells();
        for (int n = 1; n < rows.size(); ++n) {
            if (!stored.contains(n))
                continue;
            const QJsonObject o =
                eventObject(rows[n], rows[0], table.implausible(n), *meanings, language);
            const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        }
        std::fflush(stdout);
        if (brokeOff)
            return ctlFail(brokeOffText());
        return outcome;
    }
    if (!file || outcome != kExitOk) {
        const QByteArray text = event_export::fixedWidthText(
            withMeanings(table.cells(), *meanings, language, words->meaningHeader()));
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fflush(stdout);
        if (file)
            std::fprintf(stderr,
                         "zalvo3ctl: %s not written, the list is incomplete; the events received "
                         "are on stdout\n",
                         qPrintable(file->name));
        if (brokeOff)
            return ctlFail(brokeOffText());
        return outcome;
    }
    const auto result = writeEventFile(table.cells(), *file);
    if (!result.ok)
        return ctlFail(result.error);
    ctlPrint(words->writtenLine(int(stored.size()), result.fileName));
    if (brokeOff)
        return ctlFail(brokeOffText());
    return outcome;
}

} // namespace

std::optional<QJsonObject> eventJsonObject(int number, const std::uint8_t* record,
                                           const QString& languageCode) {
    const auto language = uiLanguageOfCode(languageCode);
    if (!language)
        return std::nullopt;
    static const std::optional<ContactIdMeanings> meanings =
        []() -> std::optional<ContactIdMeanings> {
        try {
            return ContactIdMeanings::builtIn();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }();
    if (!meanings)
        return std::nullopt;
    static const std::optional<EventWords> english = EventWords::of(QStringLiteral("en"));
    if (!english)
        return std::nullopt;
    const BuiltInEventCaptions captions(BuiltInEventCaptions::Language::English);
    const event_log::Row row = event_log::fillEventRow(number, record, captions, *english);
    QStringList cells(row.begin(), row.end());
    return eventObject(cells, eventHeaders(true), !plausibleEventTime(record), *meanings,
                       *language);
}

// Commands for the module's event log.
std::vector<CtlCommand> eventCommands() {
    return {
        {"events",
         "events                  download the newest events (--count 8-1000, default 50)\n"
         "                          as a table with the meaning of each Contact ID code, as\n"
         "                          JSON lines (--json), or to -o FILE.csv|.xlsx|.txt (or\n"
         "                          --csv, --xlsx, --text FILE); --language hu|en|sk|ro of\n"
         "                          every line",
         [](const QStringList&) { return true; },
         [](const QStringList& args) -> std::optional<QString> {
             if (!args.isEmpty())
                 return QStringLiteral("events takes no arguments (see --count, -o, --csv, "
                                       "--xlsx, --text, --json)");
             return std::nullopt;
         },
         events},
    };
}

} // namespace zalvo
