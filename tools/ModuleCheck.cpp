/*
 * Checks one module step by step over one link and gathers what it learns in a CheckResult. Only a
 * failed identity or parameter read ends the check with a failure text; the later steps keep what
 * they got and go on. The image read from the module is handed to the baseline lookup, and the
 * archive that comes back decides where the event download stops. A temporary sink collects the
 * events while checkModule waits on its counters, and the new events are then joined with the
 * archive for the periodic test.
 */
#include "ModuleCheck.h"
#include <QuietTransferView.h>

#include <CommandCatalogue.h>
#include <DecoderSinks.h>
#include <LinkCore.h>
#include <ModuleCommands.h>
#include <ModuleIdentity.h>
#include <StatusRules.h>

#include <algorithm>

namespace zalvo {
namespace {

constexpr int kRecordSize = 36;
constexpr int kBlockTries = 3;

// Takes the place of an editor in a transfer: fillFromImage keeps the image it is given, and
// checkModule takes it from held once the read has succeeded.
class HeldImage final : public ImageEditor {
public:
    void buildImage(ParameterImage& image) override { image = held; }
    void fillFromImage(const ParameterImage& image) override { held = image; }
    ParameterImage held;
};

// The view's message is used only for outcomes that have no text of their own here, and a general
// sentence replaces it when it is empty.
QString readFailure(const ModuleTransfer::Result& r, const QString& message) {
    using O = ModuleTransfer::Outcome;
    switch (r.outcome) {
    case O::Failed:
        return QStringLiteral("block %1 could not be read").arg(r.block);
    case O::Declined:
        return QStringLiteral("block 0 holds another DataStructId: \"%1\"")
            .arg(QString::fromLatin1(r.moduleText));
    case O::NoConnection:
        return QStringLiteral("the module did not answer");
    default:
        return message.isEmpty() ? QStringLiteral("the parameters could not be read") : message;
    }
}

// The newest events down to the first one the archive holds. Each stored event is
// acknowledged, which makes the module send the next; the one already held is not, so the
// module sends nothing newer than the archive's edge and the download ends there.
class NewEventDownload final : public EventLogSink {
public:
    NewEventDownload(LinkCore& link, const std::vector<QByteArray>& known)
        : link_(link), known_(known) {}

    void storeEventRecord(int number, const std::uint8_t* record) override {
        link_.state.eventDownload.eventNumber = 0;
        if (done)
            return;
        const QByteArray bytes(reinterpret_cast<const char*>(record), kRecordSize);
        if (std::any_of(known_.begin(), known_.end(),
                        [&](const QByteArray& k) { return sameEvent(k, bytes); })) {
            ++knownReceived;
            edge = std::make_pair(number, bytes);
            done = true;
            return;
        }
        if (std::any_of(events.begin(), events.end(),
                        [&](const auto& e) { return e.first == number; })) {
            // Our acknowledgement was lost and the module sent it again.
            module_commands::acknowledgeEvent(link_.sender, number);
            return;
        }
        events.emplace_back(number, bytes);
        // Only a record not seen before raises arrived, which the wait in checkModule watches. A
        // repeated event is acknowledged again but does not begin a new silence period.
        ++arrived;
        module_commands::acknowledgeEvent(link_.sender, number);
    }
    void eventLogErased() override {}

