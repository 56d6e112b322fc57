#include "bench/BenchTables.h"

#include "db/DbError.h"
#include "db/Statement.h"
#include "db/TADOConnection.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {

// Kept in the table's comment: a table filled by an older layout is filled again.
const QString layoutMark = u"quorlin bench layout 1"_s;

QVariant scalar(TADOConnection& connection, const QString& sql,
                std::vector<Parameter> parameters = {}) {
    Statement statement(connection);
    statement.execute(sql, std::move(parameters));
    auto [fields, rows] = statement.readAll();
    if (rows.rowCount() == 0 || rows.columnCount() == 0)
        return QVariant();
    return rows.value(0, 0);
}

void run(TADOConnection& connection, const QString& sql) {
    Statement(connection).execute(sql);
}

bool isComplete(TADOConnection& connection, const QString& name, int rows) {
    const QVariant comment = scalar(connection,
                                    u"SELECT table_comment FROM information_schema.tables "
                                    "WHERE table_schema = DATABASE() AND table_name = ?"_s,
                                    {{name, nullptr}});
    if (comment.toString() != layoutMark)
        return false;
    return scalar(connection, u"SELECT COUNT(*) FROM `"_s + name + u"`"_s).toLongLong() == rows;
}

} // namespace

namespace BenchTables {

QString nameFor(int rows) {
    return u"quorlin_bench_%1"_s.arg(rows);
}

QString serverVersion(TADOConnection& connection) {
    return scalar(connection, u"SELECT VERSION()"_s).toString();
}

double ensure(TADOConnection& connection, int rows, bool refill) {
    const QString name = nameFor(rows);
    if (!refill && isComplete(connection, name, rows))
        return 0;
    QElapsedTimer timer;
    timer.start();
    run(connection, u"DROP TABLE IF EXISTS `"_s + name + u"`"_s);
    run(connection, u"CREATE TABLE `"_s + name +
                        u"` ("
                        "id INT NOT NULL PRIMARY KEY, "
                        "qty INT NOT NULL, "
                        "serial BIGINT NULL, "
                        "price DECIMAL(12,2) NOT NULL, "
                        "rate DECIMAL(18,6) NULL, "
                        "code VARCHAR(16) NOT NULL, "
                        "name VARCHAR(60) NOT NULL, "
                        "note VARCHAR(255) NULL, "
                        "created DATETIME NOT NULL, "
                        "score DOUBLE NULL"
                        ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='"_s +
                        layoutMark + u"'"_s);
    // The sequence's values are unsigned; signed arithmetic needs them cast. Row lengths vary
    // from about 60 to 270 bytes, NULLs are spread over five columns, and names mix Latin,
    // Greek, Chinese, Japanese and a character outside the BMP.
    run(connection,
        u"INSERT INTO `"_s + name +
            u"` SELECT n, "
            "(n * 7919) % 100000 - 50000, "
            "IF(n % 19 = 0, NULL, n * 1000003 + 9000000000), "
            "((n * 37) % 10000000) / 100, "
            "IF(n % 11 = 0, NULL, ((n * 7) % 100000000) / 1000000), "
            "CONCAT('C', LPAD(n % 100000, 6, '0')), "
            "CONCAT(ELT(1 + n % 7, '张伟', 'Müller', 'Łukasz', '山田太郎', 'Smith', 'Ελένη', "
            "'Zoë 😀'), ' ', n), "
            "IF(n % 13 = 0, NULL, LEFT(REPEAT('Lorem ipsum dolor sit amet, 数据库浏览 ', 8), "
            "n % 97)), "
            "TIMESTAMPADD(SECOND, n * 61, '2020-01-01 00:00:00'), "
            "IF(n % 17 = 0, NULL, n * 1.0e0 / 7) "
            "FROM (SELECT CAST(seq AS SIGNED) AS n FROM seq_1_to_%1) AS s"_s.arg(rows));
    if (!isComplete(connection, name, rows))
        throw DbError(u"table %1 did not fill to %2 rows"_s.arg(name).arg(rows));
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace BenchTables
