#include "db/ResultReader.h"

#include "db/DbError.h"
#include "db/OdbcHandle.h"
#include "db/OdbcText.h"
#include "db/PieceRows.h"
#include "db/ValueReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// Values longer than this many characters are read in pieces instead of being bound.
constexpr SQLULEN longColumnThreshold = 8000;
// A long column no wider than this (MariaDB's TEXT and BLOB) is still bound: a block's buffer
// for it is a few megabytes, and reading its values one by one took twice as long as the rest
// of the row.
constexpr SQLULEN boundLongLimit = 65535;
// A block of rows should fill about this many bytes of bound buffers: few enough that what the
// driver has just written is still in the processor's cache when it is taken into the store.
// With 4 MB blocks a profile of a 1,000,000-row read spent a tenth of its time on the first
// read of each text value; with these, under 4 %.
constexpr SQLULEN blockBytes = 512 * 1024;
// Blocks of fewer rows are fetched on the reader's own thread (readBlocks).
constexpr SQLULEN leastOverlappedBlockRows = 256;

bool fitsBoundBuffer(const Field& f) {
    return !f.isLong || (f.columnSize > 0 && f.columnSize <= boundLongLimit);
}

// Bytes one bound value of `field` needs, terminator included, as `cType` delivers it.
SQLLEN boundWidth(const Field& field, SQLSMALLINT cType, SQLLEN displaySize) {
    switch (field.storage) {
    case FieldStorage::Integer:
        return sizeof(std::int64_t);
    case FieldStorage::Real:
        return sizeof(double);
    case FieldStorage::Binary:
        // Some servers count a binary cast in characters of up to four bytes.
        return static_cast<SQLLEN>(4 * std::max<SQLULEN>(field.columnSize, 1));
    case FieldStorage::Text: {
        if (cType == SQL_C_TYPE_TIMESTAMP)
            return sizeof(SQL_TIMESTAMP_STRUCT);
        if (cType == SQL_C_TYPE_DATE)
            return sizeof(SQL_DATE_STRUCT);
        // Room for a sign and a decimal point, and for characters outside the BMP.
        const SQLULEN chars = std::max<SQLULEN>(
            {field.columnSize, static_cast<SQLULEN>(std::max<SQLLEN>(displaySize, 0)), 1});
        if (cType == SQL_C_CHAR)
            return static_cast<SQLLEN>(4 * chars + 4); // UTF-8: up to four bytes a character
        return static_cast<SQLLEN>((2 * chars + 4) * sizeof(SQLWCHAR));
    }
    }
    return 0;
}

// The size of one value of a C type of fixed size, which is what a column-wise bound array of
// it is strided by; 0 for types of variable length.
SQLLEN fixedSizeOf(SQLSMALLINT cType) {
    switch (cType) {
    case SQL_C_SLONG:
        return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_DOUBLE:
        return sizeof(SQLDOUBLE);
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return 0;
    }
}

bool isStruct(SQLSMALLINT cType) {
    return cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TYPE_DATE;
}

