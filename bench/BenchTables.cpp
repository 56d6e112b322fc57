/*
 * Chooses, names and fills the server tables that the benchmark reads, with SQL built from the
 * entries of one static list of shapes. ensure() is the centre: it asks isComplete() whether a
 * table of that name already carries the layout mark and the right row count, and otherwise drops,
 * creates and fills it and checks again. The mark is set at CREATE, before there are rows, so a
 * fill that broke off is caught by the count. The caller passes in the open connection, and the
 * SQL goes through scalar() and run().
 */
#include "bench/BenchTables.h"

#include "db/DbError.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"

#include <QElapsedTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Kept in the table's comment: a table filled by an older layout is filled again.
const QString layoutMark = u"quorlin bench layout 1"_s;

// Runs one query and answers its first cell. An empty result gives an invalid QVariant, which lets
// isComplete() treat a table that does not exist like one with the wrong mark: neither turns into
// the text of layoutMark.
QVariant scalar(LaneConnection& connection, const QString& sql,
                std::vector<Parameter> parameters = {}) {
    Statement statement(connection);
    statement.execute(sql, std::move(parameters));
    auto [fields, rows] = statement.readAll();
    if (rows.rowCount() == 0 || rows.columnCount() == 0)
        return QVariant();
    return rows.value(0, 0);
}

void run(LaneConnection& connection, const QString& sql) {
    Statement(connection).execute(sql);
}

bool isComplete(LaneConnection& connection, const QString& name, int rows) {
    const QVariant comment = scalar(connection,
                                    u"SELECT table_comment FROM information_schema.tables "
                                    "WHERE table_schema = DATABASE() AND table_name = ?"_s,
                                    {{name, nullptr}});
    if (comment.toString() != layoutMark)
        return false;
    // An identifier cannot be a bound parameter, so the name goes into the text in backticks. The
    // count runs only once the mark has matched, when the table is known to exist.
    return scalar(connection, u"SELECT COUNT(*) FROM `"_s + name + u"`"_s).toLongLong() == rows;
}

} // namespace

