/*
 * Keeps a result's values by column, with one entry per physical row in each column's arrays, and
 * shows them through an order of row numbers. Reading appends a value to each column and then
 * calls endRow(); later edits add physical rows and change only the order, so old values stay
 * where they are. The order is written out only once it differs from the read order. The
 * generation counts changes, so that an index worked out on a copy is refused after one, and
 * columns lent to such a copy are duplicated before they are edited.
 */
#include "db/RowStore.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <numeric>
#include <stdexcept>

using namespace Qt::StringLiterals;

RowStore::RowStore(std::vector<FieldStorage> columns) {
    columns_.reserve(columns.size());
    for (const FieldStorage storage : columns) {
        // Held by shared pointers so that columnsCopy() can lend a column without copying its
        // values.
        columns_.push_back(std::make_shared<Column>());
        columns_.back()->storage = storage;
    }
}

std::vector<FieldStorage> RowStore::storages() const {
    std::vector<FieldStorage> result;
    for (const auto& c : columns_)
        result.push_back(c->storage);
    return result;
}

void RowStore::checkRow(int row) const {
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("RowStore: no such row");
}

// While rows stand in read order `order_` is left empty. The first change to the order writes it
// out, 0, 1, 2 for three rows, and from then on it is kept up with each row added.
void RowStore::keepOrder() {
    if (!inReadOrder_)
        return;
    order_.resize(physicalRows_);
    std::iota(order_.begin(), order_.end(), 0U);
    inReadOrder_ = false;
}

QVariant RowStore::value(int row, int column) const {
    // Checked here, at the edge; cell() is the painting and sorting path.
    checkRow(row);
    (void)columns_.at(static_cast<std::size_t>(column));
    std::string scratch;
    const CellView v = cell(row, column, scratch);
    switch (v.kind) {
    case CellView::Kind::Null:
        return QVariant();
    case CellView::Kind::Integer:
        return QVariant::fromValue<qlonglong>(v.integer);
    case CellView::Kind::Real:
        return QVariant(v.real);
    case CellView::Kind::Text:
        // Converting from a null pointer would give a null QString, so empty text gets its own
        // value and stays apart from NULL. Empty binary values below get "" for the same reason.
        if (v.bytes.empty())
            return QVariant(QString(u""_s));
        return QVariant(QString::fromUtf8(v.bytes.data(), static_cast<qsizetype>(v.bytes.size())));
    case CellView::Kind::Binary:
        return QVariant(QByteArray(v.bytes.empty() ? "" : v.bytes.data(),
                                   static_cast<qsizetype>(v.bytes.size())));
    }
    return QVariant();
}

// Checks neither index, so the caller must pass valid ones. The bytes of a text or binary value
// may point into `scratch` and should be used before the buffer is passed again.
CellView RowStore::cell(int row, int column, std::string& scratch) const {
    const std::size_t p = physical(row);
    const Column& c = *columns_[static_cast<std::size_t>(column)];
    CellView v;
    // Answered before the arrays are read, as the entry of a NULL is only a placeholder.
    if (c.nulls[p])
        return v;
    switch (c.storage) {
    case FieldStorage::Integer:
        v.kind = CellView::Kind::Integer;
        // All the integers of a column are in one of the two arrays, never split between them.
        v.integer = c.wideIntegers ? c.integers[p] : c.integers32[p];
        break;
    case FieldStorage::Real:
        v.kind = CellView::Kind::Real;
        v.real = c.reals[p];
        break;
    case FieldStorage::Text:
    case FieldStorage::Binary:
        v.kind = c.storage == FieldStorage::Text ? CellView::Kind::Text : CellView::Kind::Binary;
        v.bytes = c.strings.at(p, scratch);
        break;
    }
    return v;
}

bool RowStore::isNull(int row, int column) const {
    checkRow(row);
    return columns_.at(static_cast<std::size_t>(column))->nulls[physical(row)];
}

