#include "browse/KeywordSearch.h"

#include "db/LikePattern.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "dbui/CellText.h"
#include "dbui/TDataSource.h"

using namespace Qt::StringLiterals;

namespace {

const QChar likeEscape = u'!';

// Matched as the grid's editor shows it; binary values never match.
bool valueMatches(const LikePattern& pattern, const QVariant& value) {
    return !value.isNull() && value.typeId() != QMetaType::QByteArray &&
           pattern.matches(CellText::edit(value));
}

// Only a table opened successfully enables the search, so `table` is the one the command
// text shows.
void prepareSearch(const TADOConnection& connection, TADOQuery& query, const QString& table,
                   const QString& field, const QString& keyword) {
    const SqlDialect dialect = connection.dialect();
    QString sql = dialect.selectAll(table);
    if (connection.traits().supportsParameters) {
        // An escape character of the statement's own choosing: without one, some servers take
        // the backslash for theirs, and the keyword's backslashes would vanish.
        sql = dialect.selectContaining(table, field, likeEscape);
        const QString escaped = QString(keyword).replace(likeEscape, QString(2, likeEscape));
        query.setParameters({QVariant(u"%"_s + escaped + u"%"_s)});
    } else {
        const LikePattern pattern(u"%"_s + keyword + u"%"_s);
        query.setRowFilter(field, [matcher = pattern](const QVariant& value) {
            return valueMatches(matcher, value);
        });
    }
    query.setSQL(sql);
    // Written as users of the source write it, so that it also reads an Access file's saved
    // queries, which its driver cannot.
    query.setUsersDialect(true);
    query.setUpdateTable(table);
    query.setRepeatable(true);
}

} // namespace

CommandPath::Command keywordSearch(TADOQuery& query, TDataSource& source, const QString& table,
                                   const QString& field, const QString& keyword,
                                   std::function<void(int found)> found) {
    CommandPath::Command command;
    // The search stays silent on failure, and a cancel has been told already.
    command.reportsFailure = false;
    command.start = [&query, &source, table, field, keyword](TADOConnection& connection,
                                                             CommandPath::Finish finish) {
        source.setDataSet(&query);
        query.Close();
        query.clearStatement();
        prepareSearch(connection, query, table, field, keyword);
        query.Open(std::move(finish));
    };
    command.shows = [&query](RequestEnd end) { return end == RequestEnd::Done && query.Active(); };
    command.show = [&query, found](RequestEnd) { found(query.RecordCount()); };
    return command;
}