namespace BenchTables {

// Relies on the mixed shape staying first in shapes(). Another order would change which table gets
// the short name and which one the overloads without a shape use.
const Shape& mixed() {
    return shapes().front();
}

const std::vector<Shape>& shapes() {
    // %1 takes the key clause: PRIMARY KEY for mixed and myisam, nothing for keyless. The three
    // tables so hold the same rows and differ in key or engine.
    static const QString mixedColumns = u"id INT NOT NULL%1, "
                                        "qty INT NOT NULL, "
                                        "serial BIGINT NULL, "
                                        "price DECIMAL(12,2) NOT NULL, "
                                        "rate DECIMAL(18,6) NULL, "
                                        "code VARCHAR(16) NOT NULL, "
                                        "name VARCHAR(60) NOT NULL, "
                                        "note VARCHAR(255) NULL, "
                                        "created DATETIME NOT NULL, "
                                        "score DOUBLE NULL"_s;
    // The sequence's values are unsigned; signed arithmetic needs them cast. Row lengths vary
    // from about 60 to 270 bytes, NULLs are spread over five columns, and names mix Latin,
    // Greek, Chinese, Japanese and a character outside the BMP.
    static const QString mixedValues =
        u"n, "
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
        "IF(n % 17 = 0, NULL, n * 1.0e0 / 7)"_s;
    // For n = 1 the mixed values give qty 7919 - 50000 = -42081, price 0.37 and code C000001. At n
    // = 97 the note is an empty string and not NULL, since 97 % 97 is 0 while 97 % 13 is 6. A
    // change to columns or values needs a new layoutMark, or tables already on the server still
    // count as complete.
    static const std::vector<Shape> all{
        {u"mixed"_s, u"ten mixed columns, InnoDB, primary key"_s,
         mixedColumns.arg(u" PRIMARY KEY"_s), u"InnoDB"_s, mixedValues},
        // Every fourth created is NULL; the key is filled by the server's own counter.
        {u"datetime"_s, u"nullable DATETIME, AUTO_INCREMENT key"_s,
         u"id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), city VARCHAR(30), "
         "amount DECIMAL(10,2), created DATETIME NULL, note VARCHAR(100), qty INT, "
         "flag TINYINT, code CHAR(8), score DOUBLE"_s,
         u"InnoDB"_s,
         u"NULL, CONCAT(ELT(1 + n % 5, '王芳', 'Anna', 'José', '佐藤', 'Olga'), ' ', n), "
         "ELT(1 + n % 6, '北京', '上海', 'Berlin', 'São Paulo', 'Kraków', '大阪'), "
         "((n * 37) % 1000000) / 100, "
         "IF(n % 4 = 0, NULL, TIMESTAMPADD(SECOND, n * 37, '2019-06-01 00:00:00')), "
         "IF(n % 5 = 0, NULL, LEFT(REPEAT('note 备注 text ', 8), n % 100)), "
         "(n * 31) % 10000, n % 2, LPAD(n % 100000000, 8, '0'), n / 3.0e0"_s},
        // A few long text columns: about 330 bytes a row.
        {u"wide"_s, u"long VARCHAR and TEXT columns"_s,
         u"id INT NOT NULL PRIMARY KEY, title VARCHAR(200) NOT NULL, body VARCHAR(2000) NULL, "
         "remarks TEXT NULL"_s,
         u"InnoDB"_s,
         u"n, CONCAT('标题 ', n, ' ', LEFT(REPEAT('The quick brown fox ', 10), 20 + n % 80)), "
         "IF(n % 7 = 0, NULL, LEFT(REPEAT('正文 body text of the row, ', 40), n % 400)), "
         "IF(n % 3 = 0, NULL, LEFT(REPEAT('remarks 备注 ', 30), n % 200))"_s},
        {u"narrow"_s, u"five integer columns"_s,
         u"id INT NOT NULL PRIMARY KEY, a INT NOT NULL, b INT NULL, c SMALLINT NOT NULL, "
         "d BIGINT NOT NULL"_s,
         u"InnoDB"_s,
         u"n, (n * 7919) % 1000000 - 500000, IF(n % 9 = 0, NULL, n * 3), n % 30000, "
         "n * 1000003"_s},
        {u"keyless"_s, u"ten mixed columns, InnoDB, no key"_s, mixedColumns.arg(QString()),
         u"InnoDB"_s, mixedValues},
        {u"myisam"_s, u"ten mixed columns, MyISAM, primary key"_s,
         mixedColumns.arg(u" PRIMARY KEY"_s), u"MyISAM"_s, mixedValues},
    };
    return all;
}

// The answer follows the order of the keys, so a key given twice is chosen twice. Keys are
// compared case-sensitively.
std::vector<Shape> select(const QStringList& keys) {
    if (keys.isEmpty())
        return shapes();
    std::vector<Shape> chosen;
    for (const QString& key : keys) {
        const auto found = std::find_if(shapes().begin(), shapes().end(),
                                        [&](const Shape& s) { return s.key == key; });
        if (found == shapes().end())
            throw DbError(u"no table shape is called "_s + key);
        chosen.push_back(*found);
    }
    return chosen;
}

// For 1000000 rows mixed gives quorlin_bench_1000000 and wide gives quorlin_bench_wide_1000000.
// With the row count in the name, tables of different sizes stand side by side.
QString nameFor(const Shape& shape, int rows) {
    // The first shape keeps the name it always had.
    if (shape.key == mixed().key)
        return u"quorlin_bench_%1"_s.arg(rows);
    return u"quorlin_bench_%1_%2"_s.arg(shape.key).arg(rows);
}

QString nameFor(int rows) {
    return nameFor(mixed(), rows);
}

QString serverVersion(LaneConnection& connection) {
    return scalar(connection, u"SELECT VERSION()"_s).toString();
}

double ensure(LaneConnection& connection, int rows, bool refill) {
    return ensure(connection, mixed(), rows, refill);
}

double ensure(LaneConnection& connection, const Shape& shape, int rows, bool refill) {
    const QString name = nameFor(shape, rows);
    if (!refill && isComplete(connection, name, rows))
        return 0;
    // The clock starts after the first check, so the answer covers dropping, creating, filling and
    // the closing check.
    QElapsedTimer timer;
    timer.start();
    run(connection, u"DROP TABLE IF EXISTS `"_s + name + u"`"_s);
    run(connection, u"CREATE TABLE `"_s + name + u"` ("_s + shape.columns + u") ENGINE="_s +
                        shape.engine + u" DEFAULT CHARSET=utf8mb4 COMMENT='"_s + layoutMark +
                        u"'"_s);
    // seq_1_to_N yields the numbers 1 to N, one row for each. arg() applies to the last literal
    // alone, so the % operators in shape.values do not pass through it.
    run(connection,
        u"INSERT INTO `"_s + name + u"` SELECT "_s + shape.values +
            u" FROM (SELECT CAST(seq AS SIGNED) AS n FROM seq_1_to_%1) AS s"_s.arg(rows));
    if (!isComplete(connection, name, rows))
        throw DbError(u"table %1 did not fill to %2 rows"_s.arg(name).arg(rows));
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace BenchTables
