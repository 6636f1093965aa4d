// zalvo3ctl book ...: what the site book holds, on the terminal and for scripts.

#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"

#include <BookBundle.h>
#include <EventArchive.h>
#include <ParameterImage.h>
#include <WholeFile.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <map>

namespace zalvo {
namespace {

// An invalid time gives an empty text: an empty string in JSON, and no line at all in book show,
// which drops empty values.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

// For text that goes to the terminal. The JSON output takes the text as it is, because
// QJsonDocument escapes control characters below U+0020 itself.
QString shown(const QString& text) {
    return escapeControls(text, Lines::Escaped);
}

// Written by length with fwrite, so the UTF-8 bytes of the document reach stdout without a format
// string or a conversion to the local encoding.
void printJson(const QJsonDocument& document) {
    const QByteArray bytes = document.toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Does not flush, as it is called once an event; bookEvents flushes after its loop.
void printJsonLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
}

QJsonObject moduleJson(const ModuleSummary& m) {
    return QJsonObject{{QStringLiteral("id"), m.id},
                       {QStringLiteral("site"), m.site},
                       {QStringLiteral("account"), m.account},
                       {QStringLiteral("relaySerial"), m.relaySerial},
                       {QStringLiteral("type"), m.type},
                       {QStringLiteral("firmware"), m.firmware},
                       {QStringLiteral("dataVersion"), m.dataVersion},
                       {QStringLiteral("lastVisit"), timeText(m.lastVisit)},
                       {QStringLiteral("lastAction"), m.lastAction},
                       {QStringLiteral("lastResult"), m.lastOutcome},
                       {QStringLiteral("versions"), m.versions}};
}

// Opens the book for a command that only reads it: a missing book is an error, not made.
struct OpenedBook {
    // Null when the book could not be opened; failure then holds the exit code to return, the
    // message having gone through ctlFail already.
    std::unique_ptr<SiteBook> book;
    int failure = kExitOk;
};

// A visit's GSM levels, oldest first: a level, a status whose level was not known (null) or a
// gap where the statuses stopped.
QJsonArray gsmJson(const std::vector<GsmSample>& samples) {
    QJsonArray list;
    for (const GsmSample& g : samples) {
        QJsonObject o{
            {QStringLiteral("time"),
             QDateTime::fromMSecsSinceEpoch(g.wallMs, Qt::UTC).toString(Qt::ISODateWithMs)}};
        // The three kinds stay apart for a script: a gap has "gap": true and no "level" key, a
        // known level has its number, and an unknown one has "level": null.
        if (g.kind == GsmSample::Kind::Gap)
            o.insert(QStringLiteral("gap"), true);
        else
            o.insert(QStringLiteral("level"),
                     g.kind == GsmSample::Kind::Level ? QJsonValue(g.level) : QJsonValue());
        list.append(o);
    }
    return list;
}

// "  GSM 12-18, mean 15.2 (40 statuses)": what the visit's statuses said of the signal.
QString gsmSummary(const std::vector<GsmSample>& samples) {
    int count = 0;
    int low = 0;
    int high = 0;
    double sum = 0;
    for (const GsmSample& g : samples) {
        // Unknown levels and gaps count neither in the mean nor in the number of statuses. Levels
        // 12, 18 and 15 with a gap between them give "GSM 12-18, mean 15.0 (3 statuses)".
        if (g.kind != GsmSample::Kind::Level)
            continue;
        // The first level sets both ends. Compared with the initial 0 instead, low would stay at 0
        // for any positive level.
        low = count == 0 ? g.level : std::min(low, g.level);
        high = count == 0 ? g.level : std::max(high, g.level);
        sum += g.level;
        ++count;
    }
    // Without a known level there is no mean to divide for, and the empty text adds nothing to the
    // visit's line.
    if (count == 0)
        return {};
    return QStringLiteral("  GSM %1-%2, mean %3 (%4 statuses)")
        .arg(low)
        .arg(high)
        .arg(sum / count, 0, 'f', 1)
        .arg(count);
}

OpenedBook openForReading(const CtlContext& c) {
    auto opened = openCtlBook(c, true);
    if (!opened)
        return {nullptr, ctlFail(opened.error())};
    // A notice goes to stderr, so that stdout holds only the command's result and a script can
    // still parse it.
    if (!opened.value()->notice().isEmpty())
        std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(shown(opened.value()->notice())));
    return {std::move(opened.value()), kExitOk};
}

int bookList(CtlContext& c, SiteBook& book) {
    const auto list = book.listModules();
    if (!list)
        return ctlFail(list.error());
    if (c.json) {
        QJsonArray modules;
        for (const ModuleSummary& m : *list)
            modules.append(moduleJson(m));
        printJson(QJsonDocument(modules));
        return kExitOk;
    }
    // The header is a row like the others, so its titles count in the column widths too.
    QList<QStringList> rows{{QStringLiteral("#"), QStringLiteral("site"), QStringLiteral("account"),
                             QStringLiteral("relay"), QStringLiteral("type"),
                             QStringLiteral("firmware"), QStringLiteral("last visit"),
                             QStringLiteral("result")}};
    for (const ModuleSummary& m : *list)
        rows << QStringList{QStringLiteral("#%1").arg(m.id),
                            shown(m.site),
                            m.account,
                            m.relaySerial,
                            shown(m.type),
                            shown(m.firmware),
                            timeText(m.lastVisit),
                            m.lastAction.isEmpty() ? QString()
                                                   : shown(m.lastAction) + u' ' + m.lastOutcome};
    // One width for each of the eight columns. A column added to the header and the rows must be
    // added here too, or the loop below writes past the end.
    std::vector<int> widths(8, 0);
    for (const QStringList& row : rows) {
        for (int i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = std::max(widths[std::size_t(i)], int(row[i].size()));
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        // Pads each cell to its column's widest plus two spaces: with "#12" the longest number,
        // "#7" is filled up to five characters. The trim afterwards takes off the padding at the
        // line's end.
        for (int i = 0; i < row.size(); ++i)
            line += row[i].leftJustified(widths[std::size_t(i)] + 2);
        lines << line.trimmed();
    }
    ctlPrint(lines.join(u'\n'));
    return kExitOk;
}

int bookShow(CtlContext& c, SiteBook& book) {
    const auto found = book.resolveModule(c.args.value(1));
    if (!found)
        return ctlFail(found.error());
    const auto d = book.module(found->id);
    if (!d)
        return ctlFail(d.error());
    const ModuleSummary& m = d->summary;
    QStringList lines;
    // Adds a line only for a value that is not empty, so callers need not test the optional
    // fields. Names are padded to 14 characters, which starts the values in one column. Both texts
    // go into a single arg call, so a "%1" inside a stored value is not replaced.
    const auto line = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            lines << QStringLiteral("%1 %2").arg(QString::fromLatin1(name).leftJustified(14),
                                                 shown(value));
    };
    line("module", QStringLiteral("#%1").arg(m.id));
    line("site", m.site.isEmpty() ? QStringLiteral("(none)") : m.site);
    line("customer", d->customer);
    line("address", d->address);
    line("site notes", d->siteNotes);
    line("account", m.account);
    line("relay serial", m.relaySerial);
    line("type", m.type);
    line("firmware", m.firmware);
    line("data version", m.dataVersion);
    line("SIM number", d->simNumber);
    line("SIM operator", d->simOperator);
    line("SIM expiry", d->simExpiry.isValid() ? d->simExpiry.toString(Qt::ISODate) : QString());
    line("first seen", timeText(d->firstSeen));
    // Without a last action the value is empty and the line is left out, rather than printed with
    // blanks in it.
    line("last visit",
         m.lastAction.isEmpty()
             ? QString()
             : QStringLiteral("%1 %2 %3").arg(timeText(m.lastVisit), m.lastAction, m.lastOutcome));
    line("versions", QString::number(m.versions));
    line("events", QString::number(m.events));
    // Gaps, like the notes below, are extras here: if they cannot be read, their lines are missing
    // but the module is still shown and the command succeeds.
    if (const auto gaps = book.eventGaps(m.id); gaps) {
        for (const EventGapEntry& gap : *gaps)
            line("event gap", gap.text);
    }
    if (const auto notes = book.notes(m.id); notes) {
        for (const NoteEntry& note : *notes)
            line("note",
                 QStringLiteral("%1 %2: %3").arg(timeText(note.at), note.osUser, note.text));
    }
    ctlPrint(lines.join(u'\n'));
    return kExitOk;
}

// Reads versions, visits and GSM samples before printing anything, so a failed read gives an error
// and no partial output. The text form lists visits first and then versions; the JSON form is one
// object with both lists.
int bookHistory(CtlContext& c, SiteBook& book) {
    const auto found = book.resolveModule(c.args.value(1));
    if (!found)
        return ctlFail(found.error());
    const auto versions = book.versions(found->id);
    const auto visits = book.visits(found->id);
    if (!versions)
        return ctlFail(versions.error());
    if (!visits)
        return ctlFail(visits.error());
    const auto gsm = book.gsmHistory(found->id);
    if (!gsm)
        return ctlFail(gsm.error());
    // Finds a visit's samples by its id. The pointers lead into gsm, which must therefore stay
    // alive and unchanged until the last lookup below.
    std::map<qint64, const std::vector<GsmSample>*> gsmOfVisit;
    for (const GsmVisit& g : *gsm)
        gsmOfVisit[g.visitId] = &g.samples;
    if (c.json) {
        QJsonArray versionList;
        for (const VersionEntry& v : *versions)
            versionList.append(QJsonObject{{QStringLiteral("number"), v.number},
                                           {QStringLiteral("time"), timeText(v.at)},
                                           {QStringLiteral("action"), v.action},
                                           {QStringLiteral("result"), visitOutcomeText(v.outcome)},
                                           {QStringLiteral("sha256"), v.sha256}});
        QJsonArray visitList;
        for (const VisitEntry& v : *visits) {
            QJsonObject o{{QStringLiteral("time"), timeText(v.at)},
                          {QStringLiteral("program"), v.program},
                          {QStringLiteral("user"), v.osUser},
                          {QStringLiteral("link"), visitLinkText(v.link)},
                          {QStringLiteral("action"), v.action},
                          {QStringLiteral("result"), visitOutcomeText(v.outcome)},
                          {QStringLiteral("why"), v.why}};
            // A visit with no version number above 0 gets null, so the key is there for each
            // visit. The "gsm" key, in contrast, is left out when the visit has no entry in the
            // map.
            o.insert(QStringLiteral("version"),
                     v.versionNumber > 0 ? QJsonValue(v.versionNumber) : QJsonValue());
            if (const auto g = gsmOfVisit.find(v.id); g != gsmOfVisit.end())
                o.insert(QStringLiteral("gsm"), gsmJson(*g->second));
            visitList.append(o);
        }
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("module"), moduleJson(*found)},
                                            {QStringLiteral("versions"), versionList},
                                            {QStringLiteral("visits"), visitList}}));
        return kExitOk;
    }
    QStringList lines;
    for (const VisitEntry& v : *visits) {
        // All five texts are filled in by one arg call. Chained calls would search the text
        // already inserted, and a "%5" in an action could then swallow the user's name.
        QString line = QStringLiteral("%1  %2  %3  %4  %5")
                           .arg(timeText(v.at), shown(v.action), visitOutcomeText(v.outcome),
                                visitLinkText(v.link), shown(v.osUser));
        if (v.versionNumber > 0)
            line += QStringLiteral("  version %1").arg(v.versionNumber);
        if (!v.why.isEmpty())
            line += QStringLiteral("  (%1)").arg(shown(v.why));
        if (const auto g = gsmOfVisit.find(v.id); g != gsmOfVisit.end())
            line += gsmSummary(*g->second);
        lines << line;
    }
    // The number fills %1 first; the second call then takes the lowest places left, %2 and %3.
    for (const VersionEntry& v : *versions)
        lines << QStringLiteral("version %1  %2  %3").arg(v.number).arg(timeText(v.at), v.sha256);
    ctlPrint(lines.join(u'\n'));
    return kExitOk;
}