// Writes `value` (of `cType`, a date or timestamp struct) as "YYYY-MM-DD[ hh:mm:ss[.f…]]",
// `digits` digits of its fraction, into `out`; answers the length.
std::size_t writeMoment(const char* value, SQLSMALLINT cType, SQLSMALLINT digits, char* out) {
    const auto put = [&out](unsigned v, int width) {
        for (int i = width - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        out += width;
    };
    const char* start = out;
    SQL_TIMESTAMP_STRUCT t{};
    if (cType == SQL_C_TYPE_DATE) {
        SQL_DATE_STRUCT d{};
        std::memcpy(&d, value, sizeof d);
        t.year = d.year;
        t.month = d.month;
        t.day = d.day;
    } else {
        std::memcpy(&t, value, sizeof t);
    }
    put(static_cast<unsigned>(t.year), 4);
    *out++ = '-';
    put(t.month, 2);
    *out++ = '-';
    put(t.day, 2);
    if (cType == SQL_C_TYPE_TIMESTAMP) {
        *out++ = ' ';
        put(t.hour, 2);
        *out++ = ':';
        put(t.minute, 2);
        *out++ = ':';
        put(t.second, 2);
        if (digits > 0) {
            *out++ = '.';
            const int shown = std::min<int>(digits, 9);
            unsigned fraction = t.fraction;
            for (int i = shown; i < 9; ++i)
                fraction /= 10;
            put(fraction, shown);
        }
    }
    return static_cast<std::size_t>(out - start);
}

// An integer of `field` as the driver delivered it in `cType`.
std::int64_t integerAt(const Field& field, const char* value, SQLSMALLINT cType) {
    if (cType == SQL_C_SLONG) {
        std::int32_t v = 0;
        std::memcpy(&v, value, sizeof v);
        if (field.fetch.keeps16Bits)
            return static_cast<std::int16_t>(v);
        return v;
    }
    std::int64_t v = 0;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// A bound value longer than its buffer cannot be read again without running the statement
// again, which a statement with effects must not be; buffers are sized so that this does not
// happen with the drivers we know.
DbError tooLong() {
    return DbError(QStringLiteral("有的值比驱动程序报告的列宽还长，结果无法完整读取。"));
}

// A single-precision value as the shortest decimal that reads back as that float, so that
// 0.1 shows as 0.1 and not as the double nearest the float nearest 0.1.
double asStored(const Field& field, double v) {
    if (!field.fetch.singlePrecision)
        return v;
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
    double shortest = v;
    std::from_chars(text, end, shortest);
    return shortest;
}

// Reads text and binary values of the current row whole, into the store.
class PieceReader {
public:
    explicit PieceReader(SQLHSTMT stmt) : values_(stmt) {}

    void append(const Field& field, SQLUSMALLINT column, RowStore& rows) {
        const int index = column - 1;
        if (field.storage == FieldStorage::Binary) {
            values_.readBytes(column, SQL_C_BINARY, bytes_)
                ? rows.appendBytes(index, bytes_.data(), bytes_.size())
                : rows.appendNull(index);
        } else if (field.fetch.cType == SQL_C_CHAR) {
            values_.readBytes(column, SQL_C_CHAR, bytes_)
                ? rows.appendUtf8(index, bytes_.data(), bytes_.size())
                : rows.appendNull(index);
        } else {
            values_.readWide(column, text_) ? rows.appendText(index, text_.data(), text_.size())
                                            : rows.appendNull(index);
        }
    }

private:
    ValueReader values_;
    std::u16string text_;
    std::string bytes_;
};

// Type names are ASCII, so the narrow call serves narrow and wide drivers alike; a driver that
// has no name for the type leaves it empty.
QString typeNameOf(SQLHSTMT stmt, SQLUSMALLINT column) {
    std::array<SQLCHAR, 129> name{};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLColAttribute(stmt, column, SQL_DESC_TYPE_NAME, name.data(),
                        static_cast<SQLSMALLINT>(name.size() - 1), &length, nullptr);
    if (!SQL_SUCCEEDED(rc))
        return {};
    const auto end = std::find(name.begin(), name.end() - 1, SQLCHAR{0});
    return QString::fromLatin1(reinterpret_cast<const char*>(name.data()), end - name.begin());
}

// Bytes of the UTF-8 of `units` UTF-16 code units (a surrogate pair makes four).
qsizetype utf8Size(const SQLWCHAR* text, qsizetype units) {
    qsizetype bytes = 0;
    for (qsizetype u = 0; u < units; ++u) {
        const SQLWCHAR unit = text[u];
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800 || (unit >= 0xd800 && unit < 0xe000))
            bytes += 2;
        else
            bytes += 3;
    }
    return bytes;
}

// SQLite reports DECIMAL and NUMERIC columns as VARCHAR; their declared names, read as SQLite
// decides a column's affinity, tell the numbers apart.
bool isNumericDeclaration(const QString& typeName) {
    const QString name = typeName.toUpper();
    for (const char* part : {"INT", "REAL", "FLOA", "DOUB", "NUMERIC", "DECIMAL"}) {
        if (name.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

} // namespace

ResultReader::ResultReader(SQLHSTMT stmt, const DriverTraits& traits)
    : stmt_(stmt), traits_(traits) {}

std::vector<Field> ResultReader::describe() const {
    SQLSMALLINT count = 0;
    odbcCheck(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_);
    std::vector<Field> fields;
    std::vector<SQLWCHAR> name;
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        Field f;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        // The name ends at its terminator, whatever length the driver reports: MariaDB's driver
        // reports some CJK names a character or more short (27 characters as 26), others count
        // UTF-8 bytes. A name that may have been cut to the buffer is asked again with more room;
        // the SQLite driver cuts it to as many UTF-8 bytes as the buffer has units, and says
        // nothing.
        qsizetype units = 0;
        for (std::size_t size = 512;; size *= 4) {
            name.assign(size, SQLWCHAR{0});
            SQLSMALLINT nameLength = 0;
            odbcCheck(SQLDescribeColW(stmt_, i, name.data(), static_cast<SQLSMALLINT>(size),
                                      &nameLength, &f.sqlType, &f.columnSize, &f.decimalDigits,
                                      &nullable),
                      SQL_HANDLE_STMT, stmt_);
            units = std::find(name.begin(), name.end() - 1, SQLWCHAR{0}) - name.begin();
            const auto room = static_cast<qsizetype>(size) - 1;
            const bool full = nameLength >= room || utf8Size(name.data(), units) + 3 >= room;
            if (!full ||
                size * 4 > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max()))
                break;
        }
        f.name = fromSqlWChar(name.data(), units);
        f.nullable = nullable != SQL_NO_NULLS;
        SQLLEN isUnsigned = SQL_FALSE;
        SQLColAttributeW(stmt_, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        f.isUnsigned = isUnsigned == SQL_TRUE;
        f.typeName = typeNameOf(stmt_, i);
        f.declaredNumeric = traits_.dynamicTyping && isNumericDeclaration(f.typeName);
        const ColumnType& type = columnTypeOf(f.sqlType);
        f.storage = storageOf(type, f.isUnsigned, traits_.dynamicTyping);
        const bool variable = f.storage == FieldStorage::Text || f.storage == FieldStorage::Binary;
        f.isLong =
            type.isLong || (variable && (f.columnSize == 0 || f.columnSize > longColumnThreshold));
        f.fetch = fetchOf(f, traits_);
        fields.push_back(f);
    }
    return fields;
}

SQLULEN ResultReader::blockSizeFor(const std::vector<Field>& fields) const {
    SQLULEN rowBytes = 0;
    for (const Field& f : fields)
        rowBytes += static_cast<SQLULEN>(boundWidth(f, f.fetch.boundCType, 0)) + sizeof(SQLLEN);
    return std::clamp<SQLULEN>(blockBytes / std::max<SQLULEN>(rowBytes, 1), 16, 4096);
}

RowStore ResultReader::readAll(const std::vector<Field>& fields) {
    return read(fields, traits_.supportsBlockCursor);
}

RowStore ResultReader::readFewRows(const std::vector<Field>& fields) {
    return read(fields, false);
}

RowStore ResultReader::read(const std::vector<Field>& fields, bool inBlocks) {
    RowStore rows(storagesOf(fields));
    // A dynamically typed source does not hold values to their declared sizes; there, and where
    // the driver cannot be trusted with bound buffers, every value is read on its own, whole.
    const bool bound = traits_.bindsColumns && !traits_.dynamicTyping &&
                       std::all_of(fields.begin(), fields.end(), fitsBoundBuffer);
    if (bound)
        readBlocks(fields, rows, inBlocks ? blockSizeFor(fields) : 1);
    else
        readRowByRow(fields, rows);
    return rows;
}

void ResultReader::setPieces(int firstRows, Piece piece) {
    pieceRows_ = std::max(firstRows, 1);
    piece_ = std::move(piece);
}

bool ResultReader::handOver(RowStore& rows) {
    if (!piece_ || rows.rowCount() < pieceRows_)
        return true;
    RowStore next(rows.storages());
    stopped_ = !piece_(std::move(rows));
    rows = std::move(next);
    pieceRows_ = PieceRows::after(pieceRows_);
    return !stopped_;
}

namespace {

// Where a column's values and lengths are in either half of a binding's buffers.
struct ColumnBinding {
    SQLSMALLINT cType = 0;
    SQLLEN width = 0;
    std::size_t values = 0;     // bytes from the start of a half
    std::size_t indicators = 0; // bytes from the start of a half
};

} // namespace

// One block of rows as the driver fetched it into one half of the buffers.
struct ResultReader::FetchedBlock {
    SQLULEN rows = 0;
    std::vector<SQLUSMALLINT> status;  // empty where the driver fetches a row at a time
    std::vector<DbDiagnostic> failure; // the driver's diagnostics for a row it failed on

    // Row `r` of the block holds a row of the result; throws for a row the driver failed on.
    bool holdsRow(SQLULEN r) const {
        if (status.empty() || (status[r] != SQL_ROW_NOROW && status[r] != SQL_ROW_ERROR))
            return true;
        if (status[r] == SQL_ROW_ERROR)
            throw DbError(failure);
        return false;
    }
};

// The statement's columns bound to arrays of `rows` values, for as long as this lives: the
// statement never keeps pointers to buffers that are gone, however the read ends. With two
// halves, each fetch goes into the half it is asked for (by the bind offset), so that one block
// can be fetched while the other is taken into the store.
class ResultReader::BlockBinding {
public:
    BlockBinding(SQLHSTMT stmt, const std::vector<Field>& fields, SQLULEN rows, int halves)
        : stmt_(stmt), halves_(halves) {
        askForBlocks(rows);
        bindColumns(fields);
    }
    ~BlockBinding() {
        SQLFreeStmt(stmt_, SQL_UNBIND);
        if (halves_ > 1)
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
        if (rows_ > 1) {
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        }
    }
    BlockBinding(const BlockBinding&) = delete;
    BlockBinding& operator=(const BlockBinding&) = delete;

    int halves() const { return halves_; }

    // Fetches the next block into `half`; false at the end of the result.
    bool fetch(int half) {
        offset_ = static_cast<SQLULEN>(half) * halfBytes_;
        const SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA)
            return false;
        odbcCheck(rc, SQL_HANDLE_STMT, stmt_);
        FetchedBlock& block = blocks_[static_cast<std::size_t>(half)];
        block.rows = rows_ > 1 ? fetched_ : 1;
        block.status.assign(status_.begin(), status_.end());
        block.failure.clear();
        if (std::find(status_.begin(), status_.end(), SQL_ROW_ERROR) != status_.end())
            block.failure = odbcDiagnostics(SQL_HANDLE_STMT, stmt_);
        return true;
    }
    const FetchedBlock& block(int half) const { return blocks_[static_cast<std::size_t>(half)]; }
    const ColumnBinding& column(std::size_t c) const { return columns_[c]; }
    const char* value(int half, const ColumnBinding& b, SQLULEN row) const {
        return start(half) + b.values + row * static_cast<SQLULEN>(b.width);
    }
    SQLLEN indicator(int half, const ColumnBinding& b, SQLULEN row) const {
        SQLLEN v = 0;
        std::memcpy(&v, start(half) + b.indicators + row * sizeof(SQLLEN), sizeof v);
        return v;
    }

private:
    const char* start(int half) const {
        return reinterpret_cast<const char*>(arena_.data()) +
               static_cast<std::size_t>(half) * halfBytes_;
    }

    void askForBlocks(SQLULEN rows) {
        rows_ = rows;
        if (rows > 1) {
            const SQLRETURN rc = SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE,
                                                reinterpret_cast<SQLPOINTER>(rows), 0);
            if (!SQL_SUCCEEDED(rc)) {
                rows_ = 1;
            } else if (rc == SQL_SUCCESS_WITH_INFO) {
                SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &rows_, 0, nullptr);
                rows_ = std::max<SQLULEN>(rows_, 1);
            }
        }
        if (rows_ == 1) {
            halves_ = 1;
            return;
        }
        status_.resize(rows_);
        odbcCheck(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE,
                                 reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
                  SQL_HANDLE_STMT, stmt_);
        odbcCheck(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_HANDLE_STMT,
                  stmt_);
        odbcCheck(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0),
                  SQL_HANDLE_STMT, stmt_);
        if (halves_ > 1)
            odbcCheck(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset_, 0),
                      SQL_HANDLE_STMT, stmt_);
    }

    // Every column's values and then its lengths, 8-byte aligned, in one half; the second half
    // is laid out as the first, a half further on, which is the offset its fetches are given.
    void bindColumns(const std::vector<Field>& fields) {
        columns_.resize(fields.size());
        std::size_t bytes = 0;
        for (std::size_t c = 0; c < fields.size(); ++c) {
            SQLLEN displaySize = 0;
            SQLColAttributeW(stmt_, static_cast<SQLUSMALLINT>(c + 1), SQL_DESC_DISPLAY_SIZE,
                             nullptr, 0, nullptr, &displaySize);
            ColumnBinding& b = columns_[c];
            b.cType = fields[c].fetch.boundCType;
            // Arrays of fixed-size types are strided by the type's own size, whatever the
            // buffer length says (a date struct is six bytes).
            b.width = fixedSizeOf(b.cType);
            if (b.width == 0)
                b.width = (boundWidth(fields[c], b.cType, displaySize) + 7) / 8 * 8;
            b.values = bytes;
            bytes += (static_cast<std::size_t>(b.width) * rows_ + 7) / 8 * 8;
            b.indicators = bytes;
            bytes += sizeof(SQLLEN) * rows_;
        }
        halfBytes_ = bytes;
        arena_.resize(bytes / 8 * static_cast<std::size_t>(halves_));
        char* first = reinterpret_cast<char*>(arena_.data());
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const ColumnBinding& b = columns_[c];
            odbcCheck(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(c + 1), b.cType, first + b.values,
                                 b.width, reinterpret_cast<SQLLEN*>(first + b.indicators)),
                      SQL_HANDLE_STMT, stmt_);
        }
    }

    SQLHSTMT stmt_;
    int halves_;
    SQLULEN rows_ = 1;
    SQLULEN fetched_ = 0;
    SQLULEN offset_ = 0; // read by the driver at each fetch
    std::size_t halfBytes_ = 0;
    std::vector<SQLUSMALLINT> status_;
    std::vector<ColumnBinding> columns_;
    std::vector<std::uint64_t> arena_;
    std::array<FetchedBlock, 2> blocks_;
};

