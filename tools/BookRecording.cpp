/*
 * Ties command runs to the site book: it resolves which database to use, opens it, gathers the
 * facts that identify a module and stores one visit per run. recordCtlVisit settles the account
 * first and opens the book only once there is something to identify the module by. BookSites reads
 * site names back and keeps one book open across its lookups. Recording and lookup check the
 * disabled flag themselves; ctlBookLocation and openCtlBook do not, so a new caller has to check
 * it before opening.
 */
#include "BookRecording.h"

#include <ParameterImage.h>

#include <cstdio>

namespace zalvo {

// Disabled wins over a location, so at most one of the two options is passed on. A database named
// in the configuration alone yields an empty list.
QStringList bookArguments(const CtlContext& c) {
    if (c.book.disabled)
        return {QStringLiteral("--no-book")};
    if (!c.book.location.isEmpty())
        return {QStringLiteral("--book"), c.book.location};
    return {};
}

QString BookSites::siteOf(const FleetModule& module) {
    if (context_.book.disabled)
        return {};
    // The flag is set before opening, so a book that fails to open is not tried again for each
    // further module; siteOf then returns empty strings without a warning.
    if (!tried_) {
        tried_ = true;
        if (auto opened = openCtlBook(context_, true))
            book_ = std::move(opened.value());
    }
    if (!book_)
        return {};
    ModuleFacts facts;
    facts.account = contactIdAccountOfImage(module.image);
    facts.relayAccount = module.account;
    facts.relayUnit = module.unit;
    facts.siteName = module.siteLabel.trimmed();
    const auto found = book_->moduleFor(facts);
    return found && found.value() ? found.value()->site : QString();
}

QString ctlProgramName() {
    return QStringLiteral("zalvo3ctl %1").arg(QStringLiteral(ZALVO_VERSION));
}

std::optional<BookLocation> ctlBookLocation(const CtlContext& c, QString* problem) {
    QString chosen = c.book.location;
    // An empty configuration value counts as unset and falls through to the user's default.
    if (chosen.isEmpty())
        chosen = c.configuration.value(QStringLiteral("SiteBook/Database")).value_or(QString());
    if (chosen.isEmpty())
        return BookLocation::userDefault();
    return BookLocation::parse(chosen, problem);
}

BookResult<std::unique_ptr<SiteBook>> openCtlBook(const CtlContext& c, bool mustExist) {
    using Result = BookResult<std::unique_ptr<SiteBook>>;
    QString problem;
    const auto location = ctlBookLocation(c, &problem);
    if (!location)
        return Result::failure(problem);
    SiteBook::OpenOptions options;
    options.mustExist = mustExist;
    // How long a write waits for another program's; a setting for sites with slow shares.
    bool ok = false;
    // A missing key becomes an empty string, for which toInt clears ok, so the option keeps its
    // own default; text, 0 and negative numbers end the same way.
    const int wait = c.configuration.value(QStringLiteral("SiteBook/BusyTimeoutMs"))
                         .value_or(QString())
                         .toInt(&ok);
    if (ok && wait > 0)
        options.busyTimeoutMs = wait;
    return SiteBook::open(*location, options);
}

ModuleFacts ctlModuleFacts(const CtlContext& c, const QString& account) {
    ModuleFacts facts;
    facts.account = account;
    facts.siteName = c.book.site;
    if (c.session && c.session->relayTarget()) {
        facts.relayAccount = c.session->relayTarget()->account;
        facts.relayUnit = c.session->relayTarget()->unit;
    }
    return facts;
}

std::optional<VisitReceipt> recordCtlVisit(const CtlContext& c, const CtlVisit& visit,
                                           const std::vector<GsmSample>& gsm) {
    if (c.book.disabled)
        return std::nullopt;
    const auto warn = [](const QString& why) {
        std::fprintf(stderr, "zalvo3ctl: warning: %s\n",
                     qPrintable(escapeControls(why, Lines::Escaped)));
        std::fflush(stderr);
    };
    // The first non-empty source wins: the account the command gave, then the image, then the
    // first event record.
    QString account = visit.account;
    if (visit.image && account.isEmpty())
        account = contactIdAccountOfImage(*visit.image);
    if (account.isEmpty() && visit.events && !visit.events->empty())
        account = contactIdAccountOfRecord(visit.events->front().record.data());
    const ModuleFacts facts = ctlModuleFacts(c, account);
    // A module that gave nothing to know it by (a read that failed at once over USB) cannot
    // be put to any module's account; that is no fault of the book.
    if (facts.account.isEmpty() && facts.relaySerial().isEmpty())
        return std::nullopt;
    auto book = openCtlBook(c, false);
    if (!book) {
        warn(QStringLiteral("not recorded in the book: ") + book.error());
        return std::nullopt;
    }
    VisitRecord record;
    record.program = ctlProgramName();
    // Without a session this conditional yields Usb, so the next statement has to correct it to
    // None.
    record.link = c.session && c.session->relay() ? VisitLink::Relay : VisitLink::Usb;
    if (!c.session)
        record.link = VisitLink::None;
    record.action = c.book.action.isEmpty() ? visit.action : c.book.action;
    record.outcome = visit.outcome;
    record.why = visit.why;
    if (visit.image)
        record.image = visit.image->left(ParameterImage::kSize);
    record.events = visit.events;
    // The levels the session's statuses brought, unless the command measured its own.
    record.gsm = gsm;
    if (c.session) {
        // The samples are taken even when the caller measured its own, and are then dropped, so
        // the two sets never mix.
        std::vector<GsmSample> seen = c.session->takeGsmSamples();
        if (record.gsm.empty())
            record.gsm = std::move(seen);
    }
    const auto receipt = book.value()->recordVisit(facts, record);
    if (!receipt) {
        warn(QStringLiteral("not recorded in the book: ") + receipt.error());
        return std::nullopt;
    }
    return receipt.value();
}

} // namespace zalvo
