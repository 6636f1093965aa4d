/*
 * Turns a plan in CSV form into a list of checked modules, or into one text with every problem
 * found. Each line is parsed on its own into a module: its addresses are decoded, its parameter
 * file is read, the plan's own values are set in the image and the result is hashed. The lines are
 * then checked against each other for duplicates. Labels and file names come last, since they
 * depend on which serial numbers occur more than once in the whole plan.
 */
#include "FleetPlan.h"

#include <ParameterFile.h>
#include <ParameterImage.h>
#include <PasswordCommands.h>
#include <ServerLogin.h>
#include <WholeFile.h>

#include "ValueColumns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace zalvo {
namespace {

// A plan for even a large fleet is a few hundred kilobytes.
constexpr qint64 kMaxPlanBytes = 4 << 20;

// A serial number as a file name: anything but letters, digits, "-" and "_" becomes "_", so
// that no name can climb out of the work folder, hide itself or upset a terminal.
QString fileNameOf(const QString& serial) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString name = serial;
    // Different serial numbers can end up the same: "A 7" and "A.7" both give "A_7". That is why
    // readFleetPlan counts by this name and not by the serial number itself.
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("_") : name;
}

// The module of one plan line, or what is wrong with it.
std::variant<FleetModule, QString> moduleOf(const QStringList& fields, const QStringList& header,
                                            const QDir& folder) {
    // The module password may be left out, hence 3 and not 4. A plan with two value columns takes
    // lines of 3 to 6 fields.
    if (fields.size() < 3 || fields.size() > header.size())
        return QStringLiteral("%1 columns, the plan has %2 (%3)")
            .arg(fields.size())
            .arg(header.size())
            .arg(header.join(u','));
    FleetModule m;
    m.serial = fields[0];
    m.serverPassword = fields[1];
    m.file = fields[2];
    // value() gives an empty text when the line has only three fields, where fields[3] would be
    // out of range.
    m.modulePassword = fields.value(3);
    m.unit = parseSerialNumber(m.serial);
    // 0xFFF is 4095, the most that three hexadecimal digits can hold; 0 and anything below count
    // as no module.
    if (m.unit < 1 || m.unit > 0xFFF)
        return QStringLiteral("serial number \"%1\" gives no module (its last three hexadecimal "
                              "digits, not 000)")
            .arg(m.serial);
    m.account = parseServerPassword(m.serverPassword);
    if (m.account < 1 || m.account > 0xFFF)
        return QStringLiteral("the server password is not 20 hexadecimal digits");
    // Measured on the converted bytes, not on the characters of the text, as the limit is that of
    // the block in the module.
    if (modulePasswordBytes(m.modulePassword).size() > kPasswordBlockCapacity)
        return QStringLiteral("the module password is longer than the %1 characters the module "
                              "takes")
            .arg(kPasswordBlockCapacity);
    if (m.file.isEmpty())
        return QStringLiteral("no parameter file named");
    // Relative names start at the plan's folder, not at the current one, so the plan works from
    // anywhere. For a plan in /x/plans, "../a.GZD" becomes /x/a.GZD; an absolute path stays as it
    // is.
    m.path = QDir::cleanPath(folder.absoluteFilePath(m.file));
    if (const auto problem = notARegularFile(m.path))
        return *problem;
    ParameterImage image;
    const auto opened = ParameterFile::readImageFile(m.path, image, {});
    // Not the text the file holds: a plan may name any file of the machine, and its first bytes
    // are nobody's business.
    if (opened.outcome == ParameterFile::Outcome::Declined)
        return QStringLiteral("%1 is not a parameter file of this module type").arg(m.file);
    if (opened.outcome != ParameterFile::Outcome::Done)
        return opened.error.isEmpty() ? QStringLiteral("%1 cannot be read").arg(m.file)
                                      : opened.error;
    ModuleValues values;
    // Names and cells are matched by position after the four fixed columns. This has to happen
    // before the image is taken and hashed below, so that the bytes sent and their digest include
    // the plan's values.
    if (const auto problem = applyValueColumns(image, header.mid(4), fields.mid(4), values))
        return *problem;
    m.notes = values.notes;
    m.siteLabel = values.label;
    m.values = std::move(values.values);
    m.image = image.image();
    // A changed cell or a changed parameter file gives another digest, so a result from an earlier
    // run no longer matches the module.
    m.digest = QCryptographicHash::hash(m.image, QCryptographicHash::Sha256).toHex();
    return m;
}

} // namespace

