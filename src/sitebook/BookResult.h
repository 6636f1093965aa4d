#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace zalvo {

// The answer of a book operation: a value, or a message the user can act on ("the book ... is
// locked by another program", "... is not a site book"). Book operations never throw.
template <class T> class BookResult {
public:
    BookResult(T value) : value_(std::move(value)) {}
    static BookResult failure(QString error) { return BookResult(std::move(error), 0); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const QString& error() const { return error_; }

private:
    BookResult(QString error, int) : error_(std::move(error)) {}
    std::optional<T> value_;
    QString error_;
};

struct BookDone {};
using BookStatus = BookResult<BookDone>;
inline BookStatus bookDone() {
    return BookStatus(BookDone{});
}

} // namespace zalvo
