/*
 * Writes the configuration to the module and checks it, or reads the module's own, and gives the
 * bytes and hash that identify an image. Both transfer functions run ModuleTransfer operations one
 * after another and stop at the first that is not ok. Its outcome then becomes a sentence in
 * ConfigurationResult::problem.
 */
#include "ConfigurationStep.h"

#include <QCryptographicHash>

namespace zalvo::commission {

// Makes a deep copy, so the array stays valid after the image is changed or destroyed.
QByteArray parameterFileBytes(const ParameterImage& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), ParameterImage::kSize);
}

// Hashes exactly what parameterFileBytes() returns, so a change of any byte gives another value.
// The text is 64 characters long.
QString configurationSha256(const ParameterImage& image) {
    return QString::fromLatin1(
        QCryptographicHash::hash(parameterFileBytes(image), QCryptographicHash::Sha256).toHex());
}

namespace {

// The verb completes only the Failed text: block 7 with "written" gives "block 7 could not be
// written". Done gives an empty string, so call this only after ok() was false.
QString problemOf(const ModuleTransfer::Result& r, const char* verb) {
    using O = ModuleTransfer::Outcome;
    switch (r.outcome) {
    case O::NoData:
        return QStringLiteral("the configuration holds no valid parameter image");
    case O::NoLink:
        return QStringLiteral("no link to the module");
    case O::NoConnection:
        return QStringLiteral("the module did not answer");
    // Both outcomes get the same text, with the module's own text in brackets to show which layout
    // it reported.
    case O::Mismatch:
    case O::Declined:
        return QStringLiteral("the module holds another parameter layout (%1)")
            .arg(QString::fromLatin1(r.moduleText));
    case O::Failed:
        return QStringLiteral("block %1 could not be %2").arg(r.block).arg(QLatin1String(verb));
    case O::Stopped:
        return QStringLiteral("stopped at block %1").arg(r.block);
    case O::Different:
        return QStringLiteral("block %1 of the module differs after the write").arg(r.block);
    case O::Done:
        break;
    }
    return {};
}

} // namespace

// The write must come first, as the compare judges what it left in the module. A failed write
// returns at once, with `differs` still false because nothing was compared.
ConfigurationResult writeAndVerify(ModuleTransfer& transfer) {
    ConfigurationResult result;
    const auto written = transfer.writeToModule();
    if (!written.ok()) {
        result.problem = problemOf(written, "written");
        return result;
    }
    // An acknowledgement names no block: only reading the module back shows what it holds.
    const auto compared = transfer.compareWithModule();
    // Set before the early return below, so that a caller can tell a module that holds other data
    // from one that could not be read back.
    result.differs = compared.outcome == ModuleTransfer::Outcome::Different;
    if (!compared.ok()) {
        result.problem = problemOf(compared, "read");
        return result;
    }
    result.ok = true;
    return result;
}

// Nothing is written or compared here, so `differs` stays false whatever the outcome.
ConfigurationResult readAsItIs(ModuleTransfer& transfer) {
    ConfigurationResult result;
    const auto read = transfer.readFromModule();
    if (!read.ok()) {
        result.problem = problemOf(read, "read");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace zalvo::commission