// Fetches a binding's blocks on a thread of its own, into whichever of its two halves has
// been taken, so that the driver's work and the store's overlap. The halves are handed out in
// the order fetched; the thread is stopped and joined however the read ends, so the statement
// is never fetched after its reader has gone.
class ResultReader::BlockFetcher {
public:
    explicit BlockFetcher(BlockBinding& binding) : binding_(binding), thread_([this] { run(); }) {}
    ~BlockFetcher() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BlockFetcher(const BlockFetcher&) = delete;
    BlockFetcher& operator=(const BlockFetcher&) = delete;

    // The half holding the next block, -1 after the last; throws what the fetch threw.
    int next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return filled(taken_) || ended_; });
        if (filled(taken_))
            return taken_;
        if (failure_)
            std::rethrow_exception(failure_);
        return -1;
    }
    // The block in `half` has been read: the next fetch may go there.
    void release(int half) {
        {
            const std::lock_guard lock(mutex_);
            filled(half) = false;
            taken_ = 1 - half;
        }
        changed_.notify_all();
    }

private:
    bool& filled(int half) { return filled_[static_cast<std::size_t>(half)]; }

    void run() {
        for (int half = 0;; half = 1 - half) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !filled(half); });
                if (stopping_)
                    return;
            }
            bool fetched = false;
            std::exception_ptr failure;
            try {
                fetched = binding_.fetch(half);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                const std::lock_guard lock(mutex_);
                filled(half) = fetched;
                ended_ = !fetched;
                failure_ = failure;
            }
            changed_.notify_all();
            if (!fetched)
                return;
        }
    }

    BlockBinding& binding_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<bool, 2> filled_{};
    int taken_ = 0; // the half next() hands out
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last, so that it starts once the rest is made
};

