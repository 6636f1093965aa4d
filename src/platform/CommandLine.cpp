#include "CommandLine.h"

#include "ProgramPaths.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace zalvo {
namespace {

int usageError(const QString& message) {
    std::fprintf(stderr, "%s: %s\n",
                 qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 qPrintable(message));
    return kExitUsage;
}

} // namespace

std::optional<int> readCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    QCoreApplication::setApplicationVersion(QStringLiteral(ZALVO_VERSION));
    parser.addVersionOption();
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n",
                    qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                    ZALVO_VERSION);
        std::fflush(stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> configurationFiles(const QString& extra, QStringList& files) {
    files = ProgramPaths::configurationOverrides();
    if (extra.isEmpty())
        return std::nullopt;
    if (const auto problem = notARegularFile(extra))
        return usageError(QStringLiteral("--config ") + *problem);
    files << extra;
    return std::nullopt;
}

} // namespace zalvo
