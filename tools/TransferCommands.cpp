/*
 * Runs the command line's read, write and compare of a module's parameters and turns each outcome
 * into a message, an exit code and a recorded visit. Each command builds a Transfer, which joins a
 * ModuleTransfer to an image held in memory and to a view that keeps the last message. Every pass
 * over the module's blocks goes through runTransfer, which adds progress and Ctrl+C. For write and
 * compare the file is loaded into the held image first. The table at the end ties each command to
 * its argument check and to a check of its file.
 */
#include "BookRecording.h"
#include "CtlCommands.h"
#include "DiffReport.h"
#include "FleetRunner.h"
#include "ProgressLine.h"
#include "SessionTransferLink.h"

#include <LinkCore.h>
#include <ModuleTransfer.h>
#include <ParameterFile.h>
#include <RecordCatalogue.h>
#include <TerminationSignals.h>

#include <QFileInfo>

#include <cstdio>

namespace zalvo {
namespace {

// The transfers' messages, in the command line's language.
QString consoleText(const char* textId) {
    static const struct {
        const char* id;
        const char* text;
    } texts[] = {
        {"lbTXT_CANNOT_SEND_DATA", "the file holds no valid parameter image"},
        {"lbTXT_NO_SERIAL_CONN", "no link to the module"},
        {"lbTXT_NO_CONNECTION", "the module did not answer"},
        {"lbTXT_INCOMPATIBLE_MODULE", "the module holds another parameter layout"},
        {"lbTXT_READ_DATA_ANYHOW", "read it anyway?"},
    };
    for (const auto& t : texts) {
        if (qstrcmp(t.id, textId) == 0)
            return QString::fromLatin1(t.text);
    }
    // An id without an entry is shown as it stands, so that no message is lost.
    return QString::fromLatin1(textId);
}

// The transfer's view on a terminal: progress on stderr, messages as error lines. The
// question of a read with another DataStructId is answered No: a script cannot be asked.
class ConsoleTransferView final : public TransferView {
public:
    void setProgressMaximum(int) override {}
    // Kept only because the transfer can ask for the position again; what the user sees comes from
    // ProgressPrinter.
    void setProgressPosition(int position) override { position_ = position; }
    int progressPosition() const override { return position_; }
    void setProgressColor(ProgressColor) override {}
    void enableModuleButtons() override {}
    void disableModuleButtons() override {}
    // Nothing is printed here: the text waits in `message` until failureText asks for it, and a
    // later message replaces an earlier one.
    void showSystemMessage(const char* textId) override { message = consoleText(textId); }
    void showComposedMessage(const QString& text) override { message = text; }
    bool askYesCancel(const QString& text) override {
        message = text;
        return false;
    }
    QString catalogueText(const char* textId) const override { return consoleText(textId); }

