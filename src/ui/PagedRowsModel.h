#pragma once

#include <BookResult.h>

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

namespace zalvo {

// A read-only table that fetches its rows a page at a time as the view scrolls to them, so a
// list of ten thousand modules opens and scrolls without reading them all.
class PagedRowsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        QStringList cells;
        QVariant key; // what the row stands for (Qt::UserRole)
        QString toolTip;
    };
    // Rows from `offset`, at most `limit`; fewer than `limit` means there are no more.
    using Fetch = std::function<BookResult<std::vector<Row>>(int offset, int limit)>;
    static constexpr int kPageRows = 200;

    explicit PagedRowsModel(QObject* parent = nullptr);

    // Starts again with another source; the first page is read at once.
    void reset(Fetch fetch);
    // No source: no rows.
    void clear();
    void setHeaders(const QStringList& headers);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

signals:
    // A page could not be read; the rows read so far stay.
    void fetchFailed(const QString& error);

private:
    Fetch fetch_;
    QStringList headers_;
    std::vector<Row> rows_;
    bool exhausted_ = true;
};

} // namespace zalvo
