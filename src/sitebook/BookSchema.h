#pragma once

// Inside the library (and its tests): the book's tables, version by version.

#include <QStringList>

namespace zalvo {

class BookConnection;

namespace book_schema {

// What a book says about itself in book_meta.
inline constexpr const char* kApplication = "zalvo3-sitebook";
inline constexpr int kCurrentVersion = 2;

// The statements of a fresh book at the current version.
QStringList currentSchema();
// The statements of the step from version `from` to `from + 1`; step 0 makes the first
// schema.
QStringList migrationStep(int from);

// Creates the tables of `version` in an empty book, each statement in one transaction with
// the version it sets.
bool createAtVersion(BookConnection& connection, int version);
// Runs the steps from the book's version to the current one, each in its own transaction.
bool migrate(BookConnection& connection, int from);

} // namespace book_schema
} // namespace zalvo
