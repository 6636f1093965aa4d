#pragma once

// What the fleet end-to-end tests share: the plan's module entries, files read and written
// whole, a record's data in a parameter image, and the rows of the fleet's summary.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <RecordChain.h>

#include <gtest/gtest.h>

#include <map>

namespace zalvo::test {

// The accounts come from the first byte of the server password (00 -> 256, 10 -> 257, ...):
// each module in an account of its own, so that their sessions run at the same time.
struct PlannedModule {
    const char* serial;
    const char* serverPassword;
    int account;
    int unit;
};

inline QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// serial -> the rest of its summary line.
inline std::map<QString, QString> summaryRows(const QString& out) {
    std::map<QString, QString> rows;
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString serial = lines[i].section(u' ', 0, 0);
        rows[serial] = lines[i].mid(serial.size()).trimmed();
    }
    return rows;
}

} // namespace zalvo::test
