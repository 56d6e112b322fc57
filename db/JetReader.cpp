/*
 * Reads the tables of an Access (Jet) file straight from its bytes, without a driver. The
 * constructor takes the version, page size and key from the header, and everything after it
 * depends on these. table() joins the pages of a definition, reads columns and indexes from it,
 * and then follows the usage map to the data pages and their rows. The value methods take such a
 * row and column and find the bytes of one value inside the file. catalog() uses the same path on
 * the table defined at page 2 to link table names to definition pages. Contradictions found on the
 * way end in damaged(), which throws a DbError.
 */
#include "db/JetReader.h"

#include "db/DbError.h"
#include "db/JetHeader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iconv.h>

using namespace Qt::StringLiterals;

using JetHeader::littleEndian;

namespace {

// These three offsets count from the start of the file but lie in the scrambled part, so they are
// meaningful only after JetHeader::unscramble.
constexpr std::size_t databaseKeyOffset = 0x3e;
constexpr std::size_t passwordOffset = 0x42;
constexpr std::size_t creationDateOffset = 0x72;

constexpr unsigned char dataPageTag = 0x01;
constexpr unsigned char definitionPageTag = 0x02;
constexpr unsigned char usageBitmapPageTag = 0x05;

// Flags of an entry in a page's row offset table.
constexpr std::uint16_t rowMovedHere = 0x8000;
constexpr std::uint16_t rowDeleted = 0x4000;
// Thirteen bits are enough for any offset in a 4096-byte page. The mask must be applied before an
// entry is used as a position, since the flags share its high bits.
constexpr std::uint16_t rowOffsetMask = 0x1fff;

// An index definition has room for ten columns, each slot being three bytes that begin with a
// column number. Slots holding 0xffff are empty.
constexpr std::uint16_t unusedIndexColumn = 0xffff;
constexpr std::size_t columnsPerIndex = 10;

// Where the two versions keep the parts of a table definition and of a data page.
struct Layout {
    // Offsets from the start of the joined definition, as is realIndexInfo. The members ending in
    // Size are byte counts.
    std::size_t rowCount, kind, variableColumns, columnCount, realIndexCount, usageMap;
    std::size_t realIndexInfo, realIndexInfoSize, columnSize, columnNameLengthSize;
    std::size_t realIndexSize, realIndexColumnsAt;
    // Offsets inside one column's record, which is columnSize bytes long.
    std::size_t columnType, columnNumber, columnVarIndex, columnFlags, columnFixedOffset,
        columnLength;
    // Offsets inside a data page: the number of rows, and the table of two-byte row offsets.
    std::size_t dataRowCount, dataOffsets;
};

// The values are matched to the members by position alone, so a member added to or moved in Layout
// must be added or moved in both tables.
constexpr Layout jet3Layout{0x0c, 0x14, 0x17, 0x19, 0x1f, 0x23, 0x2b, 8,    18,   1,
                            39,   0,    0,    1,    3,    0x0d, 0x0e, 0x10, 0x08, 0x0a};
constexpr Layout jet4Layout{0x10, 0x28, 0x2b, 0x2d, 0x33, 0x37, 0x3f, 12,   25,   2,
                            52,   4,    0,    5,    7,    0x0f, 0x15, 0x17, 0x0c, 0x0e};

const Layout& layoutOf(bool jet3) {
    return jet3 ? jet3Layout : jet4Layout;
}

// An unknown charset, or bytes that are invalid in it, makes the whole value fall back to Latin-1,
// so a name in an unexpected charset still yields some text and does not stop the reading.
QString decodeCharset(const QByteArray& stored, const QByteArray& charset) {
    const iconv_t cd = ::iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(stored);
    QByteArray in = stored;
    // Four bytes of UTF-8 for each stored byte, so that the conversion does not run out of room.
    QByteArray out(stored.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = static_cast<std::size_t>(in.size());
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    const std::size_t done = ::iconv(cd, &inp, &inLeft, &outp, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        return QString::fromLatin1(stored);
    return QString::fromUtf8(out.constData(), out.size() - static_cast<qsizetype>(outLeft));
}

// Jet 4 keeps text as UTF-16, or, after the mark FF FE, as runs that alternate between one byte
// a character (the first run) and two, each run ended by a zero byte.
QString decodeJet4Text(const QByteArray& stored) {
    const auto* p = reinterpret_cast<const unsigned char*>(stored.constData());
    const std::size_t n = static_cast<std::size_t>(stored.size());
    QString text;
    // For example FF FE 41 00 2D 4E 00 42 reads as "A中B": 41 is a single byte, 00 switches to
    // pairs, 2D 4E is U+4E2D, 00 switches back and 42 is a single byte again. Half a pair left at
    // the end is dropped.
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                text.append(QChar(static_cast<char16_t>(p[i])));
                ++i;
            } else if (i + 1 < n) {
                text.append(QChar(static_cast<char16_t>(p[i] | (p[i + 1] << 8))));
                i += 2;
            } else {
                break;
            }
        }
        return text;
    }
    for (std::size_t i = 0; i + 1 < n; i += 2)
        text.append(QChar(static_cast<char16_t>(p[i] | (p[i + 1] << 8))));
    return text;
}

} // namespace