std::variant<FleetPlan, QString> readFleetPlan(const QString& path) {
    auto read = readCsvTable(path, kMaxPlanBytes, QStringLiteral("a plan"));
    if (const QString* problem = std::get_if<QString>(&read))
        return *problem;
    const CsvTable& table = std::get<CsvTable>(read);
    const auto at = [&](int line, const QString& what) { return table.at(line, what); };

    const QFileInfo info(path);
    FleetPlan plan;
    plan.path = path;
    plan.separator = table.separator;
    plan.workFolder = info.dir().filePath(info.fileName() + QStringLiteral(".fleet"));
    const auto& header = table.header;
    // The first four names are compared in lower case, so "Serial" is accepted; their order is not
    // free.
    if (!header || header->mid(0, 4).join(u',').toLower() != QString::fromLatin1(kFleetPlanHeader))
        return at(1, QStringLiteral("the plan must start with the header %1")
                         .arg(QString::fromLatin1(kFleetPlanHeader)));
    // Starts with the fixed columns and is passed on to moduleOf as the header, so value columns
    // keep their places from index 4 on.
    QStringList columns = header->mid(0, 4);
    if (const auto problem = addValueColumns(columns, header->mid(4)))
        return at(1, *problem);
    plan.warnings << table.notes;
    // Either bit is enough: mode 640 gives the warning, 600 does not. It does not stop the run.
    if (QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther))
        plan.warnings << QStringLiteral("%1 holds passwords and other users of this machine may "
                                        "read it (chmod 600 %1)")
                             .arg(path);

    std::set<std::pair<int, int>> modules;
    // Every line's problem, not only the first: a plan is mended in one round.
    QStringList problems;
    for (const CsvTable::Row& row : table.rows) {
        if (!row.fields) {
            problems << at(row.line, QStringLiteral("a quoted field is not closed"));
            continue;
        }
        auto parsed = moduleOf(*row.fields, columns, info.dir());
        if (const QString* problem = std::get_if<QString>(&parsed)) {
            problems << at(row.line, *problem);
            continue;
        }
        FleetModule m = std::get<FleetModule>(std::move(parsed));
        // Set here because moduleOf sees only the fields. The line number serves as the key of the
        // module in the later run.
        m.line = row.line;
        for (const QString& note : m.notes)
            plan.warnings << at(row.line, note);
        // The pair of account and unit decides, not the text of the serial number, so two
        // spellings of the same unit are caught. insert() tells by second whether the pair was
        // new.
        if (!modules.insert({m.account, m.unit}).second) {
            problems << at(row.line, QStringLiteral("module %1 of account %2 is in the plan twice")
                                         .arg(m.serial)
                                         .arg(m.account));
            continue;
        }
        plan.modules.push_back(std::move(m));
    }
    // One bad line refuses the whole plan, so no run starts with only part of its modules.
    if (!problems.isEmpty())
        return problems.join(u'\n');
    if (plan.modules.empty())
        return at(2, QStringLiteral("the plan names no module"));
    std::vector<std::pair<int, QByteArray>> images;
    for (const FleetModule& m : plan.modules)
        images.emplace_back(m.line, m.image);
    plan.sharedAccounts = sharedAccountWarnings(path, images);
    // Two accounts may hold the same serial number: then the account tells them apart.
    std::map<QString, int> serials;
    // A full pass before any name is given: the first of two equal serial numbers must get its
    // account too.
    for (const FleetModule& m : plan.modules)
        ++serials[fileNameOf(m.serial)];
    for (FleetModule& m : plan.modules) {
        const bool shared = serials[fileNameOf(m.serial)] > 1;
        // With serial 0A7 in accounts 256 and 300, the labels are "0A7/256" and "0A7/300" and the
        // logs "0A7-256.log" and "0A7-300.log". The label keeps the serial as written; the file
        // name uses the cleaned one.
        m.label = shared ? QStringLiteral("%1/%2").arg(m.serial).arg(m.account) : m.serial;
        m.fileBase =
            fileNameOf(m.serial) + (shared ? QStringLiteral("-%1").arg(m.account) : QString());
        m.logName = m.fileBase + QStringLiteral(".log");
    }
    return plan;
}

} // namespace zalvo