void ResultReader::readBlocks(const std::vector<Field>& fields, RowStore& rows, SQLULEN blockRows) {
    // Each block handed between the threads costs a wake-up: blocks of a few wide rows (a TEXT
    // column's 16) would spend more on that than the overlap saves, as measured on one.
    const bool overlapped =
        blockRows >= leastOverlappedBlockRows && traits_.fetchesWhileBlockIsRead;
    BlockBinding binding(stmt_, fields, blockRows, overlapped ? 2 : 1);
    // False once the read is to end.
    const auto take = [&](int half) {
        const FetchedBlock& block = binding.block(half);
        for (SQLULEN r = 0; r < block.rows; ++r) {
            if (!block.holdsRow(r))
                continue;
            appendBoundRow(fields, binding, half, r, rows);
            if (!handOver(rows))
                return false;
        }
        return true;
    };
    if (binding.halves() == 1) {
        while (binding.fetch(0)) {
            if (!take(0))
                return;
        }
        return;
    }
    BlockFetcher fetcher(binding);
    for (int half = fetcher.next(); half >= 0; half = fetcher.next()) {
        if (!take(half))
            return;
        fetcher.release(half);
    }
}

void ResultReader::appendBoundRow(const std::vector<Field>& fields, const BlockBinding& binding,
                                  int half, SQLULEN r, RowStore& rows) const {
    for (std::size_t c = 0; c < fields.size(); ++c) {
        const ColumnBinding& b = binding.column(c);
        const int column = static_cast<int>(c);
        const SQLLEN indicator = binding.indicator(half, b, r);
        if (isStruct(b.cType)) {
            // Only columns that hold no NULL are fetched so, and the driver answers NULL for
            // the zero date, which it has no struct for.
            static const SQL_TIMESTAMP_STRUCT zero{};
            const char* moment = indicator == SQL_NULL_DATA ? reinterpret_cast<const char*>(&zero)
                                                            : binding.value(half, b, r);
            char text[40];
            rows.appendUtf8(column, text,
                            writeMoment(moment, b.cType, fields[c].decimalDigits, text));
            continue;
        }
        if (indicator == SQL_NULL_DATA) {
            rows.appendNull(column);
            continue;
        }
        const char* value = binding.value(half, b, r);
        switch (fields[c].storage) {
        case FieldStorage::Integer:
            rows.appendInteger(column, integerAt(fields[c], value, b.cType));
            break;
        case FieldStorage::Real: {
            double v = 0;
            std::memcpy(&v, value, sizeof v);
            rows.appendReal(column, asStored(fields[c], v));
            break;
        }
        case FieldStorage::Text: {
            const SQLLEN terminator = b.cType == SQL_C_CHAR ? 1 : sizeof(SQLWCHAR);
            if (indicator == SQL_NO_TOTAL || indicator > b.width - terminator)
                throw tooLong();
            if (b.cType == SQL_C_CHAR)
                rows.appendUtf8(column, value, static_cast<std::size_t>(indicator));
            else
                rows.appendText(column, reinterpret_cast<const char16_t*>(value),
                                static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
            break;
        }
        case FieldStorage::Binary:
            if (indicator == SQL_NO_TOTAL || indicator > b.width)
                throw tooLong();
            rows.appendBytes(column, value, static_cast<std::size_t>(indicator));
            break;
        }
    }
    rows.endRow();
}

void ResultReader::readRowByRow(const std::vector<Field>& fields, RowStore& rows) {
    PieceReader pieces(stmt_);
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA)
            break;
        odbcCheck(rc, SQL_HANDLE_STMT, stmt_);
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const auto column = static_cast<SQLUSMALLINT>(c + 1);
            const int index = static_cast<int>(c);
            SQLLEN indicator = 0;
            switch (fields[c].storage) {
            case FieldStorage::Integer: {
                const SQLSMALLINT cType = fields[c].fetch.cType;
                char v[sizeof(SQLBIGINT)] = {};
                odbcCheck(SQLGetData(stmt_, column, cType, v, sizeof v, &indicator),
                          SQL_HANDLE_STMT, stmt_);
                indicator == SQL_NULL_DATA
                    ? rows.appendNull(index)
                    : rows.appendInteger(index, integerAt(fields[c], v, cType));
                break;
            }
            case FieldStorage::Real: {
                double v = 0;
                odbcCheck(SQLGetData(stmt_, column, SQL_C_DOUBLE, &v, sizeof v, &indicator),
                          SQL_HANDLE_STMT, stmt_);
                indicator == SQL_NULL_DATA ? rows.appendNull(index)
                                           : rows.appendReal(index, asStored(fields[c], v));
                break;
            }
            case FieldStorage::Text:
            case FieldStorage::Binary:
                pieces.append(fields[c], column, rows);
                break;
            }
        }
        rows.endRow();
        if (!handOver(rows))
            return;
    }
}
