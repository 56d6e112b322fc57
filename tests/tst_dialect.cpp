// The statements the data code runs on a table, as each kind of source gets them written: no
// database, no data source.
#include "db/SqlDialect.h"
#include "db/TADOConnection.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The kinds of source whose SQL is compared. The values travel through the test data as int and
// are cast back in each test.
enum class Source { MariaDb, Sqlite, Access, SqlServer, Generic };

// The traits a connection to each source ends with, as far as they shape its SQL.
DriverTraits traitsOf(Source source) {
    // Fields not set below keep their defaults, and serverFacilities expects those to mean no row
    // locks, no text digest and no size query.
    DriverTraits t;
    switch (source) {
    case Source::MariaDb:
        // Opening and closing quote are the same character here, unlike the brackets further down.
        t.quoteOpen = t.quoteClose = u"`"_s;
        // Of the sources here only MariaDB gets these three flags, and each has its own expected
        // column in serverFacilities.
        t.locksReadRows = true;
        t.digestsText = true;
        t.limitsStatementSize = true;
        break;
    case Source::Sqlite:
    // SQLite and SQL Server get identical traits, so their expected statements differ in nothing.
    case Source::SqlServer:
        t.quoteOpen = t.quoteClose = u"\""_s;
        break;
    case Source::Access:
    case Source::Generic:
        // The Access driver's quote is replaced by brackets, and so is a driver naming none.
        t.quoteOpen = u"["_s;
        // Only this closing bracket has to be doubled inside a name; an opening one stays as it
        // is.
        t.quoteClose = u"]"_s;
        break;
    }
    return t;
}

// The first column of each data set here, so every row must begin with the source.
void addSources() {
    QTest::addColumn<int>("source");
}

} // namespace

// Builds statements from traits alone and compares them as text, so a changed blank or bracket
// fails too. Each test has a data slot that supplies its rows.
class TestDialect : public QObject {
    Q_OBJECT
private slots:
    void namesAreQuotedWhole_data();
    void namesAreQuotedWhole();
    void tableStatements_data();
    void tableStatements();
    void serverFacilities_data();
    void serverFacilities();
};

// The rule tested is to wrap the whole name and double each closing quote inside it. Quotes of
// other sources, blanks and Chinese text pass through unchanged.
void TestDialect::namesAreQuotedWhole_data() {
    addSources();
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("quoted");
    // In the hardest case "]]" each bracket is doubled to give four, and the enclosing pair makes
    // it one opening and five closing brackets. Names that already look quoted, such as [a], are
    // still taken literally and quoted again, and leading or trailing blanks are kept.
    const struct {
        const char* tag;
        Source source;
        QString name;
        QString quoted;
    } cases[] = {
        {"mariadb backtick", Source::MariaDb, u"a`b"_s, u"`a``b`"_s},
        {"mariadb double quote", Source::MariaDb, u"a\"b"_s, u"`a\"b`"_s},
        {"mariadb brackets", Source::MariaDb, u"[a]"_s, u"`[a]`"_s},
        {"mariadb chinese blank", Source::MariaDb, u"客户 表"_s, u"`客户 表`"_s},
        {"mariadb blanks only", Source::MariaDb, u"  "_s, u"`  `"_s},
        {"sqlite double quote", Source::Sqlite, u"a\"b"_s, u"\"a\"\"b\""_s},
        {"sqlite backtick", Source::Sqlite, u"a`b"_s, u"\"a`b\""_s},
        {"sqlite brackets", Source::Sqlite, u"[a]"_s, u"\"[a]\""_s},
        {"sqlite chinese blank", Source::Sqlite, u" 客户 表 "_s, u"\" 客户 表 \""_s},
        {"access closing bracket", Source::Access, u"a]b"_s, u"[a]]b]"_s},
        {"access opening bracket", Source::Access, u"a[b"_s, u"[a[b]"_s},
        {"access double quote", Source::Access, u"a\"b"_s, u"[a\"b]"_s},
        {"access chinese blank", Source::Access, u"客户 表"_s, u"[客户 表]"_s},
        {"sql server double quote", Source::SqlServer, u"\"a\""_s, u"\"\"\"a\"\"\""_s},
        {"sql server brackets", Source::SqlServer, u"[a]"_s, u"\"[a]\""_s},
        {"sql server chinese", Source::SqlServer, u"客户表"_s, u"\"客户表\""_s},
        {"generic closing brackets", Source::Generic, u"]]"_s, u"[]]]]]"_s},
        {"generic backtick", Source::Generic, u"a`b"_s, u"[a`b]"_s},
        {"generic chinese blank", Source::Generic, u"客户 表"_s, u"[客户 表]"_s},
    };
    // The tag names the row in the test output, so it should stay unique.
    for (const auto& c : cases)
        QTest::newRow(c.tag) << static_cast<int>(c.source) << c.name << c.quoted;
}

