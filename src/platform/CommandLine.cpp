/*
 * Prepares program arguments for QCommandLineParser and turns the outcomes that end a program
 * early into exit codes. Negative numbers have to be marked before the arguments go to
 * readCommandLine, and the marks taken off the positional arguments afterwards. Where a function
 * gives an optional exit code, an empty result means the program goes on.
 */
#include "CommandLine.h"

#include "ProgramPaths.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

namespace zalvo {
namespace {

int usageError(const QString& message) {
    std::fprintf(stderr, "%s: %s\n",
                 qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 qPrintable(message));
    return kExitUsage;
}

// The parser recognises options by a leading '-', so a number with this character in front passes
// as a positional argument.
constexpr QChar kNumberMark = u'\x1F';

} // namespace

QStringList markNegativeNumbers(QStringList arguments, const QList<QCommandLineOption>& options) {
    // "-5", "-1,5" and "-2." match; "-.5" and "-1e3" do not and stay options to the parser.
    static const QRegularExpression negative(QStringLiteral("^-[0-9]+([.,][0-9]*)?$"));
    const auto takesValue = [&](const QString& argument) {
        for (const QCommandLineOption& option : options) {
            if (option.valueName().isEmpty())
                continue;
            for (const QString& name : option.names()) {
                // Only the form with a separate value matters here: "--name=-5" is a single
                // argument that the pattern does not match.
                if (argument ==
                    (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)
                    return true;
            }
        }
        return false;
    };
    // Element 0 is the program's name; starting at 1 also keeps arguments[i - 1] in range.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--"))
            break;
        if (negative.match(arguments[i]).hasMatch() && !takesValue(arguments[i - 1]))
            arguments[i].prepend(kNumberMark);
    }
    return arguments;
}

QStringList unmarked(QStringList arguments) {
    for (QString& argument : arguments) {
        if (argument.startsWith(kNumberMark))
            argument.remove(0, 1);
    }
    return arguments;
}

std::optional<int> readCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
    QCoreApplication::setApplicationVersion(QStringLiteral(ZALVO_VERSION));
    parser.addVersionOption();
    // parse() only reports an error, where process() would end the program with an exit code of
    // its own.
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
    // Last in the list, so its keys replace those of the usual files when Configuration::load
    // merges them in order.
    files << extra;
    return std::nullopt;
}

} // namespace zalvo
