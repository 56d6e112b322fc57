#pragma once

#include "db/Field.h"
#include "db/TADOConnection.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

// Writes one row of a table back, with bound parameters, so that exactly one row is touched.
//
// A row is found by its key columns, and by the original values of the columns being changed,
// so that a concurrent change to the same cell is caught while one to another column is not.
// Without a key, every comparable original value finds it. Where the driver has transactions
// the write is checked inside one and rolled back unless exactly one row was affected.
class RowWriter {
public:
    RowWriter(TADOConnection& connection, QString table, const std::vector<Field>& fields);

    // Each answers the row as the database holds it afterwards.
    std::vector<QVariant> update(const std::vector<QVariant>& original,
                                 const std::vector<QVariant>& values,
                                 const std::vector<bool>& changed);
    std::vector<QVariant> insert(const std::vector<QVariant>& values,
                                 const std::vector<bool>& given);
    void remove(const std::vector<QVariant>& original);

private:
    struct Condition;
    Condition matching(const std::vector<QVariant>& row,
                       const std::function<bool(std::size_t)>& use) const;
    Condition locate(const std::vector<QVariant>& original, const std::vector<bool>& changed) const;
    void requireSingleMatch(const Condition& where);
    std::vector<QVariant> reread(const std::vector<QVariant>& row, const std::vector<bool>& known,
                                 const std::vector<QVariant>& fallback);
    QString quoted(const QString& name) const;
    bool hasKey() const;

    TADOConnection& connection_;
    QString table_;
    const std::vector<Field>& fields_;
};