int bookDiff(CtlContext& c, SiteBook& book) {
    const auto found = book.resolveModule(c.args.value(1));
    if (!found)
        return ctlFail(found.error());
    ParameterImage images[2];
    QString names[2];
    // Takes the two version numbers from the arguments after KEY and loads both images before
    // comparing, so an error in the second leaves no half-printed difference. The order given is
    // kept: V1 is the first side, V2 the second.
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const int number = c.args.value(2 + i).toInt(&ok);
        // toInt leaves ok false for text that is not a number, and the second test turns away 0
        // and negative numbers, which toInt accepts.
        if (!ok || number < 1)
            return ctlFail(QStringLiteral("  book diff: versions are numbers from 1"));
        const auto v = book.version(found->id, number);
        if (!v)
            return ctlFail(v.error());
        images[i].loadBytes(v->image);
        names[i] = QStringLiteral("version %1").arg(number);
    }
    // The result of the comparison is the exit code, so a successful run need not end with
    // kExitOk.
    return printImageDifferences(c, images[0], images[1], names[0], names[1]);
}

int bookEvents(CtlContext& c, SiteBook& book) {
    const auto found = book.resolveModule(c.args.value(1));
    if (!found)
        return ctlFail(found.error());
    const auto events = book.events(found->id);
    if (!events)
        return ctlFail(events.error());
    const QString language = c.events.language;
    // Numbered as a download numbers them: 1 the newest.
    const int total = static_cast<int>(events->size());
    // The archive is stored oldest first, so the loop runs backwards to print the newest first.
    // With three events, i = 2 gets number 1 and i = 0 gets number 3. The numbers thus shift when
    // newer events are added; they do not identify an event for good.
    for (int i = total - 1; i >= 0; --i) {
        const ArchivedEvent& e = events->at(std::size_t(i));
        const int number = total - i;
        if (c.json) {
            // No object is taken to mean an unknown language code, which ends the command at the
            // event where it is found.
            auto o = eventJsonObject(number, e.record.data(), language);
            if (!o)
                return ctlFail(QStringLiteral("  book events: --language takes hu, en, sk or ro"));
            // firstSeen is known only to the archive, so it is added here to the object that
            // eventJsonObject makes from the record.
            o->insert(QStringLiteral("firstSeen"), timeText(e.firstSeen));
            printJsonLine(*o);
            continue;
        }
        // The text line draws on the same object as the JSON line, so event names, codes and
        // meanings agree in both forms.
        const auto o = eventJsonObject(number, e.record.data(), language);
        if (!o)
            return ctlFail(QStringLiteral("  book events: --language takes hu, en, sk or ro"));
        QStringList channels;
        const QJsonObject ch = o->value(QStringLiteral("channels")).toObject();
        for (const QString& name : ch.keys())
            channels << ch.value(name).toString();
        // The number is right-aligned in five places, and the padded fields keep the columns in
        // line; a longer text is not cut but pushes the rest of its line to the right.
        ctlPrint(QStringLiteral("%1  %2  %3  %4  %5  %6")
                     .arg(number, 5)
                     .arg(event_archive::eventTimeText(e.record.data()),
                          o->value(QStringLiteral("event")).toString().leftJustified(17),
                          o->value(QStringLiteral("contactId")).toString(),
                          o->value(QStringLiteral("state")).toString().leftJustified(10),
                          shown(o->value(QStringLiteral("meaning")).toString())));
    }
    // Flushed before the gaps go to stderr, so that they come after the events when both streams
    // end on one terminal. On stderr they also stay out of the JSON lines.
    std::fflush(stdout);
    if (const auto gaps = book.eventGaps(found->id); gaps) {
        for (const EventGapEntry& gap : *gaps)
            std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(shown(gap.text)));
    }
    return kExitOk;
}

