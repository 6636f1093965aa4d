#pragma once

// Inside the library: what a SiteBook holds, and the steps its operations share.

#include "BookRecords.h"
#include "BookSql.h"

#include <memory>
#include <optional>

namespace zalvo {

class BookStore {
public:
    explicit BookStore(std::unique_ptr<BookConnection> connection)
        : connection_(std::move(connection)) {}
    BookConnection& c() { return *connection_; }

    bool readOnly = false;
    int schemaVersion = 0;
    QString notice;

    // Inside a write transaction.
    std::optional<qint64> siteNamed(const QString& name); // made when missing; 0 for an empty name
    // The module the facts name, nullopt on a failure; 0 when the book has none.
    std::optional<qint64> findModule(const ModuleFacts& facts);
    // The module of the facts, added or brought up to date.
    std::optional<qint64> moduleOf(const ModuleFacts& facts, qint64 at, bool& added);
    // The version of `image` for the module; `added` when the content is new to it.
    std::optional<std::pair<qint64, int>> versionOf(qint64 moduleId, const QByteArray& image,
                                                    qint64 at, bool& added);
    std::optional<EventMergeReport>
    mergeEvents(qint64 moduleId, const std::vector<DownloadedEvent>& download, qint64 at);
    bool addGsm(qint64 visitId, const std::vector<GsmSample>& samples);
    std::optional<QString> siteOf(qint64 moduleId);
    // Marks work that may not change the book.
    bool writable();

private:
    std::unique_ptr<BookConnection> connection_;
};

} // namespace zalvo