std::vector<QVariant> RowStore::row(int row) const {
    std::vector<QVariant> values;
    values.reserve(columns_.size());
    for (int c = 0; c < columnCount(); ++c)
        values.push_back(value(row, c));
    return values;
}

RowStore::RowStore(const RowStore& other)
    : physicalRows_(other.physicalRows_), inReadOrder_(other.inReadOrder_), order_(other.order_),
      originals_(other.originals_), generation_(other.generation_) {
    // Copies the values of every column, unlike columnsCopy(), which shares them.
    columns_.reserve(other.columns_.size());
    for (const auto& column : other.columns_)
        columns_.push_back(std::make_shared<Column>(*column));
}

RowStore& RowStore::operator=(const RowStore& other) {
    // The copy is complete before it is moved in, so this store is unchanged if copying throws.
    if (this != &other)
        *this = RowStore(other);
    return *this;
}

// Gives a column that may be changed. If it is out on loan this store goes on with a copy, and the
// borrower keeps reading the old one undisturbed.
RowStore::Column& RowStore::writable(int column) {
    std::shared_ptr<Column>& c = columns_[static_cast<std::size_t>(column)];
    if (c->loans.out())
        c = std::make_shared<Column>(*c);
    return *c;
}

// Every column gets exactly one entry per physical row, null or not, so that a row's
// position is the same index in every array.
void RowStore::appendNull(int column) {
    Column& c = *columns_[static_cast<std::size_t>(column)];
    c.nulls.push_back(true);
    switch (c.storage) {
    case FieldStorage::Integer:
        // The placeholder goes to the array in use. It is not passed to noteInteger(), so NULLs
        // affect neither the range nor the width.
        c.wideIntegers ? c.integers.push_back(0) : c.integers32.push_back(0);
        break;
    case FieldStorage::Real:
        c.reals.push_back(0.0);
        break;
    case FieldStorage::Text:
    case FieldStorage::Binary:
        c.strings.append(static_cast<const char*>(nullptr), 0);
        break;
    }
}

void RowStore::Column::noteInteger(std::int64_t v) {
    // The first value sets both ends; without `hasValue` the initial numbers would count as
    // values.
    smallest = hasValue ? std::min(smallest, v) : v;
    largest = hasValue ? std::max(largest, v) : v;
    hasValue = true;
}

// Like the other append functions, this writes to the column in place without asking writable().
// Where columns may be on loan, the caller has to ask first, as appendPhysical() does.
void RowStore::appendInteger(int column, std::int64_t v) {
    Column& c = *columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Integer);
    c.nulls.push_back(false);
    c.noteInteger(v);
    if (!c.wideIntegers) {
        // 2147483647 still fits; 2147483648 moves the whole column to 64 bits.
        if (v >= INT32_MIN && v <= INT32_MAX) {
            c.integers32.push_back(static_cast<std::int32_t>(v));
            return;
        }
        // The first value that needs 64 bits: the column keeps 64 bits from now on.
        c.widen();
    }
    c.integers.push_back(v);
}

void RowStore::appendReal(int column, double v) {
    Column& c = *columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Real);
    c.nulls.push_back(false);
    c.reals.push_back(v);
    // The shortest text that reads back as the value, as the grid shows it.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, v);
    c.noteLength(static_cast<std::size_t>(written.ptr - text));
}