    std::vector<std::pair<int, QByteArray>> events;
    int arrived = 0;
    int knownReceived = 0;
    std::optional<std::pair<int, QByteArray>> edge;
    bool done = false;

private:
    // Both are references, so the link and the archive list must outlive the download; in
    // checkModule the baseline is declared outside the download's block.
    LinkCore& link_;
    const std::vector<QByteArray>& known_;
};

} // namespace

bool sameEvent(const QByteArray& a, const QByteArray& b) {
    // Fifteen bytes from offset 17 end at offset 31, hence the minimum of 32. A shorter array
    // matches nothing, not even itself.
    return a.size() >= 32 && b.size() >= 32 && a.mid(17, 15) == b.mid(17, 15);
}

CheckResult checkModule(CheckLink& c, const BaselineLookup& lookup, const CheckOptions& options) {
    CheckResult result;
    // A lost link takes the place of the symptom it caused, such as an unread block. Without a
    // lost callback the link counts as present.
    const auto lostOr = [&](const QString& otherwise) {
        return c.lost && c.lost() ? QStringLiteral("the module was disconnected") : otherwise;
    };

    // 1. Identity: a module that answers nothing is out of reach.
    const auto block = readModuleBlock(c.link, cmd::IdentityBlock, c.blockTicks, kBlockTries);
    if (!block) {
        result.failure = lostOr(QStringLiteral("the module did not answer"));
        return result;
    }
    result.identity = composeModuleIdentity(*block).value_or(QString());

    // 2. Parameters, and what changed since the last recorded version.
    {
        QuietTransferView view;
        HeldImage editor;
        ModuleTransfer transfer(c.link, result.image, editor, view, c.transferLink);
        const auto read = transfer.readFromModule();
        if (!read.ok()) {
            result.failure = lostOr(readFailure(read, view.message));
            return result;
        }
        result.image = editor.held;
    }
    // This has to follow the read, because the lookup is given the image. With no lookup the
    // baseline is empty: no drift is computed, and the download is sized by firstDownload.
    const CheckBaseline baseline = lookup ? lookup(result.image) : CheckBaseline{};
    if (baseline.lastVersion) {
        ParameterImage last;
        last.loadBytes(*baseline.lastVersion);
        result.drift = diffImages(last, result.image);
    }

    // 3. The GSM level of the statuses the module pushes meanwhile.
    const Millis statusEnd = c.scheduler.now() + options.statusWindow;
    while (c.nextStatus && !(c.lost && c.lost()) &&
           int(result.gsmLevels.size()) < options.statusesWanted) {
        // The deadline covers all the statuses together, so each wait gets only what remains: in a
        // window of 15000 ms, a status that came after 6000 ms leaves 9000 ms for the rest.
        const Millis left = statusEnd - c.scheduler.now();
        if (left <= 0)
            break;
        const auto status = c.nextStatus(left);
        if (!status)
            continue;
        if (const auto level = drawModuleStatus(*status).gsmValue) {
            result.gsmLevels.push_back(*level);
            result.gsmTimes.push_back(QDateTime::currentMSecsSinceEpoch());
        }
    }
    if (const auto weak = maintenance::gsmFinding(result.gsmLevels))
        result.findings.push_back(*weak);

    // 4. Only the events the archive does not hold.
    if (c.quietStatuses)
        c.quietStatuses();
    {
        NewEventDownload download(c.link, baseline.archivedNewestFirst);
        // The decoder holds a plain pointer to the sink and download lives only in this block, so
        // the previous sink has to be put back before the block ends. An early return added in
        // between would leave the pointer dangling.
        EventLogSink* previousSink = c.link.decoder.sinks().events;
        c.link.decoder.sinks().events = &download;
        // With an archive, meeting a known event is what should end the download, and 1000 is only
        // the upper bound. Without one, firstDownload sets the length: a value of 3 still requests
        // 8 events, but the loop stops once 3 are held.
        const int length = baseline.archivedNewestFirst.empty()
                               ? std::clamp(options.firstDownload, 1, 1000)
                               : 1000;
        module_commands::requestEventList(c.link.sender, std::max(length, 8));
        while (!download.done && int(download.events.size()) < length && !(c.lost && c.lost())) {
            const int arrivedBefore = download.arrived;
            if (!c.scheduler.waitFor(options.eventSilence, [&] {
                    return download.arrived != arrivedBefore || download.done ||
                           (c.lost && c.lost());
                }))
                break;
        }
        c.link.decoder.sinks().events = previousSink;
        result.newEvents = std::move(download.events);
        result.knownEventsReceived = download.knownReceived;
        result.edgeEvent = download.edge;
    }

    // 5. The periodic test, over the archive as it stands with the new events.
    std::vector<QByteArray> archive;
    archive.reserve(result.newEvents.size() + baseline.archivedNewestFirst.size());
    // Event 1 is the newest, so ascending numbers give newest first, the order of the archive. The
    // edge event follows the new ones, and its archived copy is skipped below so that the same
    // event does not enter the test twice.
    auto sorted = result.newEvents;
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, record] : sorted)
        archive.push_back(record);
    if (result.edgeEvent)
        archive.push_back(result.edgeEvent->second);
    for (const QByteArray& held : baseline.archivedNewestFirst) {
        if (!result.edgeEvent || !sameEvent(held, result.edgeEvent->second))
            archive.push_back(held);
    }
    // The byte is fetched only when the image has the record; otherwise the test hours are 0.
    const int testHours = result.image.findRecord(QStringLiteral("TESTHOURS")) >= 0
                              ? result.image.getRecordByte(QStringLiteral("TESTHOURS"))
                              : 0;
    for (auto& finding : maintenance::periodicTestFindings(archive, testHours, options.now))
        result.findings.push_back(std::move(finding));

    // 6. The SIM before it lapses.
    if (const auto sim = maintenance::simExpiryFinding(baseline.simExpiry, options.now.date()))
        result.findings.push_back(*sim);
    return result;
}

} // namespace zalvo
