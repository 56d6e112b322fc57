#pragma once

#include "db/Field.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

// Writes one row of a table back, with bound parameters, so that exactly one row is touched.
//
// A row is found by its key columns, and by the original values of the columns being changed,
// so that a concurrent change to the same cell is caught while one to another column is not.
// Without a key, every comparable original value finds it. Long text is compared by its MD5 where
// the server computes one, so that a long value is sent once. Where the driver has transactions
// the write is checked inside one and rolled back unless exactly one row was affected.
class RowWriter {
public:
    RowWriter(LaneConnection& connection, QString table, const std::vector<Field>& fields);

    // Each answers the row as the database holds it afterwards.
    std::vector<QVariant> update(const std::vector<QVariant>& original,
                                 const std::vector<QVariant>& values,
                                 const std::vector<bool>& changed);
    std::vector<QVariant> insert(const std::vector<QVariant>& values,
                                 const std::vector<bool>& given);
    void remove(const std::vector<QVariant>& original);

private:
    struct Condition;
    static bool isLongText(const Field& f);
    // Adds "column equals value" to `where`; long text is compared by its digest where the
    // server has one.
    void addTerm(Condition& where, std::size_t column, const QVariant& value) const;
    Condition matching(const std::vector<QVariant>& row,
                       const std::function<bool(std::size_t)>& use) const;
    Condition locate(const std::vector<QVariant>& original, const std::vector<bool>& changed) const;
    // `lock` keeps the rows counted from changing until the transaction ends.
    void requireSingleMatch(const Condition& where, bool lock);
    // Refuses a statement too large for the server, which would drop the connection instead.
    void requireWithinStatementLimit(const QString& sql, const std::vector<Parameter>& parameters);
    // Runs an UPDATE or DELETE of the row `where` finds; unless it affected exactly that row,
    // it is rolled back and throws. `countsMatchedRows`: its row count includes rows found but
    // left as they were.
    void writeOne(const QString& sql, const std::vector<Parameter>& parameters,
                  const Condition& where, bool countsMatchedRows);
    std::vector<QVariant> reread(const std::vector<QVariant>& row, const std::vector<bool>& known,
                                 const std::vector<QVariant>& fallback);
    bool hasKey() const;

    LaneConnection& connection_;
    QString table_;
    const std::vector<Field>& fields_;
};
