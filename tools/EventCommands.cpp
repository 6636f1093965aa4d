#include "CtlCommands.h"

#include <EventExport.h>
#include <EventLog.h>
#include <LinkCore.h>

#include <cstdio>

namespace zalvo {
namespace {

// The event states in the command line's language; the grids' other texts need none.
class ConsoleTexts final : public Texts {
public:
    QString text(const char* id) const override {
        static const struct {
            const char* id;
            const char* text;
        } texts[] = {
            {"lbTXT_EVSTATE_STOPPED", "Stopped"},
            {"lbTXT_EVSTATE_DELAYED", "Delayed"},
            {"lbTXT_EVSTATE_PROCESSING", "Processing"},
            {"lbTXT_EVSTATE_FINSHED", "Finished"},
        };
        for (const auto& t : texts) {
            if (qstrcmp(t.id, id) == 0)
                return QString::fromLatin1(t.text);
        }
        return HungarianTexts().text(id);
    }
};

struct EventFile {
    event_export::Format format;
    QString name;
};

} // namespace

std::optional<QString> checkEventOptions(const CtlEventOptions& o) {
    if (o.count < event_log::kMinListLength || o.count > event_log::kMaxListLength)
        return QStringLiteral("events: --count takes %1 to %2")
            .arg(event_log::kMinListLength)
            .arg(event_log::kMaxListLength);
    const int files = int(!o.csv.isEmpty()) + int(!o.xlsx.isEmpty()) + int(!o.text.isEmpty());
    if (files > 1)
        return QStringLiteral("events: give at most one of --csv, --xlsx and --text");
    return std::nullopt;
}

namespace {

std::optional<EventFile> eventFile(const CtlEventOptions& o) {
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
    const int count = c.events.count;
    LinkCore& link = c.link().link();
    const ConsoleTexts texts;
    const BuiltInEventCaptions captions(BuiltInEventCaptions::Language::English);
    EventLog log(link.state.eventDownload, link.sender, texts, captions);
    EventTable table(1 + count);
    table.setHeader(eventHeaders(true));
    log.setLongList(&table, [count] { return count; });
    int stored = 0;
    int highest = 0;
    log.onStored = [&](int number, const event_log::Row&) {
        ++stored;
        highest = std::max(highest, number);
    };
    link.decoder.sinks().events = &log;
    log.start(count);

    // The module sends the next event only after the acknowledgement, so silence longer than
    // the time-out (the module gives up re-sending after a few seconds) ends the download; a
    // module holding fewer events than asked for ends it the same way.
    Scheduler& scheduler = c.link().scheduler();
    while (highest < count && !c.link().deviceLost() && !link.state.abortRequested) {
        const int before = stored;
        if (!scheduler.waitFor(c.timeout, [&] {
                return stored != before || c.link().deviceLost() || link.state.abortRequested;
            }))
            break;
    }
    link.decoder.sinks().events = nullptr;
    if (c.link().deviceLost())
        return ctlFail(QStringLiteral("the module was disconnected"));
    if (highest == 0)
        return ctlFail(QStringLiteral("no events arrived"));
    if (highest < count)
        std::fprintf(stderr, "zalvo3ctl: the module sent %d of %d events\n", highest, count);

    table.setRowCount(1 + highest);
    const auto file = eventFile(c.events);
    if (!file) {
        const QByteArray text = event_export::fixedWidthText(table.cells());
        std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
        std::fflush(stdout);
        return kExitOk;
    }
    const auto result = event_export::write(table.cells(), file->name, file->format);
    if (!result.ok)
        return ctlFail(result.error);
    ctlPrint(QStringLiteral("%1 events written to %2").arg(highest).arg(result.fileName));
    return kExitOk;
}

} // namespace

// Commands for the module's event log.
std::vector<CtlCommand> eventCommands() {
    return {
        {"events",
         "events                  download the newest events (--count 8-1000, default 50)\n"
         "                          as a table, or to --csv FILE, --xlsx FILE or --text FILE",
         [](const QStringList&) { return true; },
         [](const QStringList& args) -> std::optional<QString> {
             if (!args.isEmpty())
                 return QStringLiteral("events takes no arguments (see --count, --csv, --xlsx, "
                                       "--text)");
             return std::nullopt;
         },
         events},
    };
}

} // namespace zalvo
