/*
 * Drives the main form the way a user would, asks it for a table's structure, and checks what the
 * structure window shows against literal expectations and against the database's own catalog. The
 * usual path is to create a table over a separate admin connection, connect Form1 to the same
 * source, pick the name with askStructure, and read the window's widgets back as rows of strings.
 * Form1 and the window found beneath it are shared by the tests, and some tests keep one window
 * pointer across several requests. The order matters: a table must exist before Form1 connects,
 * because askStructure looks for it in the list.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "browse/TableStructureWindow.h"
#include "db/ConnectionWorker.h"
#include "db/LaneConnection.h"
#include "db/Statement.h"
#include "db/TableStructure.h"
#include "db/ValueReader.h"
#include "dbui/WaitIndicator.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace UiDriver;

using Rows = QList<QStringList>;

namespace {

// The data source name given both to the admin connection and to Form1. The two must reach the
// same database, or the tables made by one would not be listed by the other.
const QString sqliteDsnName = u"structure"_s;

// Searches the form's children afresh on each call and gives null while no such window exists, so
// a caller has to check the result, or askStructure's, before using it.
TableStructureWindow* structureWindow() {
    return Form1->findChild<TableStructureWindow*>();
}

// Chooses "表结构" for `name` in the table list and waits for the answer.
bool askStructure(const QString& name, bool wait = true) {
    // The name must already be in the list, so the form has to be connected after the table was
    // created. A name that is not listed gives false without anything being triggered.
    const auto found = Form1->ListBox1->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // The action takes no name: it works on the list's current item, so the selection has to come
    // before the trigger.
    Form1->ListBox1->setCurrentItem(found.first());
    Form1->Structure1->trigger();
    // Passing false returns while the worker is still reading, which is what the test of a silent
    // server needs in order to look at the window in mid-request.
    if (wait)
        waitUntilIdle();
    // True says that a window exists, not that the structure was read. A window from an earlier
    // request also counts, and asking for a dropped table still gives true, so callers go on to
    // check the contents.
    return structureWindow() != nullptr;
}

// Turns the shown cells into plain strings so that whole tables compare in one step. An item is
// expected in each cell, the blank ones included, because QTableWidget::item gives null where none
// was set.
Rows rowsOf(const QTableWidget* table) {
    Rows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << table->item(row, column)->text();
        rows << cells;
    }
    return rows;
}

// The rows of `sql` on `connection`, each value as text, NULL as "<NULL>".
Rows query(LaneConnection& connection, const QString& sql, const QStringList& values = {}) {
    // The values are bound by position: the first one goes to the first question mark in `sql`,
    // and so on.
    std::vector<Parameter> parameters;
    for (const QString& value : values)
        parameters.push_back({value});
    Statement statement(connection);
    statement.execute(sql, parameters);
    const auto [fields, store] = statement.readAll();
    Rows rows;
    for (int r = 0; r < store.rowCount(); ++r) {
        QStringList cells;
        // The marker keeps NULL apart from an empty string, which would look the same as text.
        // Callers test for it, as serversIndexes does with a missing prefix length.
        for (int c = 0; c < store.columnCount(); ++c)
            cells << (store.isNull(r, c) ? u"<NULL>"_s : store.value(r, c).toString());
        rows << cells;
    }
    return rows;
}

// Undoes the marker that query puts in for NULL, since the window leaves a missing default blank.
// The plain text NULL, which MariaDB reports as the default of a nullable column without one, is
// not the marker and passes through; that is why "note" is expected with NULL and "id" with
// nothing.
QString orEmpty(const QString& value) {
    return value == u"<NULL>"_s ? QString() : value;
}

// A table with a key, a unique column, an index over two columns, defaults and NULLs.
std::vector<TestSupport::SetupStatement>
structureSetup(const LaneConnection& admin, const QString& backend, const QString& name) {
    // The column names hold a space, Chinese characters and a backtick, so the setup works only if
    // the dialect quotes them properly. The backtick is the hard case for MariaDB, which uses that
    // same character as its quote.
    const SqlDialect dialect = admin.dialect();
    const QString table = dialect.quoteIdentifier(name);
    const QString oddColumn = dialect.quoteIdentifier(u"odd col"_s);
    const QString chinese = dialect.quoteIdentifier(u"列 名"_s);
    const QString tick = dialect.quoteIdentifier(u"a`b"_s);
    // MariaDB declares the two-column index inside CREATE TABLE and indexes the first 8 characters
    // of "note". SQLite has no such clause, so it gets a separate CREATE INDEX, with a descending
    // "note" instead of a prefix. Changing either one means changing expectedIndexes too.
    if (backend == u"mariadb"_s)
        return {
            u"CREATE TABLE %1 (id INT NOT NULL, code VARCHAR(12) NOT NULL, "
            u"%2 DECIMAL(10,2) DEFAULT 1.50, %3 VARCHAR(20) DEFAULT '默认', note TEXT NULL, "
            u"created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, %4 INT, "
            u"PRIMARY KEY (id), UNIQUE KEY `uq code` (code), "
            u"KEY `by note` (%3, note(8))) ENGINE=InnoDB"_s.arg(table, oddColumn, chinese, tick)};
    // Index names are the database's, not the table's: one left by another case goes first.
    return {u"DROP INDEX IF EXISTS \"by note\""_s,
            u"CREATE TABLE %1 (id INTEGER NOT NULL PRIMARY KEY, code VARCHAR(12) NOT NULL "
            u"UNIQUE, %2 DECIMAL(10, 2) DEFAULT 1.50, %3 VARCHAR(20) DEFAULT '默认', "
            u"note TEXT NULL, created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP, %4 INT)"_s.arg(
                table, oddColumn, chinese, tick),
            u"CREATE INDEX \"by note\" ON %1 (%2, note DESC)"_s.arg(table, chinese)};
}

// What the window shows of that table: name, type, length, nullable, default, key.
Rows expectedColumns(const QString& backend) {
    // The length does not come from the type's parentheses here: int(11) has length 10, its
    // precision, and text has 65535. In the last column the two-column index marks "列 名", its
    // first column, while "note", its second, stays blank, as in MariaDB's COLUMN_KEY.
    if (backend == u"mariadb"_s)
        return {
            {u"id"_s, u"int(11)"_s, u"10"_s, u"否"_s, QString(), u"主键"_s},
            {u"code"_s, u"varchar(12)"_s, u"12"_s, u"否"_s, QString(), u"唯一"_s},
            {u"odd col"_s, u"decimal(10,2)"_s, u"10,2"_s, u"是"_s, u"1.50"_s, QString()},
            {u"列 名"_s, u"varchar(20)"_s, u"20"_s, u"是"_s, u"'默认'"_s, u"索引"_s},
            {u"note"_s, u"text"_s, u"65535"_s, u"是"_s, u"NULL"_s, QString()},
            {u"created"_s, u"datetime"_s, QString(), u"否"_s, u"current_timestamp()"_s, QString()},
            {u"a`b"_s, u"int(11)"_s, u"10"_s, u"是"_s, u"NULL"_s, QString()}};
    // SQLite keeps a type as it was declared, so the capitals and the space in DECIMAL(10, 2)
    // stay, while the length loses the space and becomes 10,2. A type declared without parentheses
    // has no length. A column without a default shows a blank, not NULL as with MariaDB.
    return {{u"id"_s, u"INTEGER"_s, QString(), u"否"_s, QString(), u"主键"_s},
            {u"code"_s, u"VARCHAR(12)"_s, u"12"_s, u"否"_s, QString(), u"唯一"_s},
            {u"odd col"_s, u"DECIMAL(10, 2)"_s, u"10,2"_s, u"是"_s, u"1.50"_s, QString()},
            {u"列 名"_s, u"VARCHAR(20)"_s, u"20"_s, u"是"_s, u"'默认'"_s, u"索引"_s},
            {u"note"_s, u"TEXT"_s, QString(), u"是"_s, QString(), QString()},
            {u"created"_s, u"DATETIME"_s, QString(), u"否"_s, u"CURRENT_TIMESTAMP"_s, QString()},
            {u"a`b"_s, u"INT"_s, QString(), u"是"_s, QString(), QString()}};
}

// The order of rows counts, because the test compares this list with the window before any
// sorting. MariaDB has the primary key first and the others by name.
Rows expectedIndexes(const QString& backend, const QString& table) {
    if (backend == u"mariadb"_s)
        return {{u"PRIMARY"_s, u"是"_s, u"id"_s},
                {u"by note"_s, u"否"_s, u"列 名, note(8)"_s},
                {u"uq code"_s, u"是"_s, u"code"_s}};
    // There is no row for "id": an INTEGER PRIMARY KEY in SQLite is the row id itself and gets no
    // index. The automatic index belongs to the UNIQUE on "code", and SQLite builds its name from
    // the table's, hence the parameter.
    return {{u"by note"_s, u"否"_s, u"列 名, note DESC"_s},
            {u"sqlite_autoindex_"_s + table + u"_1"_s, u"是"_s, u"code"_s}};
}

// The server's own catalog, in the window's columns: name, type, nullable, default, and
// whether the column is in the primary key.
Rows serversColumns(LaneConnection& admin, const QString& backend, const QString& table) {
    Rows rows;
    if (backend == u"mariadb"_s) {
        // DATABASE() limits the answer to the current schema, so a table of the same name in
        // another schema adds no rows. ORDINAL_POSITION gives the declared order, which is the
        // order the window is expected to use.
        for (const QStringList& r :
             query(admin,
                   u"SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_KEY "
                   u"FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                   u"TABLE_NAME = ? ORDER BY ORDINAL_POSITION"_s,
                   {table}))
            rows << QStringList{r[0], r[1], r[2] == u"YES"_s ? u"是"_s : u"否"_s, orEmpty(r[3]),
                                r[4]};
        return rows;
    }
    for (const QStringList& r :
         query(admin, u"PRAGMA table_info("_s + admin.dialect().quoteIdentifier(table) + u")"_s))
        rows << QStringList{r[1], r[2], r[3] == u"0"_s ? u"是"_s : u"否"_s, orEmpty(r[4]),
                            r[5] != u"0"_s ? u"PRI"_s : QString()};
    return rows;
}

// The key as the window shows it, in the server's words: MariaDB's COLUMN_KEY, and for SQLite,
// whose catalog marks only the primary key, that alone.
Rows inServersKeyWords(Rows shown, const QString& backend) {
    // Works on its own copy, as `shown` is passed by value. The primary key is tested before the
    // back end, so SQLite keeps PRI and loses the other marks. For MariaDB the row code,
    // varchar(12), 12, 否, blank, 唯一 becomes code, varchar(12), 否, blank, UNI.
    for (QStringList& row : shown) {
        QString& key = row[5];
        key = key == u"主键"_s         ? u"PRI"_s
              : backend == u"sqlite"_s ? QString()
              : key == u"唯一"_s       ? u"UNI"_s
              : key == u"索引"_s       ? u"MUL"_s
                                       : QString();
        // The length goes last, after the key has been rewritten: removing cell 2 moves the key
        // from place 5 to 4 and would leave the reference above pointing wrongly.
        row.removeAt(2);
    }
    return shown;
}

// The server's indexes: name, unique, columns in order.
Rows serversIndexes(LaneConnection& admin, const QString& backend, const QString& table) {
    Rows rows;
    if (backend == u"mariadb"_s) {
        // The catalog has one row for each column of an index, and the loop folds them into one
        // row per index by looking at the last row alone. That works because the ORDER BY keeps an
        // index's rows together and in column order. The comparison with 'PRIMARY' yields 0 for
        // the primary key, which puts it first.
        for (const QStringList& r :
             query(admin,
                   u"SELECT INDEX_NAME, NON_UNIQUE, COLUMN_NAME, SUB_PART FROM "
                   u"information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                   u"TABLE_NAME = ? ORDER BY INDEX_NAME <> 'PRIMARY', INDEX_NAME, SEQ_IN_INDEX"_s,
                   {table})) {
            // SUB_PART is NULL when the whole column is indexed. For "by note" the two rows are "列
            // 名" with NULL and "note" with 8, which join to "列 名, note(8)".
            const QString column = r[3] == u"<NULL>"_s ? r[2] : u"%1(%2)"_s.arg(r[2], r[3]);
            if (!rows.isEmpty() && rows.last()[0] == r[0])
                rows.last()[2] += u", "_s + column;
            else
                rows << QStringList{r[0], r[1] == u"0"_s ? u"是"_s : u"否"_s, column};
        }
        return rows;
    }
    const QString quoted = admin.dialect().quoteIdentifier(table);
    for (const QStringList& index : query(admin, u"PRAGMA index_list("_s + quoted + u")"_s)) {
        QStringList columns;
        for (const QStringList& part :
             query(admin,
                   u"PRAGMA index_xinfo("_s + admin.dialect().quoteIdentifier(index[1]) + u")"_s)) {
            // index_xinfo also lists the row id that SQLite appends to an index, with 0 in its
            // last column, so a test for 1 leaves just the declared columns. The fourth column is
            // 1 for descending, which turns "note" into "note DESC".
            if (part[5] == u"1"_s)
                columns << part[2] + (part[3] == u"1"_s ? u" DESC"_s : QString());
        }
        rows << QStringList{index[1], index[2] == u"1"_s ? u"是"_s : u"否"_s,
                            columns.join(u", "_s)};
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString serversDefinition(LaneConnection& admin, const QString& backend, const QString& table) {
    // MariaDB answers with a single row holding the table's name and then its statement, hence the
    // first row's second value.
    if (backend == u"mariadb"_s)
        return query(admin, u"SHOW CREATE TABLE "_s + admin.dialect().quoteIdentifier(table))[0][1];
    // SQLite stores one statement for each object. Automatic indexes have a NULL there and are
    // left out. Sorting on type <> 'table' puts CREATE TABLE first and its indexes after it by
    // name. The stored text has no semicolon, so one is added, and a blank line separates the
    // statements.
    QStringList statements;
    for (const QStringList& r :
         query(admin,
               u"SELECT sql FROM sqlite_master WHERE tbl_name = ? AND sql IS NOT NULL "
               u"ORDER BY type <> 'table', name"_s,
               {table}))
        statements << r[0] + u';';
    return statements.join(u"\n\n"_s);
}

// What the Access driver's SQLColumns says of `table`: name, type name, NULLABLE.
Rows driversColumns(LaneConnection& access, const QString& table) {
    // ODBC takes the name as a search pattern, in which % and _ are wildcards; the Access tables
    // used here contain neither. The length is counted in UTF-8 bytes, so "Umsätze" is passed as
    // 8, not 7.
    StmtHandle stmt(access.handle());
    QByteArray name = table.toUtf8();
    odbcCheck(SQLColumns(stmt.get(), nullptr, 0, nullptr, 0,
                         reinterpret_cast<SQLCHAR*>(name.data()),
                         static_cast<SQLSMALLINT>(name.size()), nullptr, 0),
              SQL_HANDLE_STMT, stmt.get());
    Rows rows;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
        // The numbers are fixed by ODBC for SQLColumns: 4 is the column's name, 6 its type name
        // and 11 NULLABLE, where 0 stands for "no NULLs".
        ValueReader values(stmt.get());
        const QString column = values.readName(4, true);
        const QString type = values.readName(6, true);
        rows << QStringList{column, type, values.readName(11, true)};
    }
    return rows;
}

} // namespace

// Qt Test runs private slots in the order they are declared and feeds a test from the slot of the
// same name ending in _data. The screenshots come last and allow for a wait indicator left by an
// earlier test. An ordinary helper must stay out of this section, or it would run as a test.
class TestStructure : public QObject {
    Q_OBJECT
private slots:
    void structureIsTheSourcesOwn_data();
    void structureIsTheSourcesOwn();
    void viewsShowTheirColumnsAndDefinition_data();
    void viewsShowTheirColumnsAndDefinition();
    void catalogFunctionsAgreeWithTheSourcesCatalog_data();
    void catalogFunctionsAgreeWithTheSourcesCatalog();
    void accessStructureIsWhatTheFileTells_data();
    void accessStructureIsWhatTheFileTells();
    void namesDifferingInCaseAreApart();
    void droppedTableIsSaidInChinese_data();
    void droppedTableIsSaidInChinese();
    void windowAnswersWhileTheWorkerWaits();
    void listMenuOffersTheStructure();
    void screenshot();
};

void TestStructure::structureIsTheSourcesOwn_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("table");
    // Makes four rows, two tables on each back end. The second name mixes a space, Chinese
    // characters and the characters ], \" and `, so it breaks any place that puts a name into SQL
    // without quoting it.
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        for (const QString& table : {u"structure_items"_s, u"订单 a]b \"q\" `t`"_s})
            QTest::addRow("%s %s", qPrintable(backend), qPrintable(table)) << backend << table;
    }
}

void TestStructure::structureIsTheSourcesOwn() {
    QFETCH(QString, backend);
    QFETCH(QString, table);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QUORLIN_MISSING(u"no MariaDB test server (run the tests through the test command)"_s);
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, table, structureSetup(admin, backend, table));

    connectBackend(backend, sqliteDsnName);
    QVERIFY2(askStructure(table), qPrintable(listedTables().join(u", "_s)));
    TableStructureWindow* window = structureWindow();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"表结构 - "_s + table);

    const Rows shown = rowsOf(window->columnsTable());
    // The literals pin down the exact wording and the lengths. The comparison with the live
    // catalog that follows guards against literals that merely repeat a mistake of the program.
    QCOMPARE(shown, expectedColumns(backend));
    // Everything but the length is the server's own catalog, read apart from the program.
    QCOMPARE(inServersKeyWords(shown, backend), serversColumns(admin, backend, table));
    Rows indexes = rowsOf(window->indexesTable());
    QCOMPARE(indexes, expectedIndexes(backend, table));
    // The order has been checked against the literals by now. For SQLite the window's rows are
    // sorted here because serversIndexes returns its rows sorted; MariaDB's catalog query already
    // has the expected order.
    if (backend == u"sqlite"_s)
        std::sort(indexes.begin(), indexes.end());
    QCOMPARE(indexes, serversIndexes(admin, backend, table));
    const QString definition = window->definitionText()->toPlainText();
    QCOMPARE(definition, serversDefinition(admin, backend, table));
    QVERIFY(definition.contains(u"CREATE TABLE"_s, Qt::CaseInsensitive));
    QVERIFY(window->notesLabel()->isHidden());
    // The name fills %1 first and the count then fills %2, the lowest place left. The count is 3
    // for MariaDB, with its primary key, and 2 for SQLite.
    QCOMPARE(window->stateLabel()->text(),
             u"“%1”：7 列，%2 个索引"_s.arg(table).arg(expectedIndexes(backend, table).size()));
    QUORLIN_EXEC(admin, u"DROP TABLE "_s + admin.dialect().quoteIdentifier(table));
}

// Both back ends, for the tests that need no window of their own.
void backendRows() {
    // Adds to the data table of the test being prepared, so it has to be called from a _data slot.
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

void TestStructure::viewsShowTheirColumnsAndDefinition_data() {
    backendRows();
}

void TestStructure::viewsShowTheirColumnsAndDefinition() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QUORLIN_MISSING(u"no MariaDB test server (run the tests through the test command)"_s);
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    admin.Open();
    // A view left by an interrupted run would make CREATE VIEW fail, and it reads from the base
    // table, so it goes before that table is made again.
    QUORLIN_EXEC(admin, u"DROP VIEW IF EXISTS structure_view"_s);
    QUORLIN_MAKE_TABLE(admin, u"structure_base"_s,
                       {u"CREATE TABLE structure_base (id INT PRIMARY KEY, code VARCHAR(8))"_s});
    // The view names its columns in the reverse of the table's order. Showing code before id
    // proves that the window read the view and not the table beneath it.
    QUORLIN_EXEC(admin, u"CREATE VIEW structure_view AS SELECT code, id FROM structure_base"_s);
    connectBackend(backend, sqliteDsnName);
    QVERIFY(askStructure(u"structure_view"_s));
    TableStructureWindow* window = structureWindow();
    QStringList names;
    for (const QStringList& row : rowsOf(window->columnsTable()))
        names << row[0];
    QCOMPARE(names, (QStringList{u"code"_s, u"id"_s}));
    QCOMPARE(window->indexesTable()->rowCount(), 0);
    const QString definition =
        backend == u"mariadb"_s
            ? query(admin, u"SHOW CREATE VIEW structure_view"_s)[0][1]
            : query(admin, u"SELECT sql FROM sqlite_master WHERE name = 'structure_view'"_s)[0][0] +
                  u';';
    QCOMPARE(window->definitionText()->toPlainText(), definition);
    QUORLIN_EXEC(admin, u"DROP VIEW structure_view"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE structure_base"_s);
}

void TestStructure::catalogFunctionsAgreeWithTheSourcesCatalog_data() {
    backendRows();
}

// The driver's catalog functions, where a driver has nothing better, tell the same columns,
// keys and indexes as the server's own catalog, less what they cannot say.
void TestStructure::catalogFunctionsAgreeWithTheSourcesCatalog() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QUORLIN_MISSING(u"no MariaDB test server (run the tests through the test command)"_s);
    const QString table = u"订单 generic"_s;
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, table, structureSetup(admin, backend, table));
    // The same table is read twice, first by the source's own catalog, which is the default, and
    // then by the driver's catalog functions. Both results are reduced to what the two ways have
    // in common before they are compared.
    const TableStructure own = readTableStructure(admin, table);
    const TableStructure generic =
        readTableStructure(admin, table, StructureCatalog::CatalogFunctions);
    const auto columnsOf = [](const TableStructure& structure) {
        Rows rows;
        // Nullability is optional: an unknown value becomes "?", so it cannot pass for 0 or 1 in
        // the comparison. Type, length and default are left out.
        for (const StructureColumn& c : structure.columns)
            rows << QStringList{c.name, c.nullable ? QString::number(*c.nullable) : u"?"_s, c.key};
        return rows;
    };
    QCOMPARE(columnsOf(generic), columnsOf(own));
    const auto indexesOf = [](const TableStructure& structure) {
        Rows rows;
        // Each row is the name, the unique flag and then the column names in index order. Prefix
        // lengths and descending marks are left out, so "note(8)" and "note DESC" both count as
        // "note" here. The rows are sorted because the two sources may list indexes in different
        // orders.
        for (const StructureIndex& index : structure.indexes) {
            QStringList row{index.name, QString::number(index.unique)};
            for (const IndexColumn& column : index.columns)
                row << column.name;
            rows << row;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto text = [](const Rows& rows) {
        QStringList lines;
        for (const QStringList& row : rows)
            lines << row.join(u'|');
        return lines.join(u"; "_s);
    };
    Rows ownIndexes = indexesOf(own);
    // The SQLite driver lists an INTEGER PRIMARY KEY, which is the row id and no index, as
    // one; its pragmas do not.
    if (backend == u"sqlite"_s) {
        ownIndexes << QStringList{u"sqlite_autoindex_0"_s, u"1"_s, u"id"_s};
        // The added row has to land where indexesOf would have sorted it, since the lists are
        // compared place by place.
        std::sort(ownIndexes.begin(), ownIndexes.end());
    }
    QVERIFY2(indexesOf(generic) == ownIndexes,
             qPrintable(text(indexesOf(generic)) + u" / "_s + text(ownIndexes)));
    QVERIFY(generic.definition.isEmpty());
    // The missing definition is the one thing reported as unavailable. Comparing the whole list
    // also fails the test if another note appears.
    QCOMPARE(generic.unavailable, QStringList{u"驱动程序不提供表的定义语句。"_s});
    QUORLIN_EXEC(admin, u"DROP TABLE "_s + admin.dialect().quoteIdentifier(table));
}

void TestStructure::accessStructureIsWhatTheFileTells_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("firstColumn");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("relationship");
    // The second value is the window's first row joined with bars: name, type, length, nullable,
    // default and key. "OrderID|LONGINT||未知||" therefore means no length, unknown nullability, and
    // neither default nor key. An empty last value means that no relationship is checked.
    QTest::newRow("Orders") << u"Orders"_s << u"OrderID|LONGINT||未知||"_s
                            << u"1995-09-13 10:51:38"_s
                            << u"CustomersOrders：Orders.CustomerID → Customers.CustomerID"_s;
    QTest::newRow("Umsätze") << u"Umsätze"_s << u"OrderID|LONGINT||未知||"_s
                             << u"2021-01-12 15:27:39"_s << QString();
    QTest::newRow("Order Details")
        << u"Order Details"_s << u"OrderID|LONGINT||未知||"_s << u"1995-09-13 10:51:34"_s
        << u"OrdersOrder Details：Order Details.OrderID → Orders.OrderID"_s;
}

void TestStructure::accessStructureIsWhatTheFileTells() {
    QFETCH(QString, table);
    QFETCH(QString, firstColumn);
    QFETCH(QString, created);
    QFETCH(QString, relationship);
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    connectAccess(path);
    QVERIFY(askStructure(table));
    TableStructureWindow* window = structureWindow();
    const Rows shown = rowsOf(window->columnsTable());
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.first().join(u'|'), firstColumn);

    // The names and types are the driver's; it says "no NULLs" of every column, while some hold
    // NULLs, so the window does not pass that on.
    LaneConnection access;
    // Borrows the form's connection string, so this has to come after connectAccess. The driver is
    // then asked on a connection of its own.
    access.setConnectionString(Form1->ADOConnection1.ConnectionString());
    const Rows driver = driversColumns(access, table);
    QCOMPARE(shown.size(), driver.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QCOMPARE(shown[i][0], driver[i][0]);
        QCOMPARE(shown[i][1], driver[i][1]);
        QCOMPARE(driver[i][2], u"0"_s);
        QCOMPARE(shown[i][3], u"未知"_s);
    }
    // Shows that the driver's "no NULLs" cannot be relied on: at least one order has no
    // ShipRegion, although the loop above found 0 for each column.
    if (table == u"Orders"_s) {
        const Rows nulls = query(access, u"SELECT ShipRegion FROM Orders"_s);
        QVERIFY(std::any_of(nulls.begin(), nulls.end(),
                            [](const QStringList& r) { return r[0] == u"<NULL>"_s; }));
        // Text columns carry their sizes, from the driver's description of a result.
        QCOMPARE(shown[1].mid(0, 3), (QStringList{u"CustomerID"_s, u"TEXT"_s, u"5"_s}));
    }

    // No rows here means "not known", unlike the view's empty list; the state text has to say so,
    // and the note has to give the reason.
    QCOMPARE(window->indexesTable()->rowCount(), 0);
    QCOMPARE(window->stateLabel()->text(), u"“%1”：%2 列，索引不详"_s.arg(table).arg(shown.size()));
    QVERIFY(window->notesLabel()->isVisibleTo(window));
    QVERIFY2(window->notesLabel()->text().contains(u"不提供主键和索引"_s),
             qPrintable(window->notesLabel()->text()));
    const QString definition = window->definitionText()->toPlainText();
    QVERIFY2(definition.startsWith(u"对象：%1（表）"_s.arg(table)), qPrintable(definition));
    // The line breaks on both sides make this match a whole line, so a longer or differently
    // formatted time does not pass.
    QVERIFY2(definition.contains(u"\n创建时间："_s + created + u'\n'), qPrintable(definition));
    if (!relationship.isEmpty())
        QVERIFY2(definition.contains(relationship), qPrintable(definition));

    // A saved query: its statement, rebuilt from the file's catalog.
    QVERIFY(askStructure(u"Invoices"_s));
    QVERIFY2(window->definitionText()->toPlainText().startsWith(u"SELECT "_s),
             qPrintable(window->definitionText()->toPlainText()));
    QVERIFY(window->definitionText()->toPlainText().contains(u"对象：Invoices（查询）"_s));
    QVERIFY(window->notesLabel()->text().contains(u"不列出查询的列"_s));
}

// MariaDB tells tables apart by case on this file system, and so does the structure.
void TestStructure::namesDifferingInCaseAreApart() {
    QUORLIN_REQUIRE_MARIADB(server);
    LaneConnection admin;
    admin.setConnectionString(TestSupport::mariaDbConnectionString());
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, u"Structure_Case"_s,
                       {u"CREATE TABLE Structure_Case (upper_one INT, KEY k_upper (upper_one))"_s});
    QUORLIN_MAKE_TABLE(admin, u"structure_case"_s,
                       {u"CREATE TABLE structure_case (lower_one INT, lower_two INT)"_s});
    connectMariaDb();
    for (const auto& [table, columns] :
         {std::pair{u"Structure_Case"_s, 1}, std::pair{u"structure_case"_s, 2}}) {
        QVERIFY(askStructure(table));
        QCOMPARE(structureWindow()->columnsTable()->rowCount(), columns);
        // Ties the index count to the column count: Structure_Case has one column and one index (2
        // - 1), structure_case has two columns and no index (2 - 2). Mixing up the two tables
        // fails on either number.
        QCOMPARE(structureWindow()->indexesTable()->rowCount(), 2 - columns);
        QVERIFY(structureWindow()->definitionText()->toPlainText().startsWith(
            u"CREATE TABLE `%1`"_s.arg(table)));
    }
    QUORLIN_EXEC(admin, u"DROP TABLE Structure_Case"_s);
    QUORLIN_EXEC(admin, u"DROP TABLE structure_case"_s);
}

void TestStructure::droppedTableIsSaidInChinese_data() {
    backendRows();
}

void TestStructure::droppedTableIsSaidInChinese() {
    QFETCH(QString, backend);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QUORLIN_MISSING(u"no MariaDB test server (run the tests through the test command)"_s);
    const QString table = u"structure_gone"_s;
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, table, {u"CREATE TABLE structure_gone (id INTEGER)"_s});
    // The form connects while the table still exists, so its list keeps the name after the drop
    // below. Without that order askStructure would find nothing to choose.
    connectBackend(backend, sqliteDsnName);
    QVERIFY(listedTables().contains(table));
    QUORLIN_EXEC(admin, u"DROP TABLE structure_gone"_s);

    // Has to exist before the request, so that it is there to answer the message box and keep its
    // text when the reading fails.
    MessageBoxAnswerer boxes;
    QVERIFY(askStructure(table));
    QTRY_COMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith(u"无法读取“structure_gone”的结构：\n"
                                            u"数据库中没有名为“structure_gone”的表或视图"_s),
             qPrintable(boxes.texts.first()));
    // The window stays after the failure but must hold nothing from an earlier table: no columns
    // and no definition beneath the failed state.
    TableStructureWindow* window = structureWindow();
    QCOMPARE(window->stateLabel()->text(), u"无法读取“structure_gone”的结构。"_s);
    QCOMPARE(window->columnsTable()->rowCount(), 0);
    QVERIFY(window->definitionText()->toPlainText().isEmpty());
}

// The server stops answering while the structure is read: both windows stay usable, the wait
// shows with a way out, and taking it ends the wait at once.
void TestStructure::windowAnswersWhileTheWorkerWaits() {
    QUORLIN_REQUIRE_MARIADB(server);
    const TestSupport::ShortTimeouts timeouts(Form1->ADOConnection1);
    LaneConnection admin;
    admin.setConnectionString(TestSupport::mariaDbConnectionString());
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, u"structure_wait"_s,
                       {u"CREATE TABLE structure_wait (id INT PRIMARY KEY, v VARCHAR(5))"_s});
    connectMariaDb();
    {
        // The enclosing block sets how long the server is paused. Cancelling is checked inside it,
        // while no answer can come; the request after the block needs the server back.
        const TestSupport::ServerPause pause;
        QVERIFY(pause.active());
        // Does not wait for the worker, which cannot finish against a paused server.
        QVERIFY(askStructure(u"structure_wait"_s, false));
        const ConnectionWorker& worker = Form1->ADOConnection1.worker();
        QVERIFY(worker.isBusy());
        TableStructureWindow* window = structureWindow();
        QVERIFY(window->isVisible());
        QCOMPARE(window->stateLabel()->text(), u"正在读取“structure_wait”的结构…"_s);
        WaitIndicator* indicator = nullptr;
        // Looks the indicator up again on each try, because it need not exist yet when the request
        // starts.
        QTRY_VERIFY_WITH_TIMEOUT(
            (indicator = window->findChild<WaitIndicator*>()) && indicator->isVisible(), 10000);
        QCOMPARE(indicator->button()->text(), u"取消"_s);

        // The window answers: its timers run, its pages turn and copy.
        QElapsedTimer clock;
        clock.start();
        bool ticked = false;
        // A timer of zero fires once the event loop turns, so a tick within 200 ms shows that the
        // user interface thread is not held up by the read.
        QTimer::singleShot(0, [&ticked] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 200);
        QVERIFY(clock.elapsed() < 200);
        // Page 2 is the definition. Nothing has been read yet, so copying it must leave an empty
        // clipboard.
        window->pages()->setCurrentIndex(2);
        window->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        window->pages()->setCurrentIndex(0);
        // The main window waits for its connection, as for any request.
        QVERIFY(!Form1->ListBox1->isEnabled());

        clock.restart();
        // No event loop runs between the click and the checks, so cancelling has to free the
        // worker within the click itself. Less than a second with the server still paused means
        // that it did not wait for an answer.
        indicator->button()->click();
        QVERIFY(!worker.isBusy());
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(window->stateLabel()->text(), u"已取消读取“structure_wait”的结构。"_s);
        QVERIFY(Form1->ListBox1->isEnabled());
    }
    // Once the server answers again, so does the structure.
    QVERIFY(askStructure(u"structure_wait"_s));
    QTRY_COMPARE_WITH_TIMEOUT(structureWindow()->columnsTable()->rowCount(), 2, 15000);
    QUORLIN_EXEC(admin, u"DROP TABLE structure_wait"_s);
}

// The list's context menu acts on the name under the pointer; double-clicking still opens it.
void TestStructure::listMenuOffersTheStructure() {
    LaneConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, u"menu_first"_s, {u"CREATE TABLE menu_first (a INTEGER)"_s});
    QUORLIN_MAKE_TABLE(admin, u"menu_second"_s,
                       {u"CREATE TABLE menu_second (b TEXT, c REAL)"_s,
                        u"INSERT INTO menu_second VALUES ('x', 1.5)"_s});
    connectDsn(sqliteDsnName);
    QListWidget* list = Form1->ListBox1;
    const auto found = list->findItems(u"menu_second"_s, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    // Another name is made current first, so that the later check on the current item proves that
    // the menu request moved the selection to the name under the pointer.
    list->setCurrentItem(list->findItems(u"menu_first"_s, Qt::MatchExactly).first());

    // visualItemRect is in the viewport's coordinates, the same ones in which the list's menu
    // signal gives its position, so the point needs no conversion.
    const QPoint onItem = list->visualItemRect(found.first()).center();
    emit list->customContextMenuRequested(onItem);
    QTRY_VERIFY(Form1->PopupMenu1->isVisible());
    QCOMPARE(Form1->PopupMenu1->actions(), QList<QAction*>{Form1->Structure1});
    QCOMPARE(Form1->Structure1->text(), u"表结构"_s);
    QVERIFY(Form1->Structure1->isEnabled());
    QCOMPARE(list->currentItem(), found.first());
    Form1->PopupMenu1->hide();
    Form1->Structure1->trigger();
    waitUntilIdle();
    TableStructureWindow* window = structureWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->table(), u"menu_second"_s);
    QCOMPARE(rowsOf(window->columnsTable()),
             (Rows{{u"b"_s, u"TEXT"_s, QString(), u"是"_s, QString(), QString()},
                   {u"c"_s, u"REAL"_s, QString(), u"是"_s, QString(), QString()}}));
    // The current page is copied as tab-separated lines with a header and no line break at the
    // end. Blank cells keep their tabs: "b" has six cells and so five tabs, two of them at the
    // end.
    window->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u"列名\t类型\t长度\t允许空\t默认值\t键\nb\tTEXT\t\t是\t\t\nc\tREAL\t\t是\t\t"_s);
    window->pages()->setCurrentIndex(2);
    window->copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"CREATE TABLE menu_second (b TEXT, c REAL);"_s);

    // Below the names there is nothing to show the structure of.
    emit list->customContextMenuRequested(QPoint(5, list->viewport()->height() - 3));
    // Gives a menu that should not open the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    QVERIFY(!Form1->PopupMenu1->isVisible());

    // The panel's "(1)" matches the single row inserted above, and the grid's first cell is that
    // row's b.
    QVERIFY(doubleClickTable(u"menu_second"_s));
    QCOMPARE(panelText(2), u"menu_second (1)"_s);
    QCOMPARE(gridText(0, 0), u"x"_s);
    window->close();
    // The pointer is used after close(), so this relies on closing to hide the window and not to
    // delete it at once.
    QVERIFY(!window->isVisible());
}

void TestStructure::screenshot() {
    const QString shots = qEnvironmentVariable("QUORLIN_SHOTS");
    if (shots.isEmpty())
        QSKIP("set QUORLIN_SHOTS to a directory to take screenshots");
    QUORLIN_REQUIRE_MARIADB(server);
    const QString table = u"订单 items"_s;
    LaneConnection admin;
    admin.setConnectionString(TestSupport::mariaDbConnectionString());
    admin.Open();
    QUORLIN_MAKE_TABLE(admin, table, structureSetup(admin, u"mariadb"_s, table));
    connectMariaDb();
    QVERIFY(askStructure(table));
    TableStructureWindow* window = structureWindow();
    // What an earlier test's wait left in the window has gone.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChildren<WaitIndicator*>().isEmpty(), 30000);
    const QStringList pages{u"columns"_s, u"indexes"_s, u"definition"_s};
    // The position in `pages` is also the tab's index, so the names must stay in the order of the
    // tabs.
    for (int page = 0; page < pages.size(); ++page) {
        window->pages()->setCurrentIndex(page);
        QVERIFY(window->grab().save(shots + u"/structure-%1.png"_s.arg(pages[page])));
    }
    window->pages()->setCurrentIndex(0);

    // The whole way: the list's menu on the main window, and the window it opens beside it.
    QListWidget* list = Form1->ListBox1;
    const QRect item = list->visualItemRect(list->findItems(table, Qt::MatchExactly).first());
    emit list->customContextMenuRequested(item.center());
    QTRY_VERIFY(Form1->PopupMenu1->isVisible());
    // A popup is a window of its own and does not appear in a grab of the form, so it is taken
    // separately and painted in below.
    const QPixmap menu = Form1->PopupMenu1->grab();
    Form1->PopupMenu1->hide();
    const QPixmap main = Form1->grab();
    const QPixmap structure = window->grab();
    constexpr int gap = 16;
    // Both windows stand side by side: the widths add up with the gap, and the height is that of
    // the taller one. A form of 800 by 600 and a window of 640 by 480 would give 1456 by 600.
    QPixmap view(main.width() + gap + structure.width(),
                 std::max(main.height(), structure.height()));
    view.fill(Qt::darkGray);
    QPainter painter(&view);
    painter.drawPixmap(0, 0, main);
    // Converts the item's centre from the list to the form, so the menu is drawn where it was
    // asked for. It is painted after the form, which would otherwise cover it.
    painter.drawPixmap(list->mapTo(Form1, item.center()), menu);
    painter.drawPixmap(main.width() + gap, 0, structure);
    // The painter has to let go of the pixmap before the picture is saved.
    painter.end();
    QVERIFY(view.save(shots + u"/structure-view.png"_s));
    QUORLIN_EXEC(admin, u"DROP TABLE "_s + admin.dialect().quoteIdentifier(table));

    // An Access table, with what its file does not tell.
    QUORLIN_REQUIRE_FIXTURE(path, "nwind.mdb");
    connectAccess(path);
    QVERIFY(askStructure(u"Orders"_s));
    QVERIFY(window->grab().save(shots + u"/structure-access.png"_s));
    window->pages()->setCurrentIndex(2);
    QVERIFY(window->grab().save(shots + u"/structure-access-definition.png"_s));
    // Puts the shared window back on its first page, as after the MariaDB pictures.
    window->pages()->setCurrentIndex(0);
}

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included below it for the slots to be found.
QUORLIN_PROGRAM_TEST_MAIN(TestStructure)
#include "tst_structure.moc"