int bookNote(CtlContext& c, SiteBook& book) {
    const auto found = book.resolveModule(c.args.value(1));
    if (!found)
        return ctlFail(found.error());
    // Joins the words after KEY with single spaces, so a note needs no quotes: "book note #7
    // battery changed" stores "battery changed". The minimum of two arguments in the table ensures
    // at least one word.
    const auto note = book.addNote(found->id, c.args.mid(2).join(u' '));
    if (!note)
        return ctlFail(note.error());
    ctlPrint(QStringLiteral("note added to module #%1").arg(found->id));
    return kExitOk;
}

// Collects the ids, then the records, and writes last, so a module that cannot be found or read
// leaves the output file untouched. checkBookUsage has made sure that either a KEY or --all was
// given, and an output name with it.
int bookExport(CtlContext& c, SiteBook& book) {
    std::vector<qint64> ids;
    if (c.all) {
        const auto list = book.listModules();
        if (!list)
            return ctlFail(list.error());
        for (const ModuleSummary& m : *list)
            ids.push_back(m.id);
    } else {
        const auto found = book.resolveModule(c.args.value(1));
        if (!found)
            return ctlFail(found.error());
        ids.push_back(found->id);
    }
    const auto modules = bundleModules(book, ids);
    if (!modules)
        return ctlFail(modules.error());
    // The result is tested the other way round from the calls above: writeWholeFile returns a
    // value when it failed, and that value is the error text.
    if (const auto error = writeWholeFile(c.output, writeBundle(*modules)))
        return ctlFail(*error);
    ctlPrint(QStringLiteral("%1 modules written to %2").arg(modules->size()).arg(c.output));
    return kExitOk;
}