    QString message;

private:
    int position_ = 0;
};

// The "editor" of the command line: a parameter image held in memory.
class HeldImageEditor final : public ImageEditor {
public:
    // The image is copied out here and copied in by fillFromImage. So a file is loaded into `held`
    // before a write or a compare, and a read leaves its result there.
    void buildImage(ParameterImage& image) override { image = held; }
    void fillFromImage(const ParameterImage& image) override { held = image; }
    ParameterImage held;
};

// On a terminal, "read blocks 17 of 42, 0:21 left" rewritten in place on stderr (42 blocks take
// half a minute through the relay); elsewhere "read block 10/42", a line every 10 blocks.
class ProgressPrinter {
public:
    // Only the pointer to `verb` is kept, so it must outlive the printer; the callers pass string
    // literals.
    ProgressPrinter(const Scheduler& clock, const char* verb)
        : verb_(verb), line_(clock, QStringLiteral("%1 blocks").arg(QLatin1String(verb))) {}
    void block(int n) {
        // Blocks are counted from 0 but shown from 1. With 42 blocks, the plain form prints at n =
        // 9, 19, 29 and 39, and at n = 41 for the last one, which is no multiple of 10.
        const int done = n + 1;
        const int total = ParameterImage::kBlockCount;
        if (line_.active()) {
            line_.show(done, total);
            return;
        }
        if (done % 10 == 0 || done == total) {
            std::fprintf(stderr, "%s block %d/%d\n", verb_, done, total);
            std::fflush(stderr);
        }
    }

private:
    const char* verb_;
    TerminalProgress line_;
};

// Name of the record whose header or data holds `offset`, walking the image's chain.
QString recordAt(const ParameterImage& image, int offset) {
    if (offset < ParameterLayout::kChainStart)
        return QStringLiteral("identity header");
    int pos = ParameterLayout::kChainStart;
    // A header that would run past the end of the image is not read; the chain counts as ended
    // there.
    while (pos + ParameterLayout::kHeaderSize <= ParameterImage::kSize) {
        // A name starting with 0x00 or 0xFF marks unused space, not a record.
        const std::uint8_t first = image.at(pos);
        if (first == 0x00 || first == 0xFF)
            break;
        // The data's size is the byte at 16 times the big-endian number at 17 and 18: bytes 2, 1,
        // 4 give 2 * (1 * 256 + 4) = 520.
        const int size = image.at(pos + 16) * (image.at(pos + 17) * 256 + image.at(pos + 18));
        if (size == 0)
            break;
        const int end = pos + ParameterLayout::kHeaderSize + size;
        // Records lie one after the other and the walk goes upwards, so the first one that ends
        // beyond `offset` is the one that holds it.
        if (offset < end) {
            const QString name =
                QString::fromLatin1(reinterpret_cast<const char*>(image.data() + pos),
                                    ParameterLayout::kNameSize)
                    .trimmed();
            return offset < pos + ParameterLayout::kHeaderSize ? name + QStringLiteral(" header")
                                                               : name;
        }
        pos = end;
    }
    return QStringLiteral("after the record chain");
}

// Words a result that is not ok. `verb` completes "could not be ...", so it is "read" or
// "written", unlike the verb runTransfer takes for its progress line.
QString failureText(const ModuleTransfer::Result& r, const ConsoleTransferView& view,
                    const CtlSession& session, const char* verb) {
    using O = ModuleTransfer::Outcome;
    // Asked first, so that a lost device is named as the cause whatever outcome the transfer ended
    // with.
    if (session.deviceLost())
        return QStringLiteral("the module was disconnected");
    switch (r.outcome) {
    case O::Failed:
        return QStringLiteral("block %1 could not be %2")
            .arg(r.block)
            .arg(QString::fromLatin1(verb));
    case O::Stopped:
        return QStringLiteral("stopped at block %1").arg(r.block);
    case O::Declined:
        return QStringLiteral("block 0 holds another DataStructId: \"%1\"")
            .arg(QString::fromLatin1(r.moduleText));
    // The other outcomes have no block to name; the transfer's own last message, kept by the view,
    // is the best reason there is.
    default:
        return view.message.isEmpty() ? QStringLiteral("the transfer failed") : view.message;
    }
}

// Runs one transfer with Ctrl+C as Stop.
template <typename Run>
ModuleTransfer::Result runTransfer(CtlContext& c, ModuleTransfer& transfer, const char* verb,
                                   Run run, bool* moved = nullptr) {
    // The observer set below refers to this call's `progress` and `moved`. Each call installs a
    // new one, so a further pass on the same transfer must come through here as well.
    ProgressPrinter progress(c.link().scheduler(), verb);
    transfer.setBlockObserver([&](int n) {
        progress.block(n);
        if (moved)
            *moved = true;
    });
    // Lives only as long as this call: the connection goes with it on return, and the lambda's
    // reference to `transfer` is not used afterwards.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested,
                     [&] { transfer.requestStop(); });
    return run();
}

// Nothing when the image was loaded, otherwise the reason. The image is cleared first, so nothing
// it held before can mix with the file's content.
std::optional<QString> loadFile(const QString& path, ParameterImage& image) {
    image.clearImage();
    const auto r = ParameterFile::readImageFile(path, image, {});
    switch (r.outcome) {
    case ParameterFile::Outcome::Done:
        return std::nullopt;
    case ParameterFile::Outcome::Declined:
        return QStringLiteral("%1 holds another DataStructId: \"%2\"")
            .arg(path, QString::fromLatin1(r.text));
    default:
        return r.error;
    }
}

// All that one command needs for its passes over the module. `transfer` is built from the four
// members above it, so it must stay the last: members are built in the order they are declared and
// destroyed in reverse.
struct Transfer {
    explicit Transfer(CtlContext& c)
        : linkStatus(c.link()), transfer(c.link().link(), image, editor, view, linkStatus) {}
    // The image the transfer works on, apart from the editor's `held`. After a compare that found
    // a difference, recordAt walks this one to name the record.
    ParameterImage image;
    HeldImageEditor editor;
    ConsoleTransferView view;
    SessionTransferLink linkStatus;
    ModuleTransfer transfer;
};

// The returned check keeps the `usage` pointer, so the text must outlive the command table; string
// literals do.
std::function<std::optional<QString>(const QStringList&)> oneFile(const char* usage) {
    return [usage](const QStringList& args) -> std::optional<QString> {
        if (args.size() != 1 || args.first().isEmpty())
            return QStringLiteral("usage: %1").arg(QString::fromLatin1(usage));
        return std::nullopt;
    };
}

// -o FILE, or the file as the one argument.
QString readTarget(const CtlContext& c) {
    return c.output.isEmpty() ? c.args.value(0) : c.output;
}

std::optional<QString> checkReadUsage(const CtlContext& c) {
    // Exactly one of the two forms must be given: no file at all and both -o and an argument are
    // refused alike.
    if (readTarget(c).isEmpty() || (!c.output.isEmpty() && !c.args.isEmpty()))
        return QStringLiteral("usage: read -o FILE.GZD");
    // 42 blocks take half a minute through the relay: a file that cannot be written is found
    // before them, not after.
    const QFileInfo target(readTarget(c));
    // absolutePath resolves a relative name against the current folder, so plain "a.gzd" is
    // checked there.
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1: the folder %2 does not exist")
            .arg(target.filePath(), folder.filePath());
    if (target.isDir())
        return QStringLiteral("%1 is a folder").arg(target.filePath());
    // A new file needs a writable folder; an existing one must be writable itself as well.
    if (!folder.isWritable() || (target.exists() && !target.isWritable()))
        return QStringLiteral("%1 cannot be written here (permission denied)")
            .arg(target.filePath());
    return std::nullopt;
}

// The file is opened once before the module is asked, so that a wrong file fails at once.
std::optional<QString> checkFileToSend(const CtlContext& c) {
    // Loaded only for the error it may give. The command loads the file again into its own image.
    // args.first() relies on the single argument that oneFile demands.
    ParameterImage scratch;
    return loadFile(c.args.first(), scratch);
}

int readCommand(CtlContext& c) {
    const QString path = readTarget(c);
    Transfer t(c);
    const auto r = runTransfer(c, t.transfer, "read", [&] { return t.transfer.readFromModule(); });
    if (!r.ok()) {
        const QString why = failureText(r, t.view, c.link(), "read");
        recordCtlVisit(c, {visit_action::Read, VisitOutcome::Failed, why, {}, {}, {}});
        return ctlFail(why);
    }
    // Recorded before the file is saved: the module has been read whole, and its image belongs in
    // the record even if saving then fails.
    recordCtlVisit(c, {visit_action::Read, VisitOutcome::Done, {}, t.editor.held.image(), {}, {}});
    const auto saved = ParameterFile::writeImageFile(path, t.editor.held);
    if (!saved.ok())
        return ctlFail(saved.error);
    ctlPrint(QStringLiteral("read %1 blocks into %2").arg(ParameterImage::kBlockCount).arg(path));
    return kExitOk;
}

int writeCommand(CtlContext& c) {
    Transfer t(c);
    // A file that fails to load here leaves no visit behind, since the module has not been touched
    // yet.
    if (const auto error = loadFile(c.args.first(), t.editor.held))
        return ctlFail(*error);
    const QString& path = c.args.first();
    const QString account = contactIdAccountOfImage(t.editor.held.image());
    // The image is left out unless the caller gives one. Only the verified end of this command
    // does, because only there is the module's content known.
    const auto record = [&](VisitOutcome outcome, const QString& why,
                            std::optional<QByteArray> image = std::nullopt) {
        recordCtlVisit(c, {visit_action::Write, outcome, why, std::move(image), account, {}});
    };
    // Set by the first block the observer sees. When the device is lost and the outcome is neither
    // Failed nor Stopped, it tells a write that had begun from one that had not.
    bool blockWritten = false;
    const auto r = runTransfer(
        c, t.transfer, "write", [&] { return t.transfer.writeToModule(); }, &blockWritten);
    if (!r.ok()) {
        // A write cut off between its first and its last block leaves the module with neither
        // the old configuration nor the file's: that is what the installer must hear.
        const bool cutOff = r.outcome == ModuleTransfer::Outcome::Failed ||
                            r.outcome == ModuleTransfer::Outcome::Stopped ||
                            (c.link().deviceLost() && blockWritten);
        const QString reason = failureText(r, t.view, c.link(), "written");
        // A stop at block 7, for example, gives the interrupted text followed by " (stopped at
        // block 7)".
        const QString why =
            cutOff ? kInterruptedText + QStringLiteral(" (%1)").arg(reason) : reason;
        record(VisitOutcome::Failed, why);
        return ctlFail(why);
    }
    // Counts as done with exit code 0, but the record says "not verified" and holds no image.
    if (c.noVerify) {
        record(VisitOutcome::Done, QStringLiteral("not verified"));
        ctlPrint(QStringLiteral("wrote %1 blocks from %2 (not verified)")
                     .arg(ParameterImage::kBlockCount)
                     .arg(path));
        return kExitOk;
    }
    // An acknowledgement names no block, so a path that loses writes and repeats one would pass
    // for a whole write: only reading the module back shows what it holds.
    const auto v =
        runTransfer(c, t.transfer, "verify", [&] { return t.transfer.compareWithModule(); });
    // Tested before the other failures, so that a module that answered with other content gets its
    // own outcome and exit code.
    if (v.outcome == ModuleTransfer::Outcome::Different) {
        const QString why = QStringLiteral("verification failed: block %1 of the module differs "
                                           "from %2 after the write (offset %3, %4)")
                                .arg(v.block)
                                .arg(path)
                                .arg(v.offset)
                                .arg(recordAt(t.image, v.offset));
        record(VisitOutcome::Different, why);
        // Called for its message only; its return value is dropped in favour of the code for a
        // difference.
        ctlFail(why);
        return kExitDifferent;
    }
    // The write went through but the reading back did not, so what the module holds is not
    // confirmed: the visit is recorded as failed, and the text says that the blocks were written.
    if (!v.ok()) {
        const QString why = QStringLiteral("written, but not verified: ") +
                            failureText(v, t.view, c.link(), "read");
        record(VisitOutcome::Failed, why);
        return ctlFail(why);
    }
    record(VisitOutcome::Verified, {}, t.editor.held.image());
    ctlPrint(QStringLiteral("wrote %1 blocks from %2: written and verified")
                 .arg(ParameterImage::kBlockCount)
                 .arg(path));
    return kExitOk;
}

int compareCommand(CtlContext& c) {
    Transfer t(c);
    if (const auto error = loadFile(c.args.first(), t.editor.held))
        return ctlFail(*error);
    const auto r =
        runTransfer(c, t.transfer, "compare", [&] { return t.transfer.compareWithModule(); });
    const QString account = contactIdAccountOfImage(t.editor.held.image());
    // As in writeCommand, an image is given only when the module is known to hold it. A difference
    // found at one block does not tell the rest of the content.
    const auto record = [&](VisitOutcome outcome, const QString& why,
                            std::optional<QByteArray> image = std::nullopt) {
        recordCtlVisit(c, {visit_action::Compare, outcome, why, std::move(image), account, {}});
    };
    if (r.outcome == ModuleTransfer::Outcome::Different)
        record(VisitOutcome::Different,
               QStringLiteral("block %1 differs from %2").arg(r.block).arg(c.args.first()));
    else if (!r.ok())
        record(VisitOutcome::Failed, failureText(r, t.view, c.link(), "read"));
    else
        // The module holds the file's image exactly: that is its content now.
        record(VisitOutcome::Verified, {}, t.editor.held.image());
    // The visit is already recorded by now, so a failure in this second pass changes the message
    // and the exit code but not the record.
    if (r.outcome == ModuleTransfer::Outcome::Different && c.all) {
        // Kept apart from the editor's image, since the report needs the file's side and the
        // module's side together.
        ParameterImage module;
        // Progress on stderr and Ctrl+C as Stop, as for the compare itself.
        const auto rest = runTransfer(c, t.transfer, "read rest",
                                      [&] { return t.transfer.readRestOfModule(module); });
        if (!rest.ok())
            return ctlFail(failureText(rest, t.view, c.link(), "read"));
        auto differences = diffImages(t.editor.held, module);
        if (!c.wording.isEmpty()) {
            // Gives nothing for a language code without built-in words; the command then fails and
            // prints no list.
            auto worded = inEditorLanguage(differences, c.wording);
            if (!worded)
                return ctlFail(
                    QStringLiteral("the editor's words in '%1' are not built in").arg(c.wording));
            differences = std::move(*worded);
        }
        ctlPrint(differenceReport(differences, c.args.first(), QStringLiteral("module")));
        return kExitDifferent;
    }
    // Without --all the compare ends at the first difference it reports: its block, its offset and
    // the record around it.
    if (r.outcome == ModuleTransfer::Outcome::Different) {
        ctlPrint(QStringLiteral("block %1 differs (offset %2, %3)")
                     .arg(r.block)
                     .arg(r.offset)
                     .arg(recordAt(t.image, r.offset)));
        return kExitDifferent;
    }
    if (!r.ok())
        return ctlFail(failureText(r, t.view, c.link(), "read"));
    ctlPrint(QStringLiteral("module and %1 are equal").arg(c.args.first()));
    return kExitOk;
}

bool always(const QStringList&) {
    return true;
}

} // namespace

// Commands for read, write and compare of the module's parameters.
std::vector<CtlCommand> transferCommands() {
    return {
        {"read", "read -o FILE.GZD        read the module's parameters into a file", always,
         [](const QStringList& args) -> std::optional<QString> {
             // No argument is fine here, because the file may come with -o, which this check
             // cannot see; checkReadUsage looks at both.
             if (args.size() > 1)
                 return QStringLiteral("usage: read -o FILE.GZD");
             return std::nullopt;
         },
         readCommand, true, checkReadUsage},
        {"write",
         "write FILE.GZD [--no-verify]\n"
         "                          write a parameter file into the module and compare the "
         "module\n"
         "                          with it (exit 1: it differs); --no-verify: no compare",
         always, oneFile("write FILE.GZD"), writeCommand, true, checkFileToSend},
        {"compare",
         "compare FILE.GZD [--all [--language CODE]]\n"
         "                          compare a parameter file with the module (exit 1: "
         "different);\n"
         "                          --all reads the whole module and lists every differing "
         "parameter;\n"
         "                          --language hu|en|sk|ro in the editor's words",
         always, oneFile("compare FILE.GZD"), compareCommand, true, checkFileToSend},
    };
}

} // namespace zalvo