void RowStore::appendText(int column, const char16_t* text, std::size_t units) {
    // Units below 0x80 are one byte each in UTF-8, so the text needs no conversion and its length
    // is already known.
    if (std::all_of(text, text + units, [](char16_t u) { return u < 0x80; })) {
        Column& c = *columns_[static_cast<std::size_t>(column)];
        assert(c.storage == FieldStorage::Text);
        c.nulls.push_back(false);
        c.noteLength(units);
        c.strings.appendText(text, units);
        return;
    }
    // appendUtf8() adds the NULL flag and the length, so nothing may be added to the column before
    // this call.
    const QByteArray utf8 =
        QString(reinterpret_cast<const QChar*>(text), static_cast<qsizetype>(units)).toUtf8();
    appendUtf8(column, utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void RowStore::appendUtf8(int column, const char* text, std::size_t size) {
    Column& c = *columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Text);
    c.nulls.push_back(false);
    c.noteLength(size);
    c.strings.appendText(text, size);
}

void RowStore::appendBytes(int column, const char* bytes, std::size_t size) {
    Column& c = *columns_[static_cast<std::size_t>(column)];
    assert(c.storage == FieldStorage::Binary);
    c.nulls.push_back(false);
    c.strings.append(bytes, size);
}

// Closes a row once every column has its entry. The row number goes into the order before the
// count rises, as rows are numbered from 0.
void RowStore::endRow() {
    ++generation_;
    if (!inReadOrder_)
        order_.push_back(static_cast<std::uint32_t>(physicalRows_));
    ++physicalRows_;
}

void RowStore::appendValue(int column, const QVariant& v) {
    if (v.isNull()) {
        appendNull(column);
        return;
    }
    switch (columns_[static_cast<std::size_t>(column)]->storage) {
    case FieldStorage::Integer:
        appendInteger(column, v.toLongLong());
        break;
    case FieldStorage::Real:
        appendReal(column, v.toDouble());
        break;
    case FieldStorage::Text: {
        const QString s = v.toString();
        appendText(column, reinterpret_cast<const char16_t*>(s.utf16()),
                   static_cast<std::size_t>(s.size()));
        break;
    }
    case FieldStorage::Binary: {
        const QByteArray b = v.toByteArray();
        appendBytes(column, b.constData(), static_cast<std::size_t>(b.size()));
        break;
    }
    }
}

// Adds a row to the columns but not to the order, so it stays unseen until the caller puts the
// returned number there. Needs one value for each column.
std::uint32_t RowStore::appendPhysical(const std::vector<QVariant>& values) {
    assert(values.size() == columns_.size());
    for (int c = 0; c < columnCount(); ++c) {
        // Called for its effect: it puts a copy in place of a lent column, and appendValue() then
        // writes to that.
        writable(c);
        appendValue(c, values[static_cast<std::size_t>(c)]);
    }
    return static_cast<std::uint32_t>(physicalRows_++);
}

void RowStore::insertRow(int row, const std::vector<QVariant>& values) {
    ++generation_;
    if (row < 0 || row > rowCount())
        throw std::out_of_range("RowStore: no such row");
    // Must come before the new row is added, or the order would already include it and the insert
    // would show it twice. Three rows and an insert at 1 give 0, 3, 1, 2.
    keepOrder();
    const std::uint32_t p = appendPhysical(values);
    order_.insert(order_.begin() + row, p);
}

// The old values stay in the columns; the shown row is pointed at a new physical row, and
// `originals_` records which read row it stands for.
void RowStore::replaceRow(int row, const std::vector<QVariant>& values) {
    ++generation_;
    checkRow(row);
    keepOrder();
    std::uint32_t& slot = order_[static_cast<std::size_t>(row)];
    const auto known = originals_.find(slot);
    // Follows an earlier replacement back to its start: if row 2 became 5 and now becomes 8, the
    // new entry is 8 to 2, not 8 to 5.
    const std::uint32_t original = known == originals_.end() ? slot : known->second;
    // `slot` refers into `order_`, which appendPhysical() leaves alone, so the reference is still
    // valid for the assignment.
    slot = appendPhysical(values);
    originals_[slot] = original;
}

// Where the row stood when read, even after sorting or replacing. An inserted row has no entry in
// `originals_` and answers its own physical number.
std::size_t RowStore::readPosition(int row) const {
    checkRow(row);
    const auto slot = static_cast<std::uint32_t>(physical(row));
    const auto known = originals_.find(slot);
    return known == originals_.end() ? slot : known->second;
}

void RowStore::removeRow(int row) {
    ++generation_;
    checkRow(row);
    keepOrder();
    // Only the order loses the row. Its values stay in the columns and go on taking memory.
    order_.erase(order_.begin() + row);
}

void RowStore::retainRows(const std::function<bool(int row)>& keep) {
    ++generation_;
    // Built apart from `order_`, because physical() still needs the old order while `keep` is
    // asked about the shown rows.
    std::vector<std::uint32_t> kept;
    for (int r = 0; r < rowCount(); ++r) {
        if (keep(r))
            kept.push_back(static_cast<std::uint32_t>(physical(r)));
    }
    order_ = std::move(kept);
    inReadOrder_ = false;
}

void RowStore::appendRows(RowStore&& rows) {
    ++generation_;
    if (rows.rowCount() == 0)
        return;
    // A store made without columns takes the first rows whole, columns and all.
    if (columns_.empty() && physicalRows_ == 0) {
        // The move brings the other store's generation with it. Restoring this one keeps the count
        // rising, so an index made earlier cannot match by chance.
        const std::uint64_t generation = generation_;
        *this = std::move(rows);
        generation_ = generation;
        return;
    }
    assert(rows.columnCount() == columnCount());
    // Each physical row of `rows` lands this much further on, including those its order no longer
    // shows, so one shift corrects all its numbers.
    const auto base = static_cast<std::uint32_t>(physicalRows_);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        writable(static_cast<int>(i)).appendAll(*rows.columns_[i]);
    if (!inReadOrder_ || !rows.inReadOrder_) {
        // Has to run while `physicalRows_` is still the old count, so that it writes out only the
        // rows already here. If both stores are in read order, no order is needed at all.
        keepOrder();
        for (int r = 0; r < rows.rowCount(); ++r)
            order_.push_back(base + static_cast<std::uint32_t>(rows.physical(r)));
    }
    physicalRows_ += rows.physicalRows_;
    // With 100 rows here, an entry 5 to 2 of the other store becomes 105 to 102.
    for (const auto& [replacement, original] : rows.originals_)
        originals_[base + replacement] = base + original;
    rows.clear();
}

void RowStore::Column::appendAll(const Column& other) {
    assert(other.storage == storage);
    // The two extremes stand for all the values of the other column, so its range is merged
    // without reading them.
    if (other.hasValue) {
        noteInteger(other.smallest);
        noteInteger(other.largest);
    }
    noteLength(other.longest);
    nulls.insert(nulls.end(), other.nulls.begin(), other.nulls.end());
    switch (storage) {
    case FieldStorage::Integer:
        // Widened before anything is added, so the values end up in one array. A narrow column
        // added to a wide one is copied into the 64-bit array instead.
        if (other.wideIntegers && !wideIntegers)
            widen();
        if (wideIntegers && !other.wideIntegers)
            integers.appendAll(other.integers32);
        else if (wideIntegers)
            integers.appendAll(other.integers);
        else
            integers32.appendAll(other.integers32);
        break;
    case FieldStorage::Real:
        reals.appendAll(other.reals);
        break;
    case FieldStorage::Text:
    case FieldStorage::Binary:
        strings.appendAll(other.strings);
        break;
    }
}

void RowStore::Column::widen() {
    // The 64-bit array is empty until now, so the values keep their physical positions.
    integers.appendAll(integers32);
    integers32.clear();
    wideIntegers = true;
}

// Drops the columns too, so the next appendRows() takes over the columns of the rows it gets. The
// generation keeps counting, which makes an index worked out before this invalid.
void RowStore::clear() {
    ++generation_;
    columns_.clear();
    physicalRows_ = 0;
    inReadOrder_ = true;
    order_.clear();
    originals_.clear();
}

void RowStore::reorder(const std::vector<int>& oldRows) {
    ++generation_;
    order_ = reorderedIndex(oldRows);
    inReadOrder_ = false;
}

// Entry i of `oldRows` names the row, as shown now, that is to stand at i. If the order is 4, 2,
// 7, then 2, 0, 1 gives 7, 4, 2. Nothing changes here, so it can be worked out on a copy and
// handed to setIndex().
std::vector<std::uint32_t> RowStore::reorderedIndex(const std::vector<int>& oldRows) const {
    assert(oldRows.size() == static_cast<std::size_t>(rowCount()));
    std::vector<std::uint32_t> index;
    index.reserve(oldRows.size());
    for (const int r : oldRows)
        index.push_back(static_cast<std::uint32_t>(physical(r)));
    return index;
}

// Takes the index only if nothing has changed since generation `copiedAt`; otherwise the store
// stays as it is and the answer is false. The numbers in the index are not checked.
bool RowStore::setIndex(std::vector<std::uint32_t> index, std::uint64_t copiedAt) {
    if (copiedAt != generation_ || index.size() != static_cast<std::size_t>(rowCount()))
        return false;
    ++generation_;
    order_ = std::move(index);
    inReadOrder_ = false;
    return true;
}

// Answers the shown rows by the position they were read at, in the form reorder() takes. Rows read
// at 7, 4 and 2 give 2, 1, 0. Replaced rows count at the place of the row they replaced.
std::vector<int> RowStore::readOrder() const {
    const auto count = static_cast<std::size_t>(rowCount());
    std::vector<std::uint32_t> origin(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto p = static_cast<std::uint32_t>(physical(static_cast<int>(i)));
        const auto known = originals_.find(p);
        origin[i] = known == originals_.end() ? p : known->second;
    }
    std::vector<int> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&origin](int a, int b) {
        return origin[static_cast<std::size_t>(a)] < origin[static_cast<std::size_t>(b)];
    });
    return rows;
}