int bookImport(CtlContext& c, SiteBook& book) {
    const QString path = c.args.value(1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ctlFail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // Tested before readAll, so an oversized file is refused without being loaded into memory.
    if (file.size() > kMaxBundleBytes)
        return ctlFail(QStringLiteral("%1 is too big for a bundle").arg(path));
    // The whole bundle is parsed before importBundle is called, so a file that does not parse adds
    // no records to the book.
    const auto modules = parseBundle(file.readAll());
    if (!modules)
        return ctlFail(QStringLiteral("%1: %2").arg(path, modules.error()));
    const auto report = importBundle(book, *modules);
    if (!report)
        return ctlFail(report.error());
    ctlPrint(QStringLiteral("imported from %1: %2 new modules, %3 visits, %4 versions, %5 events, "
                            "%6 notes")
                 .arg(path)
                 .arg(report->modules)
                 .arg(report->visits)
                 .arg(report->versions)
                 .arg(report->events)
                 .arg(report->notes));
    return kExitOk;
}

// One entry drives a subcommand throughout: checkBookArgs takes the argument limits and the usage
// text from it, and book() takes the function and the way to open the book.
struct Subcommand {
    const char* name;
    int minArgs; // after the subcommand's name
    int maxArgs; // -1: any number
    const char* usage;
    int (*run)(CtlContext&, SiteBook&);
    // Must be true for a function that changes the book; with false, book() opens the book for
    // reading.
    bool writes;
};

// export allows no argument because --all takes the place of KEY; checkBookUsage sees to it that
// exactly one of them is there. A new subcommand needs its row here, its name in the message of
// checkBookArgs and, if it prints JSON, a place in the --json test of checkBookUsage.
const Subcommand kSubcommands[] = {
    {"list", 0, 0, "book list [--json]", bookList, false},
    {"show", 1, 1, "  book show KEY", bookShow, false},
    {"history", 1, 1, "  book history KEY [--json]", bookHistory, false},
    {"diff", 3, 3, "  book diff KEY V1 V2 [--language CODE]", bookDiff, false},
    {"events", 1, 1, "  book events KEY [--json] [--language CODE]", bookEvents, false},
    {"export", 0, 1, "  book export KEY|--all -o FILE", bookExport, false},
    {"import", 1, 1, "  book import FILE", bookImport, true},
    {"note", 2, -1, "  book note KEY TEXT", bookNote, true},
};

// With no arguments value(0) is an empty string, which matches no name, so the result is null as
// for an unknown subcommand.
const Subcommand* subcommandOf(const QStringList& args) {
    for (const Subcommand& s : kSubcommands) {
        if (args.value(0) == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

std::optional<QString> checkBookArgs(const QStringList& args) {
    const Subcommand* s = subcommandOf(args);
    if (!s)
        return QStringLiteral("book takes list, show, history, diff, events, export, import or "
                              "note");
    // The subcommand's own name is not counted. "book diff KEY 1" gives 2, below the 3 that diff
    // needs, and so gets the usage text. A match above means args has at least one entry, so this
    // cannot be negative.
    const int given = static_cast<int>(args.size()) - 1;
    if (given < s->minArgs || (s->maxArgs >= 0 && given > s->maxArgs))
        return QStringLiteral("usage: %1").arg(QString::fromLatin1(s->usage));
    return std::nullopt;
}

// Checks the options against the subcommand, where checkBookArgs sees only the arguments. It
// relies on that check having passed, because the entry found here is used without a test for
// null.
std::optional<QString> checkBookUsage(const CtlContext& c) {
    const Subcommand* s = subcommandOf(c.args);
    if (c.book.disabled)
        return QStringLiteral("book works on the book; --no-book leaves nothing to work on");
    if (qstrcmp(s->name, "export") == 0) {
        // With a KEY, args has two entries. The two sides are equal when both KEY and --all were
        // given (true, true) or neither was (false, false), and both cases are refused.
        if (c.output.isEmpty() || c.all == (c.args.size() == 2))
            return QStringLiteral("usage: book export KEY|--all -o FILE");
    } else if (c.all) {
        return QStringLiteral("--all goes with compare and book export");
    }
    if (c.json && qstrcmp(s->name, "list") != 0 && qstrcmp(s->name, "history") != 0 &&
        qstrcmp(s->name, "events") != 0)
        return QStringLiteral("--json goes with book list, history and events");
    return std::nullopt;
}

// Expects arguments that checkBookArgs has accepted. The opened book is owned by a local in either
// branch, so it lives until the subcommand returns, and the subcommand's result is the exit code.
int book(CtlContext& c) {
    const Subcommand* s = subcommandOf(c.args);
    if (s->writes) {
        auto opened = openCtlBook(c, false);
        if (!opened)
            return ctlFail(opened.error());
        if (!opened.value()->notice().isEmpty())
            std::fprintf(stderr, "zalvo3ctl: %s\n", qPrintable(shown(opened.value()->notice())));
        return s->run(c, *opened.value());
    }
    // A book that could not be opened has been reported by now, so only its exit code is passed
    // on.
    OpenedBook opened = openForReading(c);
    if (!opened.book)
        return opened.failure;
    return s->run(c, *opened.book);
}

bool never(const QStringList&) {
    return false;
}

} // namespace

std::vector<CtlCommand> bookCommands() {
    return {
        {"book",
         "book list [--json]      the modules of the site book (--book PATH|URL)\n"
         "  book show KEY           a module: its site, identity, SIM, gaps and notes\n"
         "  book history KEY [--json]\n"
         "                          its visits and parameter versions\n"
         "  book diff KEY V1 V2 [--language CODE]\n"
         "                          two versions compared as diff does (exit 1: different)\n"
         "  book events KEY [--json] [--language CODE]\n"
         "                          the module's event archive (JSON lines as events --json)\n"
         "  book export KEY|--all -o FILE\n"
         "                          modules with all their records as a bundle\n"
         "  book import FILE        a bundle into the book (nothing is added twice)\n"
         "  book note KEY TEXT      a note on a module\n"
         "                          KEY: a Contact ID account, a relay serial ACCOUNT:UNIT, a\n"
         "                          site name or part of one, or #N from book list",
         never, checkBookArgs, book, false, checkBookUsage},
    };
}

} // namespace zalvo
