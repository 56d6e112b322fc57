/*
 * Asks the data source for its table names and for a table's primary key through the ODBC catalog
 * functions, or takes the names from the connection's own catalog where the driver's traits say
 * so. Traits also choose between narrow and wide calls and how the returned names are decoded. A
 * failed table listing is reported through odbcCheck, whereas a failed key lookup just gives an
 * empty key.
 */
#include "db/AccessCatalog.h"
#include "db/LaneConnection.h"
#include "db/OdbcText.h"
#include "db/ValueReader.h"

#include <map>

using namespace Qt::StringLiterals;

namespace {

// IM001 is the ODBC state for a function the driver does not support; only the first diagnostic
// record is looked at.
bool isUnsupported(SQLHSTMT stmt) {
    const auto records = odbcDiagnostics(SQL_HANDLE_STMT, stmt);
    return !records.empty() && records.front().state == u"IM001"_s;
}

} // namespace

void LaneConnection::GetTableNames(QStringList& list, bool systemTables) {
    Open();
    if (traits_.listsTablesFromCatalog) {
        list = catalog_ ? catalog_->tableNames(systemTables) : QStringList();
        return;
    }
    StmtHandle stmt(dbc_.get());
    const bool narrow = traits_.narrowCalls;
    const bool utf8 = traits_.catalogTextIsUtf8();

    // Without a catalog some drivers list every database on the server.
    SQLWCHAR catalog[256] = {};
    SQLINTEGER catalogLength = 0;
    // The size passed leaves out the last element, which stays zero, so the name is terminated
    // when SQL_NTS is used below.
    const bool haveCatalog =
        traits_.hasCatalogs &&
        SQL_SUCCEEDED(SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CURRENT_CATALOG, catalog,
                                         sizeof(catalog) - sizeof(SQLWCHAR), &catalogLength)) &&
        catalogLength > 0;
    SQLRETURN rc = narrow ? SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)
                          : SQLTablesW(stmt.get(), haveCatalog ? catalog : nullptr,
                                       static_cast<SQLSMALLINT>(haveCatalog ? SQL_NTS : 0), nullptr,
                                       0, nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(rc) && isUnsupported(stmt.get())) {
        // Some drivers have only the narrow catalog functions, and the driver manager
        // does not stand in for them.
        rc = SQLTables(stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    odbcCheck(rc, SQL_HANDLE_STMT, stmt.get());
    // Gathered apart from `list`, which keeps its old content if the call or the reading throws.
    QStringList names;
    forEachResultRow(stmt.get(), [&](ValueReader& values) {
        // Columns 3 and 4 of the SQLTables result are the table's name and type; they are read in
        // ascending order, as many drivers require of SQLGetData.
        const QString name = values.readName(3, utf8);
        const QString type = values.readName(4, utf8);
        if (type == u"TABLE"_s || type == u"VIEW"_s || (systemTables && type == u"SYSTEM TABLE"_s))
            names << name;
    });
    list = names;
}

QStringList LaneConnection::primaryKey(const QString& table) {
    StmtHandle stmt(handle());
    const bool narrow = traits_.narrowCalls;
    const bool utf8 = traits_.catalogTextIsUtf8();
    SQLRETURN rc = SQL_ERROR;
    if (narrow) {
        QByteArray name = table.toUtf8();
        rc = SQLPrimaryKeys(stmt.get(), nullptr, 0, nullptr, 0,
                            reinterpret_cast<SQLCHAR*>(name.data()),
                            static_cast<SQLSMALLINT>(name.size()));
    } else {
        SqlWText wide(table);
        rc = SQLPrimaryKeysW(stmt.get(), nullptr, 0, nullptr, 0, wide.data(),
                             static_cast<SQLSMALLINT>(wide.length()));
    }
    // The caller cannot tell this from a table that has no primary key.
    if (!SQL_SUCCEEDED(rc))
        return {};
    // Ordered by the column's sequence number in the key, whatever order the rows come in: (2, b)
    // then (1, a) gives a, b.
    std::map<int, QString> columns;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        // The end of the rows and a failed fetch both end the loop, keeping the columns read so
        // far.
        if (!SQL_SUCCEEDED(fetched))
            break;
        ValueReader values(stmt.get());
        // Read before the sequence number in column 5, again to keep the columns ascending.
        const QString column = values.readName(4, utf8);
        columns.emplace(values.readName(5, utf8).toInt(), column);
    }
    QStringList key;
    for (const auto& [sequence, column] : columns)
        key << column;
    return key;
}
