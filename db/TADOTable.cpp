/*
 * Reads a whole table, or a saved query of an Access file, and works out which of its values can
 * be written back. fetchAll() builds the reader that runs on the worker; what it learns beside the
 * rows returns through context.deliver() into fileWrites_ and readWarning_. fileWriteRefusal()
 * answers from the former, and rowUpdate() supplies the job that writes an edited row.
 */
#include "db/TADOTable.h"

#include "db/AccessSqlEngine.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"

using namespace Qt::StringLiterals;

void TADOTable::Open(Finish finish) {
    Close();
    // Both belong to the previous opening. With fileWrites_ unset, fileWriteRefusal() gives its
    // "please wait" reason until the new answer is delivered.
    readWarning_.clear();
    fileWrites_.reset();
    fetchAll(std::move(finish));
}

QString TADOTable::fileWriteRefusal(int column) const {
    if (!fileWrites_)
        return u"正在确认这个表中哪些值可以写入 Access 文件，请稍候。"_s;
    // A reason against the whole table outranks those of the columns. A negative column asks about
    // the table alone, so -1 yields an empty string when the table itself is writable.
    if (!fileWrites_->table.isEmpty() || column < 0)
        return fileWrites_->table;
    const auto c = static_cast<std::size_t>(column);
    // A column beyond the list has no refusal: with three entries, column 3 gives an empty string.
    return c < fileWrites_->columns.size() ? fileWrites_->columns[c] : QString();
}

TDataSet::RowUpdate TADOTable::rowUpdate() const {
    if (!Connection().traits().writesValuesInFile)
        return TDataSet::rowUpdate();
    // The names are copied here in field order because the returned job gets only a LaneConnection
    // and must not reach back into this data set.
    std::vector<QString> columns;
    for (int c = 0; c < FieldCount(); ++c)
        columns.push_back(field(c).name);
    return [table = tableName_,
            columns](LaneConnection& connection, const std::vector<QVariant>& original,
                     const std::vector<QVariant>& values, const std::vector<bool>& changed,
                     std::size_t readPosition) {
        return AccessValueWriter(connection, table, columns)
            .update(original, values, changed, readPosition);
    };
}

void TADOTable::fetchAll(Finish finish) {
    // The data set may be destroyed while the request is under way. The pointer then becomes null,
    // and the deliveries below test it when they run, not when they are queued.
    const QPointer<TADOTable> self(this);
    const auto reader = [self, table = tableName_](LaneConnection& connection,
                                                   const TableReader::Handlers& handlers,
                                                   RequestContext& context) {
        TableReader::Handlers counted = handlers;
        std::uint32_t read = 0;
        counted.arrived = [&handlers, &read](RowStore rows) {
            // Counted before the move below, which gives the rows away. The total is compared with
            // the file's own record at the end.
            read += static_cast<std::uint32_t>(rows.rowCount());
            handlers.arrived(std::move(rows));
        };
        bool complete = false;
        connection.handle(); // the traits and the file's catalog are known once it is open
        const bool savedQuery = connection.isSavedQuery(table);
        if (connection.traits().writesValuesInFile) {
            // The opened handler below captures this by copy, since it is called during the read,
            // after this block has ended.
            const auto keep = [self, &context](AccessWriteRefusals refusals) {
                context.deliver([self, refusals = std::move(refusals)] {
                    if (self)
                        self->fileWrites_ = refusals;
                });
            };
            if (savedQuery) {
                // A reason for the whole table needs no column list, so it can be delivered before
                // any field is known.
                keep({u"“%1”是 Access 文件中保存的查询，只能查看，不能修改。"_s.arg(table), {}});
            } else {
                // Known before the first rows show, so that no cell is offered before its
                // reason is.
                counted.opened = [&connection, keep, table, opened = handlers.opened](
                                     std::vector<Field> fields, QStringList key, qint64 expected) {
                    std::vector<QString> names;
                    for (const Field& f : fields)
                        names.push_back(f.name);
                    // The names are collected and the refusals delivered before `fields` is moved
                    // on to the original handler.
                    keep(AccessWriteRefusals::of(connection.accessFilePath(), table, names));
                    opened(std::move(fields), std::move(key), expected);
                };
            }
        }
        try {
            if (savedQuery && connection.traits().queriesRunEmbedded)
                complete = connection.embeddedEngine().run(connection.dialect().selectAll(table),
                                                           connection, counted);
            else
                complete = TableReader(connection, table).read(counted);
        } catch (const DbError& e) {
            // Only a saved query gets the added explanation, with the driver's error passed along;
            // a failure on a plain table goes on unchanged.
            if (savedQuery)
                throw DbError(
                    u"“%1”是 Access 文件中保存的查询，Access 驱动程序无法执行它。"_s.arg(table), e);
            throw;
        }
        const auto recorded = connection.recordedRowCount(table);
        // Only a read that ran to its end can show that rows are missing. With 120 rows recorded
        // and 100 read it warns, but not if the user stopped at 100, nor when the file gives no
        // count.
        if (complete && recorded && read < *recorded) {
            const QString warning =
                u"表“%1”只读到 %2 行，而文件记录它有 %3 行：文件不完整，其余的行无法读取。"_s
                    .arg(table)
                    .arg(read)
                    .arg(*recorded);
            context.deliver([self, warning] {
                if (self)
                    self->readWarning_ = warning;
            });
        }
        return complete;
    };
    read(reader, std::move(finish));
}