// The pointer leads into this table's own columns, so it is good only while the table lives and
// its columns are not changed. Names are compared without regard to case, and nullptr means that
// there is no such column.
const JetColumn* JetTable::column(const QString& name) const {
    for (const JetColumn& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

bool JetCatalogEntry::isSystem() const {
    // The two flags Access sets on its own tables and on the ones it hides.
    return name.startsWith(u"MSys"_s, Qt::CaseInsensitive) || (flags & 0x80000000u) != 0 ||
           (flags & 0x2u) != 0;
}

JetReader::JetReader(const QByteArray& bytes, QByteArray textCharset)
    : bytes_(bytes), textCharset_(std::move(textCharset)) {
    // Must come before the version byte is read and the header copied, both of which take these
    // bytes for granted.
    if (bytes_.size() < static_cast<qsizetype>(JetHeader::length))
        damaged(u"文件头不完整"_s);
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes_.constData());
    version_ = raw[0x14];
    // Every version other than 0 is read with the Jet 4 layout and page size.
    jet3_ = version_ == 0;
    pageSize_ = jet3_ ? 2048 : 4096;
    // With whole pages only, page() can vouch for a full page by checking nothing but its number.
    if (static_cast<std::size_t>(bytes_.size()) % pageSize_ != 0)
        damaged(u"文件的长度不是整页"_s);
    // Unscrambling works in place, so it is done on a copy and bytes_ stays as the file has it.
    JetHeader::Bytes header{};
    std::memcpy(header.data(), raw, header.size());
    JetHeader::unscramble(header);
    databaseKey_ = littleEndian(header.data() + databaseKeyOffset, 4);
    if (jet3_) {
        hasPassword_ =
            std::any_of(header.begin() + passwordOffset, header.begin() + passwordOffset + 20,
                        [](unsigned char c) { return c != 0; });
    } else {
        // Jet 4 masks the password further with the day the file was created.
        double created = 0;
        std::memcpy(&created, header.data() + creationDateOffset, sizeof created);
        // Converting a double that does not fit an int32 is undefined behaviour, so a creation
        // date that is not finite or is implausibly large counts as day 0.
        const auto day = static_cast<std::uint32_t>(
            std::isfinite(created) && std::fabs(created) < 1e9 ? static_cast<std::int32_t>(created)
                                                               : 0);
        // The day's four bytes, lowest first, repeat over the 40 bytes: day 36526 is 0x8EAE and
        // gives the mask AE 8E 00 00. Without a password the field holds nothing but the mask, so
        // any byte that differs from it shows that one is set.
        for (std::size_t i = 0; i < 40; ++i) {
            const auto mask = static_cast<unsigned char>(day >> (8 * (i % 4)));
            if ((header[passwordOffset + i] ^ mask) != 0)
                hasPassword_ = true;
        }
    }
}

std::uint32_t JetReader::pageCount() const {
    return static_cast<std::uint32_t>(static_cast<std::size_t>(bytes_.size()) / pageSize_);
}

// Does not return, so the code after a failed check may rely on what was checked.
void JetReader::damaged(const QString& what) const {
    throw DbError(u"文件的结构与 Access 数据库的格式不符：%1。"_s.arg(what));
}

// Page 0 is the file's header and is not a valid target. Links that use 0 for "none" must
// therefore be tested before they come here.
const unsigned char* JetReader::page(std::uint32_t number) const {
    if (number == 0 || number >= pageCount())
        damaged(u"引用了不存在的第 %1 页"_s.arg(number));
    return reinterpret_cast<const unsigned char*>(bytes_.constData()) + number * pageSize_;
}

// The offset counts from the start of the file and is not checked here; callers take it from
// bounds that rowBounds has already verified.
std::uint16_t JetReader::u16(std::size_t offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData()) + offset;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t JetReader::u32(std::size_t offset) const {
    return littleEndian(reinterpret_cast<const unsigned char*>(bytes_.constData()) + offset, 4);
}

// Joins the linked pages of a definition into one run of bytes and lists their numbers in `chain`.
// Two Jet 4 pages give 4096 + 4088 = 8184 bytes, so an offset in the result equals an offset in
// the page only within the first one.
QByteArray JetReader::definitionBytes(std::uint32_t first,
                                      std::vector<std::uint32_t>& chain) const {
    QByteArray definition;
    std::uint32_t next = first;
    while (next != 0) {
        // Tested before the page is appended; a link back to an earlier page would otherwise make
        // the definition grow without end.
        if (std::find(chain.begin(), chain.end(), next) != chain.end())
            damaged(u"表定义页的链接成环"_s);
        const unsigned char* p = page(next);
        if (p[0] != definitionPageTag || p[1] != 0x01)
            damaged(u"第 %1 页应当是表定义页"_s.arg(next));
        chain.push_back(next);
        // Continuation pages carry the definition on after their own eight-byte header.
        const std::size_t from = definition.isEmpty() ? 0 : 8;
        definition.append(reinterpret_cast<const char*>(p) + from,
                          static_cast<qsizetype>(pageSize_ - from));
        next = littleEndian(p + 4, 4);
    }
    return definition;
}

// Returns where a row starts and ends, the end exclusive, as offsets in the file. Rows are laid
// down from the end of the page towards its front, so a row ends where the one before it starts:
// with the offsets 4000 and 3900 in a 4096-byte page, row 0 is 4000..4096 and row 1 is 3900..4000.
// A deleted neighbour's offset still serves as that limit.
std::pair<std::size_t, std::size_t> JetReader::rowBounds(std::uint32_t number,
                                                         std::uint16_t slot) const {
    const Layout& l = layoutOf(jet3_);
    const unsigned char* p = page(number);
    const std::uint16_t count =
        static_cast<std::uint16_t>(p[l.dataRowCount] | (p[l.dataRowCount + 1] << 8));
    if (slot >= count)
        damaged(u"第 %1 页没有第 %2 条记录"_s.arg(number).arg(slot));
    const auto entry = [&](std::size_t i) {
        return static_cast<std::uint16_t>(p[l.dataOffsets + 2 * i] |
                                          (p[l.dataOffsets + 2 * i + 1] << 8));
    };
    const std::size_t start = entry(slot) & rowOffsetMask;
    const std::size_t end = slot == 0 ? pageSize_ : (entry(slot - 1u) & rowOffsetMask);
    // A row may not reach into the offset table, and an empty one is refused too, so callers can
    // read at least its first byte.
    if (start < l.dataOffsets + 2u * count || end > pageSize_ || start >= end)
        damaged(u"第 %1 页第 %2 条记录的位置不合理"_s.arg(number).arg(slot));
    const std::size_t base = static_cast<std::size_t>(number) * pageSize_;
    return {base + start, base + end};
}

// Lists the pages that belong to a table. The pointer holds a page number above a row number in
// its low byte: 0x0301 is row 1 of page 3, and that row is the map.
std::vector<std::uint32_t> JetReader::usageMap(std::uint32_t pointer) const {
    const std::uint32_t mapPage = pointer >> 8;
    const auto [start, end] = rowBounds(mapPage, static_cast<std::uint16_t>(pointer & 0xff));
    const auto* map = reinterpret_cast<const unsigned char*>(bytes_.constData()) + start;
    const std::size_t length = end - start;
    std::vector<std::uint32_t> pages;
    // The lowest bit comes first: with `first` = 100, a byte of 0x05 adds the pages 100 and 102.
    const auto addBits = [&](const unsigned char* bits, std::size_t bytes, std::uint32_t first) {
        for (std::size_t i = 0; i < bytes * 8; ++i)
            if ((bits[i / 8] >> (i % 8)) & 1)
                pages.push_back(first + static_cast<std::uint32_t>(i));
    };
    if (length < 5)
        damaged(u"表的页表太短"_s);
    if (map[0] == 0) {
        // The small form holds the first page's number in four bytes, and the bits follow
        // directly.
        addBits(map + 5, length - 5, littleEndian(map + 1, 4));
    } else if (map[0] == 1) {
        // Each listed page holds the bitmap of the next stretch of pages.
        const std::size_t perPage = (pageSize_ - 4) * 8;
        for (std::size_t i = 0; 1 + 4 * i + 4 <= length; ++i) {
            const std::uint32_t bitmapPage = littleEndian(map + 1 + 4 * i, 4);
            // A missing bitmap page means that no page of its stretch is used, yet the stretch
            // still counts. In Jet 4 each covers 4092 * 8 = 32736 pages, so entry 2 starts at page
            // 65472 whether or not entry 1 is there.
            if (bitmapPage == 0)
                continue;
            const unsigned char* bits = page(bitmapPage);
            if (bits[0] != usageBitmapPageTag)
                damaged(u"第 %1 页应当是页表"_s.arg(bitmapPage));
            addBits(bits + 4, pageSize_ - 4, static_cast<std::uint32_t>(i * perPage));
        }
    } else {
        damaged(u"表的页表类型未知"_s);
    }
    return pages;
}

// The parts of a definition follow one another and their sizes depend on the counts and name
// lengths before them, so `at` has to move through them in this order.
JetTable JetReader::table(std::uint32_t definitionPage) const {
    const Layout& l = layoutOf(jet3_);
    JetTable t;
    t.definitionPage = definitionPage;
    const QByteArray def = definitionBytes(definitionPage, t.definitionChain);
    const auto* d = reinterpret_cast<const unsigned char*>(def.constData());
    const std::size_t size = static_cast<std::size_t>(def.size());
    // To be called with the end of each stretch before it is read, because the counts and lengths
    // come from the file itself.
    const auto need = [&](std::size_t end) {
        if (end > size)
            damaged(u"第 %1 页的表定义不完整"_s.arg(definitionPage));
    };
    need(l.realIndexInfo);
    t.recordedRows = littleEndian(d + l.rowCount, 4);
    t.kind = d[l.kind];
    t.variableColumns = static_cast<std::uint16_t>(littleEndian(d + l.variableColumns, 2));
    const std::size_t columnCount = littleEndian(d + l.columnCount, 2);
    const std::size_t realIndexes = littleEndian(d + l.realIndexCount, 4);
    const std::uint32_t usagePointer = littleEndian(d + l.usageMap, 4);
    // Keeps a damaged count from driving the sizes and loops below.
    if (realIndexes > 1000 || columnCount > 255)
        damaged(u"第 %1 页的表定义不合理"_s.arg(definitionPage));

    std::size_t at = l.realIndexInfo + realIndexes * l.realIndexInfoSize;
    need(at + columnCount * l.columnSize);
    for (std::size_t i = 0; i < columnCount; ++i) {
        const unsigned char* c = d + at + i * l.columnSize;
        JetColumn column;
        column.type = static_cast<JetType>(c[l.columnType]);
        column.number = static_cast<std::uint16_t>(littleEndian(c + l.columnNumber, 2));
        column.varIndex = static_cast<std::uint16_t>(littleEndian(c + l.columnVarIndex, 2));
        column.flags = c[l.columnFlags];
        column.fixedOffset = static_cast<std::uint16_t>(littleEndian(c + l.columnFixedOffset, 2));
        column.length = static_cast<std::uint16_t>(littleEndian(c + l.columnLength, 2));
        // A column's place in the file is recorded only if its whole record lies in the first
        // page, where offsets in the definition and in the page agree.
        const std::size_t inDefinition = at + i * l.columnSize;
        if (inDefinition + l.columnSize <= pageSize_)
            column.descriptionAt = definitionPage * pageSize_ + inDefinition;
        t.columns.push_back(column);
    }
    at += columnCount * l.columnSize;
    // The names come after all the column records, in the same order, each led by its length in
    // one byte (Jet 3) or two (Jet 4).
    for (JetColumn& column : t.columns) {
        need(at + l.columnNameLengthSize);
        const std::size_t length = littleEndian(d + at, l.columnNameLengthSize);
        at += l.columnNameLengthSize;
        need(at + length);
        const QByteArray stored(reinterpret_cast<const char*>(d + at),
                                static_cast<qsizetype>(length));
        column.name = text(stored);
        at += length;
    }
    for (std::size_t i = 0; i < realIndexes; ++i) {
        const std::size_t entry = at + i * l.realIndexSize + l.realIndexColumnsAt;
        need(entry + columnsPerIndex * 3);
        for (std::size_t k = 0; k < columnsPerIndex; ++k) {
            const auto number = static_cast<std::uint16_t>(littleEndian(d + entry + 3 * k, 2));
            if (number == unusedIndexColumn)
                continue;
            // Indexes refer to a column by its stored number, which is not taken to be its
            // position in the list.
            for (JetColumn& column : t.columns)
                if (column.number == number)
                    column.indexed = true;
        }
    }

    t.dataPages = usageMap(usagePointer);
    for (const std::uint32_t number : t.dataPages) {
        const unsigned char* p = page(number);
        // A data page names the definition it belongs to. Checking that keeps a wrong usage map
        // from mixing another table's rows into this one.
        if (p[0] != dataPageTag || littleEndian(p + 4, 4) != definitionPage)
            damaged(u"第 %1 页不是表“%2”的数据页"_s.arg(number).arg(definitionPage));
        const std::size_t count = littleEndian(p + l.dataRowCount, 2);
        // The offset table must fit in the page before its entries are read.
        if (l.dataOffsets + 2 * count > pageSize_)
            damaged(u"第 %1 页的记录数不合理"_s.arg(number));
        for (std::size_t slot = 0; slot < count; ++slot) {
            const std::uint16_t entry =
                static_cast<std::uint16_t>(littleEndian(p + l.dataOffsets + 2 * slot, 2));
            // A row that outgrew its page leaves a pointer to its new place, flagged as
            // deleted; it is read where it went, in that page's order.
            if (entry & rowDeleted)
                continue;
            // Since the pointer left behind was skipped above, a moved row is listed once, here.
            if (entry & rowMovedHere)
                ++t.movedRows;
            const auto [start, end] = rowBounds(number, static_cast<std::uint16_t>(slot));
            t.rows.push_back({number, static_cast<std::uint16_t>(slot), start, end});
        }
    }
    return t;
}

// A row begins with the number of columns it was written with, which can be smaller than the
// table's. The callers treat a column numbered beyond it as having no value.
std::uint16_t JetReader::storedColumns(const JetRow& row) const {
    return jet3_ ? static_cast<std::uint8_t>(bytes_[static_cast<qsizetype>(row.start)])
                 : u16(row.start);
}

// The mask closes the row, with one bit for each stored column, set where there is a value. With
// 10 stored columns it takes 2 bytes, and column 9 is bit 0x02 of the second. The column's number
// must be below storedColumns, or the position may fall outside the mask.
std::pair<std::size_t, unsigned char> JetReader::nullBit(const JetRow& row,
                                                         const JetColumn& column) const {
    const std::size_t maskSize = (storedColumns(row) + 7u) / 8u;
    return {row.end - maskSize + column.number / 8u,
            static_cast<unsigned char>(1u << (column.number % 8u))};
}

bool JetReader::isPresent(const JetTable&, const JetRow& row, const JetColumn& column) const {
    if (column.number >= storedColumns(row))
        return false;
    const auto [at, bit] = nullBit(row, column);
    return (static_cast<unsigned char>(bytes_[static_cast<qsizetype>(at)]) & bit) != 0;
}

// Tells where a value would stand without looking at its NULL bit, so callers that care must ask
// isPresent as well. YesNo columns get no offset.
std::optional<std::size_t> JetReader::fixedValueOffset(const JetTable& table, const JetRow& row,
                                                       const JetColumn& column) const {
    if (!column.isFixed() || column.type == JetType::YesNo || column.number >= storedColumns(row))
        return std::nullopt;
    const std::size_t columnCountSize = jet3_ ? 1 : 2;
    const std::size_t maskSize = (storedColumns(row) + 7u) / 8u;
    const std::size_t at = row.start + columnCountSize + column.fixedOffset;
    // The fixed part must lie before the variable part's count and the NULL mask.
    const std::size_t trailer = maskSize + (table.variableColumns > 0 ? (jet3_ ? 1 : 2) : 0);
    if (at + column.length + trailer > row.end)
        damaged(u"第 %1 页第 %2 条记录比它的列短"_s.arg(row.page).arg(row.slot));
    return at;
}

// Gives nothing for a NULL or for a column the row does not store, and an empty array for a value
// of length zero. The variable part is found from the row's end backwards: the NULL mask, the
// number of variable columns, then their offsets in falling positions.
std::optional<QByteArray> JetReader::variableValue(const JetRow& row,
                                                   const JetColumn& column) const {
    const std::uint16_t stored = storedColumns(row);
    if (column.number >= stored)
        return std::nullopt;
    const std::size_t maskSize = (stored + 7u) / 8u;
    const auto [maskAt, bit] = nullBit(row, column);
    if ((static_cast<unsigned char>(bytes_[static_cast<qsizetype>(maskAt)]) & bit) == 0)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.constData());
    const std::size_t length = row.end - row.start;
    std::size_t from = 0;
    std::size_t to = 0;
    if (jet3_) {
        const std::size_t countAt = row.end - maskSize - 1;
        const std::size_t count = b[countAt];
        if (column.varIndex >= count)
            return std::nullopt;
        // Offsets are single bytes; before them, a jump table lists for each 256 bytes of the
        // row's data the first column that starts past them. Its length is the one under which
        // the end of the data crosses exactly as many 256-byte marks.
        std::size_t jumps = (length - 1) / 256;
        // If the byte stored for column 3 is 0x10 and the single jump entry is 2, then 2 <= 3 adds
        // 256 and the offset is 272.
        const auto offsetOf = [&](std::size_t i, std::size_t withJumps) {
            std::size_t value = b[countAt - withJumps - 1 - i];
            for (std::size_t j = 0; j < withJumps; ++j)
                if (b[countAt - 1 - j] <= i)
                    value += 256;
            return value;
        };
        // A row of 300 bytes starts from (300 - 1) / 256 = 1 jump. That stands if the data then
        // ends at 256 or later; otherwise the count drops to 0.
        while (jumps > 0 && offsetOf(count, jumps) / 256 != jumps)
            --jumps;
        if (countAt < row.start + jumps + count + 1)
            damaged(u"第 %1 页第 %2 条记录的变长部分不合理"_s.arg(row.page).arg(row.slot));
        from = offsetOf(column.varIndex, jumps);
        // A value ends where the next begins. The entry after the last column holds the end of the
        // data, so this index exists for the last one too.
        to = offsetOf(column.varIndex + 1u, jumps);
    } else {
        const std::size_t countAt = row.end - maskSize - 2;
        const std::size_t count = u16(countAt);
        if (column.varIndex >= count)
            return std::nullopt;
        // Two bytes each, going down: offset 0 is at countAt - 2, offset 1 at countAt - 4.
        from = u16(countAt - 2 - 2 * column.varIndex);
        to = u16(countAt - 2 - 2 * (column.varIndex + 1u));
    }
    // Offsets count from the row's start, so the end is checked against the row and not against
    // the page.
    if (from > to || row.start + to > row.end)
        damaged(u"第 %1 页第 %2 条记录的变长部分不合理"_s.arg(row.page).arg(row.slot));
    return QByteArray(reinterpret_cast<const char*>(b + row.start + from),
                      static_cast<qsizetype>(to - from));
}

