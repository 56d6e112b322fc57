#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The kinds of column a Jet table definition names.
enum class JetType : std::uint8_t {
    YesNo = 1,
    Byte = 2,
    Integer = 3,
    Long = 4,
    Currency = 5,
    Single = 6,
    Double = 7,
    DateTime = 8,
    Binary = 9,
    Text = 10,
    Ole = 11,
    Memo = 12,
    Guid = 15,
    Numeric = 16,
};

struct JetColumn {
    QString name;
    JetType type = JetType::Text;
    std::uint16_t number = 0; // its bit in a row's NULL mask
    std::uint16_t varIndex = 0;
    std::uint16_t fixedOffset = 0;
    std::uint16_t length = 0;
    std::uint8_t flags = 0;
    bool indexed = false; // some index of the table uses it
    // Where its description lies in the file, 0 when it is on a continuation page.
    std::size_t descriptionAt = 0;

    bool isFixed() const { return (flags & 0x01) != 0; }
};

// Where one row of a table lies: its page, its slot in the page's offset table and its bytes.
struct JetRow {
    std::uint32_t page = 0;
    std::uint16_t slot = 0;
    std::size_t start = 0; // offsets in the file
    std::size_t end = 0;
};

struct JetTable {
    std::uint32_t definitionPage = 0;
    std::vector<std::uint32_t> definitionChain; // the first page and its continuations
    std::uint32_t recordedRows = 0;
    std::uint8_t kind = 0;
    std::uint16_t variableColumns = 0;
    std::vector<JetColumn> columns;
    std::vector<std::uint32_t> dataPages; // as the usage map lists them, ascending
    std::vector<JetRow> rows;             // the live rows in physical order
    std::size_t movedRows = 0;            // rows moved here from another page

    const JetColumn* column(const QString& name) const;
};

// One entry of the catalog MSysObjects that is a table or a link to one.
struct JetCatalogEntry {
    QString name;
    std::int32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t definitionPage = 0;

    bool isLocalTable() const { return type == 1; }
    bool isLinkedTable() const { return type == 4 || type == 6; }
    bool isSystem() const;
};

// Reads the page structure of a Jet 3 (2 KB pages) or Jet 4 (4 KB pages) database held in
// memory. Throws DbError, in Chinese, wherever the structure is not as the format has it.
class JetReader {
public:
    // `bytes` must outlive the reader; `textCharset` is the iconv name Jet 3 text is kept in.
    JetReader(const QByteArray& bytes, QByteArray textCharset);

    bool isJet3() const { return jet3_; }
    // Jet 3 or Jet 4; later versions share Jet 4's pages but not all of its structure.
    bool isJet3OrJet4() const { return version_ <= 1; }
    std::size_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const;
    // The header says the pages are encrypted.
    bool encrypted() const { return databaseKey_ != 0; }
    // The header holds a database password.
    bool passwordProtected() const { return hasPassword_; }

    std::vector<JetCatalogEntry> catalog() const;
    std::optional<JetCatalogEntry> catalogEntry(const QString& tableName) const;
    JetTable table(std::uint32_t definitionPage) const;

    // How many columns the row was written with: later columns have no place in it.
    std::uint16_t storedColumns(const JetRow& row) const;
    bool isPresent(const JetTable& table, const JetRow& row, const JetColumn& column) const;
    // The offset in the file of a fixed-length value, nothing when the row stores none for
    // that column (it was added to the table after the row was written).
    std::optional<std::size_t> fixedValueOffset(const JetTable& table, const JetRow& row,
                                                const JetColumn& column) const;
    // The file offset of the NULL mask byte that holds `column`'s bit, and that bit.
    std::pair<std::size_t, unsigned char> nullBit(const JetRow& row, const JetColumn& column) const;
    // The bytes of a variable-length value; nothing when it is NULL.
    std::optional<QByteArray> variableValue(const JetRow& row, const JetColumn& column) const;
    QString text(const QByteArray& stored) const;

private:
    const unsigned char* page(std::uint32_t number) const;
    std::uint16_t u16(std::size_t offset) const;
    std::uint32_t u32(std::size_t offset) const;
    QByteArray definitionBytes(std::uint32_t first, std::vector<std::uint32_t>& chain) const;
    std::vector<std::uint32_t> usageMap(std::uint32_t pointer) const;
    std::pair<std::size_t, std::size_t> rowBounds(std::uint32_t page, std::uint16_t slot) const;
    [[noreturn]] void damaged(const QString& what) const;

    const QByteArray& bytes_;
    QByteArray textCharset_;
    bool jet3_ = true;
    unsigned version_ = 0;
    std::size_t pageSize_ = 2048;
    std::uint32_t databaseKey_ = 0;
    bool hasPassword_ = false;
};
