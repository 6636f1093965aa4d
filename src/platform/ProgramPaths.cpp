#include "ProgramPaths.h"

#include "Configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace zalvo {

QString ProgramPaths::programFolder() {
    return QCoreApplication::applicationDirPath();
}

QString ProgramPaths::programBaseName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString ProgramPaths::dataFolder() {
    const QString own = programFolder();
    // A trial file is the only honest test of writability (ACLs, read-only mounts).
    QTemporaryFile probe(own + QStringLiteral("/.write-probe-XXXXXX"));
    if (probe.open())
        return own;
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(user);
    return user;
}

QString ProgramPaths::systemConfigurationFolder(const QString& programFolder) {
    const QString prefix = QDir::cleanPath(programFolder + QStringLiteral("/.."));
    if (prefix == QStringLiteral("/usr") || prefix == QStringLiteral("/"))
        return QStringLiteral("/etc/zalvo3");
    return prefix + QStringLiteral("/etc/zalvo3");
}

QStringList ProgramPaths::trustedConfigurationOverrides() {
    const QString name = Configuration::shippedFileName();
    return {systemConfigurationFolder(programFolder()) + u'/' + name,
            programFolder() + u'/' + name};
}

QStringList ProgramPaths::configurationOverrides() {
    const QString name = Configuration::shippedFileName();
    QStringList paths = trustedConfigurationOverrides();
    const QString user = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (!user.isEmpty())
        paths << user + u'/' + name;
    return paths;
}

} // namespace zalvo
