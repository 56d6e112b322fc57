#pragma once

#include "db/ByteColumn.h"
#include "db/ChunkedArray.h"
#include "db/Field.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One cell read in place, for code that goes through many of them: `kind` says which member
// holds the value. `bytes` (UTF-8 text or binary) stays valid until the store or the scratch
// string it was read with changes.
struct CellView {
    enum class Kind { Null, Integer, Real, Text, Binary };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
};

// The rows of a data set, kept column by column in flat arrays: integers and doubles as
// themselves, text as UTF-8 and binary values as they are, each in a ByteColumn. Physical rows
// are only ever appended; the visible order is an index over them, so replacing, inserting and
// removing a row never moves any value. Until the first such change or sort the rows are shown
// as read and that index is not kept at all.
//
// A cell is a QVariant only at the edge: a null QVariant for NULL, qlonglong, double,
// QString or QByteArray otherwise.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(std::vector<FieldStorage> columns);
    // A copy has values of its own; only sortingCopy() and columnsCopy() lend theirs.
    RowStore(const RowStore& other);
    RowStore& operator=(const RowStore& other);
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;

    int rowCount() const { return static_cast<int>(inReadOrder_ ? physicalRows_ : order_.size()); }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    std::vector<FieldStorage> storages() const;

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    CellView cell(int row, int column, std::string& scratch) const;
    std::vector<QVariant> row(int row) const;

    // Bulk loading, one physical row at a time: one append per column, then endRow(). Only for
    // a store being filled, none of whose columns is lent (sortingCopy, columnsCopy): these
    // write to the columns as they are, where every other change copies a lent column first.
    void appendNull(int column);
    void appendInteger(int column, std::int64_t v);
    void appendReal(int column, double v);
    void appendText(int column, const char16_t* text, std::size_t units);
    void appendUtf8(int column, const char* text, std::size_t size);
    void appendBytes(int column, const char* bytes, std::size_t size);
    void endRow();

    void insertRow(int row, const std::vector<QVariant>& values);
    void replaceRow(int row, const std::vector<QVariant>& values);
    void removeRow(int row);
    // Keeps, in order, only the rows for which `keep(row)` answers true.
    void retainRows(const std::function<bool(int row)>& keep);
    // Takes over `rows` (same columns) after the rows held, in their order.
    void appendRows(RowStore&& rows);
    void clear();

    // Shows the rows in a new order: row i becomes what row `oldRows[i]` was.
    void reorder(const std::vector<int>& oldRows);
    // The index reorder(oldRows) sets, found without changing this store: on a copy taken for
    // work beside the window, so that showing the order there is only setIndex().
    std::vector<std::uint32_t> reorderedIndex(const std::vector<int>& oldRows) const;
    // Takes over an index reorderedIndex() found on a copy of this store; answers false, and
    // changes nothing, where this store's rows changed since the copy was taken.
    bool setIndex(std::vector<std::uint32_t> index, std::uint64_t copiedAt);
    // Changes whenever rows are added, removed, replaced or reordered; a copy keeps its
    // store's.
    std::uint64_t generation() const { return generation_; }
    // The order `reorder` needs to show the rows as they were read, a replaced row in its
    // original's place and inserted rows last.
    std::vector<int> readOrder() const;
    // Where `row` came in the rows as read, whatever the order shown and however often it was
    // replaced; for an inserted row, a place past them.
    std::size_t readPosition(int row) const;

    // The same rows in the same order with only `column` of their values (none for -1), to be
    // sorted on another thread (by column 0) or led back to the order read while this store
    // changes or goes. The values are shared, not copied: a store copies a column before
    // changing it while another store still holds it.
    RowStore sortingCopy(int column) const;
    // The same with the values of each of `columns`, in that order (column i of the copy is
    // `columns[i]`), for a filter's work on another thread.
    RowStore columnsCopy(const std::vector<int>& columns) const;

    // How many characters the longest text of `column` shown as a number has, for fitting its
    // width: integers and doubles as the grid writes them (a double's text may come out a
    // character shorter), text by its length. Kept as values arrive, so it costs nothing to
    // ask; a value replaced or removed may still count.
    std::size_t longestNumberText(int column) const;

    // Bytes held, for the benchmark.
    std::size_t memoryUsage() const;

private:
    // How many copies for work on another thread hold a column. A copy is given back with
    // release ordering and asked after with acquire, so that once none is out, the work's last
    // read of the column comes before the store's next write to it. A copied column starts
    // with none.
    class Loans {
    public:
        Loans() = default;
        Loans(const Loans&) {}
        Loans& operator=(const Loans&) { return *this; }
        void lend() { count_.fetch_add(1, std::memory_order_relaxed); }
        void giveBack() { count_.fetch_sub(1, std::memory_order_release); }
        bool out() const { return count_.load(std::memory_order_acquire) > 0; }

    private:
        std::atomic<int> count_{0};
    };
    struct Column {
        Loans loans;
        FieldStorage storage = FieldStorage::Text;
        std::vector<bool> nulls;
        bool wideIntegers = false; // until a value needs 64 bits, integers32 holds them
        ChunkedArray<std::int32_t> integers32;
        ChunkedArray<std::int64_t> integers;
        ChunkedArray<double> reals;
        ByteColumn strings; // Text (UTF-8) and Binary
        // Of the values that are not NULL: the smallest and largest integer, the longest double
        // or text.
        bool hasValue = false;
        std::int64_t smallest = 0;
        std::int64_t largest = 0;
        std::size_t longest = 0;

        void noteInteger(std::int64_t v);
        void noteLength(std::size_t length) { longest = std::max(longest, length); }

        void appendAll(const Column& other);
        void widen();
    };
    // The column to change, copied first while it is lent out.
    Column& writable(int column);
    void appendValue(int column, const QVariant& v);
    std::uint32_t appendPhysical(const std::vector<QVariant>& values);
    std::size_t physical(int row) const {
        return inReadOrder_ ? static_cast<std::size_t>(row) : order_[static_cast<std::size_t>(row)];
    }
    void checkRow(int row) const;
    // Writes the index out, from then on kept with every change.
    void keepOrder();

    // Lent to the copies taken for work on another thread, which only read them; a column
    // lent out is copied before it changes.
    std::vector<std::shared_ptr<Column>> columns_;
    std::size_t physicalRows_ = 0;
    // Row i shows physical row i, and every physical row is shown; `order_` is empty.
    bool inReadOrder_ = true;
    std::vector<std::uint32_t> order_;
    // Physical rows written by replaceRow(), with the physical row read from the database that
    // they stand for; edits are few, so a map rather than a column per row.
    std::unordered_map<std::uint32_t, std::uint32_t> originals_;
    std::uint64_t generation_ = 0;
};

// How each of `fields` is kept, in column order.
std::vector<FieldStorage> storagesOf(const std::vector<Field>& fields);
