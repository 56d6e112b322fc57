/*
 * Turns an edit of one Access row into writes of single values to the file. Each value goes
 * through its own AccessFileEditor, after which the connection is reopened and the table read
 * again, so that the next write starts from the row the file now holds. The row is known only by
 * its position in the read, which has to mean the same row each time.
 */
#include "db/AccessValueWriter.h"

#include "db/AccessFileEditor.h"
#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/TableReader.h"

#include <optional>

using namespace Qt::StringLiterals;

AccessWriteRefusals AccessWriteRefusals::of(const QString& path, const QString& tableName,
                                            const std::vector<QString>& columnNames) {
    AccessWriteRefusals refusals;
    try {
        const AccessFileEditor editor(path);
        refusals.table = editor.fileRefusal();
        if (refusals.table.isEmpty())
            refusals.columns = editor.columnRefusals(tableName, columnNames);
    } catch (const DbError& e) {
        refusals.table = e.text();
    }
    // Gives every column an entry even when the table was refused or the editor threw; added
    // entries are empty, so `table` has to be looked at first.
    refusals.columns.resize(columnNames.size());
    return refusals;
}

AccessValueWriter::AccessValueWriter(LaneConnection& connection, QString table,
                                     std::vector<QString> columns)
    : connection_(connection), table_(std::move(table)), columns_(std::move(columns)) {}

std::vector<QVariant> AccessValueWriter::update(const std::vector<QVariant>& original,
                                                const std::vector<QVariant>& values,
                                                const std::vector<bool>& changed,
                                                std::size_t readPosition) {
    const QString path = connection_.accessFilePath();
    if (path.isEmpty())
        throw DbError(u"连接没有打开 Access 文件，不能写入。"_s);
    std::vector<QVariant> row = original;
    QStringList written;
    for (std::size_t c = 0; c < changed.size() && c < columns_.size(); ++c) {
        // A value marked as changed but equal to the row's current one costs neither a write nor a
        // read.
        if (!changed[c] || values[c] == row[c])
            continue;
        try {
            connection_.throwIfInterrupted();
            AccessFileEditor(path).write({table_, columns_, row, readPosition, c, values[c]});
        } catch (const DbError& e) {
            // Nothing is in the file yet, so the error goes out as it came.
            if (written.isEmpty())
                throw;
            throw DbError(
                u"字段 %1 已写入文件，字段 %2 没有写入："_s.arg(written.join(u"、"_s), columns_[c]),
                e);
        }
        written << columns_[c];
        // The next value is compared with the row as the file now holds it.
        row = readBack(readPosition);
    }
    return row;
}

std::vector<QVariant> AccessValueWriter::readBack(std::size_t readPosition) {
    try {
        connection_.reopen();
        std::optional<std::vector<QVariant>> found;
        std::size_t seen = 0;
        TableReader::Handlers handlers;
        handlers.opened = [](std::vector<Field>, QStringList, qint64) {};
        handlers.arrived = [&](RowStore rows) {
            const auto count = static_cast<std::size_t>(rows.rowCount());
            // Position 250 in batches of 100 falls in the third, where `seen` is 200: its row 50.
            if (!found && readPosition < seen + count)
                found = rows.row(static_cast<int>(readPosition - seen));
            seen += count;
        };
        handlers.stopRequested = [&found] { return found.has_value(); };
        TableReader(connection_, table_).read(handlers);
        // Caught below too, so this message also says the value was written.
        if (!found)
            throw DbError(u"重新读取时文件中没有这一行。"_s);
        return *found;
    } catch (const DbError& e) {
        throw DbError(u"值已写入文件，但没能从文件读回这一行，请刷新后核对："_s, e);
    }
}
