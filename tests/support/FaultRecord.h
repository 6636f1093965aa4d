#pragma once

// A fault-injection scenario's row: what was done, what the program should do, what it did.
// Kept as test properties, from which scripts/fault-table.sh makes the table in docs/.

#include <QString>

#include <gtest/gtest.h>

namespace zalvo::test {

inline void recordFault(const char* program, const char* scenario, const char* expected,
                        const QString& observed) {
    ::testing::Test::RecordProperty("program", program);
    ::testing::Test::RecordProperty("scenario", scenario);
    ::testing::Test::RecordProperty("expected", expected);
    ::testing::Test::RecordProperty("observed", observed.toStdString());
}

} // namespace zalvo::test