// A dialect built from the traits is enough for this; no connection is opened.
void TestDialect::namesAreQuotedWhole() {
    QFETCH(int, source);
    QFETCH(QString, name);
    QFETCH(QString, quoted);
    QCOMPARE(SqlDialect(traitsOf(Source(source))).quoteIdentifier(name), quoted);
}

// Each statement for the table "客户 表" with the key columns `a"b` and `c]d`, whose quoted
// forms per source are given as written; %1 is the table, %2 and %3 the two columns.
void TestDialect::tableStatements_data() {
    addSources();
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    // The quoted forms are written out by hand instead of being computed with quoteIdentifier, so
    // a fault in quoting cannot hide by appearing on both sides. The two column names make each
    // quoting style double something, except for the backtick.
    const struct {
        const char* tag;
        Source source;
        QString table;
        QString first;
        QString second;
    } sources[] = {
        {"mariadb", Source::MariaDb, u"`客户 表`"_s, u"`a\"b`"_s, u"`c]d`"_s},
        {"sqlite", Source::Sqlite, u"\"客户 表\""_s, u"\"a\"\"b\""_s, u"\"c]d\""_s},
        {"access", Source::Access, u"[客户 表]"_s, u"[a\"b]"_s, u"[c]]d]"_s},
        {"sql server", Source::SqlServer, u"\"客户 表\""_s, u"\"a\"\"b\""_s, u"\"c]d\""_s},
        {"generic", Source::Generic, u"[客户 表]"_s, u"[a\"b]"_s, u"[c]]d]"_s},
    };
    // One shape serves all sources, since only the quoting differs between them. Question marks
    // stand for bound values; IS NULL takes none, so the update binds three values: two new ones,
    // then the original of the first column.
    const struct {
        const char* name;
        QString shape;
    } statements[] = {
        {"select all", u"SELECT * FROM %1"_s},
        {"first rows", u"SELECT * FROM %1 LIMIT 500"_s},
        {"no rows", u"SELECT * FROM %1 WHERE 1 = 0"_s},
        {"first key piece", u"SELECT * FROM %1 ORDER BY %2, %3 LIMIT 500"_s},
        {"next key piece",
         u"SELECT * FROM %1 WHERE (%2 > ?) OR (%2 = ? AND %3 > ?) ORDER BY %2, %3 LIMIT 8000"_s},
        {"matching", u"SELECT * FROM %1 WHERE %2 IS NULL AND %3 = ?"_s},
        {"count", u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s},
        {"update", u"UPDATE %1 SET %2 = ?, %3 = ? WHERE %2 = ? AND %3 IS NULL"_s},
        {"insert", u"INSERT INTO %1 (%2, %3) VALUES (?, ?)"_s},
        {"delete", u"DELETE FROM %1 WHERE %2 = ? AND %3 = ?"_s},
        {"containing", u"SELECT * FROM %1 WHERE %2 LIKE ? ESCAPE '!'"_s},
        {"definition", u"SHOW CREATE TABLE %1"_s},
    };
    // Five sources times twelve shapes give sixty rows. The quoted names contain no percent sign,
    // so replacing the markers one after another cannot hit text that was just inserted.
    for (const auto& s : sources) {
        for (const auto& st : statements)
            QTest::addRow("%s %s", s.tag, st.name)
                << static_cast<int>(s.source) << QString::fromLatin1(st.name)
                << QString(st.shape)
                       .replace(u"%1"_s, s.table)
                       .replace(u"%2"_s, s.first)
                       .replace(u"%3"_s, s.second);
    }
}

