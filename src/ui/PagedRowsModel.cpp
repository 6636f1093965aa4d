/*
 * Holds the rows read so far and asks the Fetch source for the next page when the view wants more.
 * reset() drops the old rows and reads the first page, and fetchMore() appends further pages until
 * exhausted_ is set by a short page, a failure or a missing source. Column count and titles come
 * from setHeaders() alone.
 */
#include "PagedRowsModel.h"

namespace zalvo {

PagedRowsModel::PagedRowsModel(QObject* parent) : QAbstractTableModel(parent) {}

void PagedRowsModel::reset(Fetch fetch) {
    beginResetModel();
    fetch_ = std::move(fetch);
    rows_.clear();
    exhausted_ = !fetch_;
    endResetModel();
    if (canFetchMore({}))
        fetchMore({});
}

void PagedRowsModel::clear() {
    reset({});
}

void PagedRowsModel::setHeaders(const QStringList& headers) {
    // A different number of columns changes the table's shape, so views need a full reset;
    // otherwise repainting the titles is enough.
    const bool columnsChange = headers.size() != headers_.size();
    if (columnsChange)
        beginResetModel();
    headers_ = headers;
    if (columnsChange)
        endResetModel();
    else if (!headers_.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(headers_.size()) - 1);
}

int PagedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PagedRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant PagedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.cells.value(index.column());
    case Qt::ToolTipRole:
        return r.toolTip.isEmpty() ? QVariant(r.cells.value(index.column())) : QVariant(r.toolTip);
    case Qt::UserRole:
        return r.key;
    default:
        return {};
    }
}

QVariant PagedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return headers_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PagedRowsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !exhausted_;
}

void PagedRowsModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    BookResult<std::vector<Row>> page = fetch_(static_cast<int>(rows_.size()), kPageRows);
    if (!page.ok()) {
        // A failed read also ends the paging, or the view would keep asking; only reset() starts
        // it again.
        exhausted_ = true;
        emit fetchFailed(page.error());
        return;
    }
    std::vector<Row>& more = page.value();
    // With 450 rows the pages hold 200, 200 and 50, and the 50 ends it. With exactly 400, a third,
    // empty page does.
    exhausted_ = static_cast<int>(more.size()) < kPageRows;
    if (more.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    // The last row number is inclusive, which is why an empty page has to return before this call.
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    for (Row& r : more)
        rows_.push_back(std::move(r));
    endInsertRows();
}

} // namespace zalvo
