#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class LaneConnection;
enum class StructureCatalog;

// One column of a table, as its source describes it.
struct StructureColumn {
    QString name;
    QString type; // as the source writes it: "varchar(20)", "VARCHAR(20)", "TEXT"
    QString
        length; // characters, or digits with ",scale"; empty where there is none or it is unknown
    std::optional<bool> nullable;        // nothing where the source does not say
    std::optional<QString> defaultValue; // in the source's own notation; nothing without a default
    QString key;                         // "主键", "唯一", "索引" or empty
};

struct IndexColumn {
    QString name;   // empty for an expression
    int prefix = 0; // characters of the column the index holds, 0 for all of them
    bool descending = false;

    // "name", "name(10)", "name DESC".
    QString text() const;
};

struct StructureIndex {
    QString name;
    bool unique = false;
    std::vector<IndexColumn> columns; // in the index's order
};

struct TableStructure {
    std::vector<StructureColumn> columns;
    std::vector<StructureIndex> indexes;
    bool indexesKnown = true; // false where the source does not tell its indexes
    QString definition;
    // In Chinese, a line for each thing that this source does not tell.
    QStringList unavailable;
};

// The structure of `table` as its source tells it, asked the way the connection's traits say
// (DriverTraits::structureCatalog). Runs where the connection's handles live, never on the
// window's thread. Throws DbError, in Chinese and naming the table, when it cannot be read, and
// when the source has no table or view of that name.
TableStructure readTableStructure(LaneConnection& connection, const QString& table);
// The same, asked from `catalog` whatever the driver.
TableStructure readTableStructure(LaneConnection& connection, const QString& table,
                                  StructureCatalog catalog);