std::size_t RowStore::longestNumberText(int column) const {
    const Column& c = *columns_.at(static_cast<std::size_t>(column));
    if (c.storage != FieldStorage::Integer)
        return c.longest;
    if (!c.hasValue)
        return 0;
    const auto digits = [](std::int64_t v) {
        char text[24];
        return static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
    };
    // Of all integers between the two extremes none is longer than both, so only these are written
    // out: -1000 and 999 give 5. Values since replaced or removed still count.
    return std::max(digits(c.smallest), digits(c.largest));
}

RowStore RowStore::sortingCopy(int column) const {
    // In the copy the column has number 0. A negative column gives a copy with no columns that
    // still has the order, which is enough for reorderedIndex().
    return columnsCopy(column >= 0 ? std::vector<int>{column} : std::vector<int>());
}

RowStore RowStore::columnsCopy(const std::vector<int>& columns) const {
    RowStore copy;
    for (const int column : columns) {
        // The copy points at the same column. Its deleter frees nothing but returns the loan, and
        // by holding `lent` it keeps the column alive even if this store drops it first.
        const std::shared_ptr<Column>& lent = columns_.at(static_cast<std::size_t>(column));
        lent->loans.lend();
        copy.columns_.push_back(
            std::shared_ptr<Column>(lent.get(), [lent](Column* c) { c->loans.giveBack(); }));
    }
    copy.physicalRows_ = physicalRows_;
    copy.inReadOrder_ = inReadOrder_;
    copy.order_ = order_;
    copy.originals_ = originals_;
    // Passed on so that an index worked out on the copy can be matched with the state it was made
    // from.
    copy.generation_ = generation_;
    return copy;
}

std::size_t RowStore::memoryUsage() const {
    std::size_t bytes = order_.capacity() * sizeof(std::uint32_t);
    for (const auto& shared : columns_) {
        const Column& c = *shared;
        // Counts reserved space, not just space in use, and one bit for each NULL flag.
        bytes += c.nulls.capacity() / 8 + c.integers.memoryUsage() + c.integers32.memoryUsage() +
                 c.reals.memoryUsage() + c.strings.memoryUsage();
    }
    return bytes;
}

// Gives the storage list in field order, as the RowStore constructor takes it.
std::vector<FieldStorage> storagesOf(const std::vector<Field>& fields) {
    std::vector<FieldStorage> storages;
    storages.reserve(fields.size());
    for (const Field& f : fields)
        storages.push_back(f.storage);
    return storages;
}
