#pragma once

#include "db/OdbcHandle.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class AccessFile;

// An Access file's own catalog (MSysObjects) as its driver reads it, together with what the
// file's pages say of the tables it lists.
class AccessCatalog {
public:
    // Reads the catalog through `dbc`, the driver's connection to `file`; an unreadable catalog
    // leaves it empty.
    AccessCatalog(SQLHDBC dbc, const QString& query, const AccessFile& file);

    // The tables and saved queries, in the catalog's order; system tables only if asked for.
    QStringList tableNames(bool systemTables) const;
    // The row count that the definition of `table` records, when the file holds it.
    std::optional<std::uint32_t> recordedRowCount(const QString& table) const;
    bool isSavedQuery(const QString& name) const;
    // In Chinese, what is wrong with the file although it opened: empty when nothing is.
    QString fileWarning() const;

private:
    struct Entry {
        QString name;
        std::uint32_t page = 0;
        int type = 0;
        bool system = false;
    };

    const AccessFile& file_;
    QHash<QString, Entry> entries_;
    std::vector<Entry> order_;
    std::uint32_t rowsRead_ = 0;
};
