#include "db/TADOTable.h"

#include "db/AccessSqlEngine.h"
#include "db/DbError.h"
#include "db/TADOConnection.h"

using namespace Qt::StringLiterals;

void TADOTable::Open(Finish finish) {
    Close();
    readWarning_.clear();
    fetchAll(std::move(finish));
}

void TADOTable::fetchAll(Finish finish) {
    const QPointer<TADOTable> self(this);
    const auto reader = [self, table = tableName_](TADOConnection& connection,
                                                   const TableReader::Handlers& handlers,
                                                   RequestContext& context) {
        TableReader::Handlers counted = handlers;
        std::uint32_t read = 0;
        counted.arrived = [&handlers, &read](RowStore rows) {
            read += static_cast<std::uint32_t>(rows.rowCount());
            handlers.arrived(std::move(rows));
        };
        bool complete = false;
        connection.handle(); // the traits and the file's catalog are known once it is open
        const bool savedQuery = connection.isSavedQuery(table);
        try {
            if (savedQuery && connection.traits().queriesRunEmbedded)
                complete = connection.embeddedEngine().run(u"SELECT * FROM ["_s + table + u']',
                                                           connection, counted);
            else
                complete = TableReader(connection, table).read(counted);
        } catch (const DbError& e) {
            if (savedQuery)
                throw DbError(
                    u"“%1”是 Access 文件中保存的查询，Access 驱动程序无法执行它。"_s.arg(table), e);
            throw;
        }
        const auto recorded = connection.recordedRowCount(table);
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