// Builds all twelve statements for the source of the row and compares the one the row names.
void TestDialect::tableStatements() {
    QFETCH(int, source);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    const SqlDialect d(traitsOf(Source(source)));
    // These bare names must match the quoted forms in the data slot, which are their hand-written
    // counterparts.
    const QString table = u"客户 表"_s;
    const QString a = u"a\"b"_s;
    const QString c = u"c]d"_s;
    // The keys repeat the names in the data slot, so a new statement needs an entry in both
    // places. In selectKeyPiece the third argument is 0 for the first piece, which has no WHERE,
    // and 2 for a continuation after both key columns. That condition takes rows with a greater
    // first key, or with the same first key and a greater second, so the last row read is not
    // fetched again.
    const QHash<QString, QString> built = {
        {u"select all"_s, d.selectAll(table)},
        {u"first rows"_s, d.selectFirstRows(table, 500)},
        {u"no rows"_s, d.selectNoRows(table)},
        {u"first key piece"_s, d.selectKeyPiece(table, {a, c}, 0, 500)},
        {u"next key piece"_s, d.selectKeyPiece(table, {a, c}, 2, 8000)},
        {u"matching"_s, d.selectMatching(table, {d.isNullTerm(a), d.equalsTerm(c)})},
        {u"count"_s, d.countMatching(table, {d.equalsTerm(a)}, false)},
        {u"update"_s, d.updateMatching(table, {a, c}, {d.equalsTerm(a), d.isNullTerm(c)})},
        {u"insert"_s, d.insertRow(table, {a, c})},
        {u"delete"_s, d.deleteMatching(table, {d.equalsTerm(a), d.equalsTerm(c)})},
        {u"containing"_s, d.selectContaining(table, a, u'!')},
        {u"definition"_s, d.showCreateTable(table)},
    };
    // Needed because value() returns an empty string for an unknown key, which would make a
    // misspelt name look like a wrong statement.
    QVERIFY(built.contains(statement));
    QCOMPARE(built.value(statement), expected);
}

// What only some servers offer: a count that locks the rows it finds, a digest of long text,
// a limit on one statement's size.
void TestDialect::serverFacilities_data() {
    addSources();
    QTest::addColumn<QString>("lockedCount");
    QTest::addColumn<QString>("digestTerm");
    QTest::addColumn<QString>("limitQuery");
    // The backtick in the column name shows that quoting also reaches inside the digest
    // expression. FOR UPDATE keeps the counted rows locked until the transaction ends.
    QTest::newRow("mariadb") << static_cast<int>(Source::MariaDb)
                             << u"SELECT COUNT(*) FROM `t` WHERE `a``b` = ? FOR UPDATE"_s
                             << u"MD5(CONVERT(`a``b` USING utf8mb4)) = ?"_s
                             << u"SELECT @@max_allowed_packet"_s;
    // An empty string in the last two columns means the source lacks that facility. Its count is a
    // plain one even though a lock is asked for.
    QTest::newRow("sqlite") << static_cast<int>(Source::Sqlite)
                            << u"SELECT COUNT(*) FROM \"t\" WHERE \"a`b\" = ?"_s << QString()
                            << QString();
    QTest::newRow("access") << static_cast<int>(Source::Access)
                            << u"SELECT COUNT(*) FROM [t] WHERE [a`b] = ?"_s << QString()
                            << QString();
    QTest::newRow("sql server") << static_cast<int>(Source::SqlServer)
                                << u"SELECT COUNT(*) FROM \"t\" WHERE \"a`b\" = ?"_s << QString()
                                << QString();
    QTest::newRow("generic") << static_cast<int>(Source::Generic)
                             << u"SELECT COUNT(*) FROM [t] WHERE [a`b] = ?"_s << QString()
                             << QString();
}

// Asks each source for all three facilities, including those it does not have.
void TestDialect::serverFacilities() {
    QFETCH(int, source);
    QFETCH(QString, lockedCount);
    QFETCH(QString, digestTerm);
    QFETCH(QString, limitQuery);
    const SqlDialect d(traitsOf(Source(source)));
    const QString column = u"a`b"_s;
    // The last argument requests the lock, and a source that cannot lock ignores it and does not
    // fail.
    QCOMPARE(d.countMatching(u"t"_s, {d.equalsTerm(column)}, true), lockedCount);
    // An empty expected term doubles as the statement that there is no digest, so both are checked
    // from one column.
    QCOMPARE(d.hasTextDigest(), !digestTerm.isEmpty());
    // The digest term is requested only where the dialect offers one, the same order a caller
    // should keep.
    if (d.hasTextDigest())
        QCOMPARE(d.digestEqualsTerm(column), digestTerm);
    // Sources without a size limit return an empty query, which equals the null string in the
    // data.
    QCOMPARE(d.statementLimitQuery(), limitQuery);
}

// No widgets are involved, so a QCoreApplication is enough. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDialect)
#include "tst_dialect.moc"
