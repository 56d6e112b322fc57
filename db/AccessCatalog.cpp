/*
 * Reads the catalog once, in the constructor, and answers from memory after that. Each table or
 * saved query goes both into entries_, for lookup by name, and into order_, which keeps the
 * catalog's order that a hash loses. Row counts and damage checks combine an entry's page number
 * with what AccessFile finds on that page, so the file must outlive this object.
 */
#include "db/AccessCatalog.h"

#include "db/AccessFile.h"
#include "db/ValueReader.h"

using namespace Qt::StringLiterals;

namespace {

// Object types in an Access file's catalog.
constexpr int catalogTable = 1;
constexpr int catalogQuery = 5;

} // namespace

AccessCatalog::AccessCatalog(SQLHDBC dbc, const QString& query, const AccessFile& file)
    : file_(file) {
    // Each table's definition page is the low three bytes of its id.
    StmtHandle stmt(dbc);
    QByteArray sql = query.toUtf8();
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
                                     static_cast<SQLINTEGER>(sql.size()))))
        return;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
        // Rows of every type count, also those not kept below, because fileWarning() compares this
        // total with the count recorded for the whole catalog.
        ++rowsRead_;
        SQLINTEGER id = 0;
        SQLINTEGER type = 0;
        SQLINTEGER flags = 0;
        SQLLEN indicator = 0;
        // The query must give id, name, type and flags as columns 1 to 4; they are fetched in
        // rising order, which many ODBC drivers require of SQLGetData.
        SQLGetData(stmt.get(), 1, SQL_C_SLONG, &id, sizeof id, &indicator);
        const QString name = ValueReader(stmt.get()).readText(2, true);
        SQLGetData(stmt.get(), 3, SQL_C_SLONG, &type, sizeof type, &indicator);
        SQLGetData(stmt.get(), 4, SQL_C_SLONG, &flags, sizeof flags, &indicator);
        Entry entry;
        entry.name = name;
        // An id of 0x0F000123, for example, gives page 0x123.
        entry.page = static_cast<std::uint32_t>(id) & 0xffffffu;
        entry.type = type;
        // Either of the two bits marks the object as a system one. The cast to unsigned keeps the
        // test of the top bit clear of the sign.
        entry.system = (static_cast<std::uint32_t>(flags) & 0x80000002u) != 0;
        if (type == catalogTable || type == catalogQuery) {
            entries_.insert(name, entry);
            order_.push_back(entry);
        }
    }
}

QStringList AccessCatalog::tableNames(bool systemTables) const {
    QStringList names;
    for (const Entry& entry : order_) {
        // Saved queries are listed whatever their system flag; the flag hides tables alone.
        if (entry.type == catalogQuery || !entry.system || systemTables)
            names << entry.name;
    }
    return names;
}

std::optional<std::uint32_t> AccessCatalog::recordedRowCount(const QString& table) const {
    const auto entry = entries_.constFind(table);
    // A saved query has no row count here, even though its name is found.
    if (entry == entries_.cend() || entry->type != catalogTable)
        return std::nullopt;
    return file_.recordedRowCount(entry->page);
}

bool AccessCatalog::isSavedQuery(const QString& name) const {
    const auto entry = entries_.constFind(name);
    return entry != entries_.cend() && entry->type == catalogQuery;
}

QString AccessCatalog::fileWarning() const {
    QStringList beyondEnd;
    QStringList notDefinitions;
    for (auto entry = entries_.cbegin(); entry != entries_.cend(); ++entry) {
        // System tables and saved queries are left out of the page checks.
        if (entry->type != catalogTable || entry->system)
            continue;
        const QString name = u"“%1”"_s.arg(entry.key());
        if (!file_.holdsPage(entry->page))
            beyondEnd << name;
        else if (!file_.holdsTableDefinition(entry->page))
            notDefinitions << name;
    }
    // A hash is walked in no fixed order; sorting gives the same message each time for the same
    // damage.
    beyondEnd.sort();
    notDefinitions.sort();
    QStringList lines;
    if (file_.endsInsidePage())
        lines << u"文件在一页的中间结束。"_s;
    if (!beyondEnd.isEmpty())
        lines << u"这些表的定义在文件末尾之后，无法读取：%1。"_s.arg(beyondEnd.join(u"、"_s));
    // Taken before the damage lines are added, so it is true just when the file ends inside a page
    // or lacks a table's page. It picks the opening sentence, and truncation wins when both kinds
    // are found.
    const bool truncated = !lines.isEmpty();
    if (!notDefinitions.isEmpty())
        lines << u"这些表的定义页已损坏（不是表定义页），无法读取：%1。"_s.arg(
            notDefinitions.join(u"、"_s));
    const std::optional<std::uint32_t> recorded = file_.recordedRowCount(AccessFile::catalogPage);
    // With 40 rows recorded and 37 read, the message reports both numbers. If no count can be
    // read, nothing is said.
    if (recorded && rowsRead_ < *recorded)
        lines << u"目录 MSysObjects 记录了 %1 个对象，只读到 %2 个：其余的已损坏，"
                 u"其中的表没有列出，也无法知道它们的名字。"_s.arg(*recorded)
                     .arg(rowsRead_);
    if (lines.isEmpty())
        return QString();
    const QString lead =
        truncated ? u"文件“%1”不完整，可能被截断了：\n"_s : u"文件“%1”已损坏：\n"_s;
    // The path is filled in before the lines are joined on, so a "%1" inside a table name is not
    // taken for a placeholder.
    return lead.arg(file_.path()) + lines.join(u'\n');
}