// The charset given to the constructor matters for Jet 3 alone; Jet 4 text carries its own form.
QString JetReader::text(const QByteArray& stored) const {
    return jet3_ ? decodeCharset(stored, textCharset_) : decodeJet4Text(stored);
}

// Returns the local and linked tables, leaving out other objects and rows without a name. System
// tables are included, so callers who don't want them must test isSystem.
std::vector<JetCatalogEntry> JetReader::catalog() const {
    const JetTable objects = table(2);
    const JetColumn* id = objects.column(u"Id"_s);
    const JetColumn* name = objects.column(u"Name"_s);
    const JetColumn* type = objects.column(u"Type"_s);
    const JetColumn* flags = objects.column(u"Flags"_s);
    if (!id || !name || !type || !flags)
        damaged(u"表的目录 MSysObjects 缺少必需的列"_s);
    std::vector<JetCatalogEntry> entries;
    for (const JetRow& row : objects.rows) {
        JetCatalogEntry entry;
        const auto idAt = fixedValueOffset(objects, row, *id);
        const auto typeAt = fixedValueOffset(objects, row, *type);
        const auto flagsAt = fixedValueOffset(objects, row, *flags);
        // A NULL type would leave meaningless bytes at its offset, so its presence is checked
        // before it is read.
        if (!idAt || !typeAt || !isPresent(objects, row, *type))
            continue;
        entry.type = static_cast<std::int16_t>(u16(*typeAt));
        if (!entry.isLocalTable() && !entry.isLinkedTable())
            continue;
        // The low 24 bits of the Id are the page of the table's definition, the number table()
        // expects.
        entry.definitionPage = u32(*idAt) & 0x00ffffffu;
        // Missing or NULL flags count as 0, which leaves isSystem with the name alone to judge by.
        entry.flags = flagsAt && isPresent(objects, row, *flags) ? u32(*flagsAt) : 0;
        const auto stored = variableValue(row, *name);
        if (!stored)
            continue;
        entry.name = text(*stored);
        entries.push_back(entry);
    }
    return entries;
}

// Reads the whole catalog again on each call, so for several names it is cheaper to call catalog()
// once. The first match wins, whatever its case.
std::optional<JetCatalogEntry> JetReader::catalogEntry(const QString& tableName) const {
    for (const JetCatalogEntry& entry : catalog())
        if (entry.name.compare(tableName, Qt::CaseInsensitive) == 0)
            return entry;
    return std::nullopt;
}
