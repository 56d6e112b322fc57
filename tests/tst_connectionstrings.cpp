/*
 * Checks connection strings as plain text, without a window, a server or an installed driver.
 * Values as a user would type them go through the builders into a string, and that string is read
 * back, masked for display or translated for an ODBC driver. One rule links the tests: a value
 * that could end its key early is written in braces with '}' doubled, and reading it back must
 * give exactly what was typed. Most tests are tables of rows, so a new case usually needs just
 * another row.
 */
#include "connect/ConnectionKind.h"
#include "db/ConnectionStringTranslator.h"
#include "db/DbError.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The kind built from a row's values: host, port, database, user, password for the servers,
// the one name or path otherwise.
ConnectionKind build(const QString& kind, const QStringList& v) {
    // The servers need five values in the row, and at() asserts in debug builds when one is
    // missing.
    if (kind == u"mssql"_s)
        return msSqlConnection({v.at(0), v.at(1), v.at(2), v.at(3), v.at(4)});
    if (kind == u"mysql"_s)
        return mySqlConnection({v.at(0), v.at(1), v.at(2), v.at(3), v.at(4)});
    if (kind == u"odbc"_s)
        return odbcConnection(v.at(0));
    // Any other kind is taken as Access, so a misspelt kind in a row shows up as a wrong
    // connection string.
    return accessConnection(v.at(0));
}

// Gives the value only if the key occurs exactly once, ignoring case. A missing key gives "<0
// values>" and a doubled one "<2 values>", so the failed comparison shows what went wrong.
QString valueOf(const QString& connectionString, const QString& key) {
    QStringList values;
    for (const auto& [k, v] : parseConnectionString(connectionString))
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            values << v;
    return values.size() == 1 ? values.first() : u"<%1 values>"_s.arg(values.size());
}

} // namespace

class TestConnectionStrings : public QObject {
    Q_OBJECT
private slots:
    void strings_data();
    void strings();
    void typedValuesComeBackUnchanged_data();
    void typedValuesComeBackUnchanged();
    void passwordsAreMasked_data();
    void passwordsAreMasked();
    void translatesToInstalledDrivers_data();
    void translatesToInstalledDrivers();
    void refusesKindWithoutDriver();
    void bracesValuesThatCouldAddKeys_data();
    void bracesValuesThatCouldAddKeys();
};

// label and detail are the texts for the status panels. They show values as typed, without the
// braces that the connection string may need.
void TestConnectionStrings::strings_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("detail");

    // For MS SQL, host and port share one key, joined by a comma. The MySQL row below gives the
    // port a key of its own.
    QTest::newRow("MS SQL defaults")
        << u"mssql"_s << QStringList{u"localhost"_s, u"1433"_s, u"msdb"_s, u"sa"_s, QString()}
        << u"server=localhost,1433;database=msdb;uid=sa;pwd=;driver={sql server}"_s << u"MS SQL"_s
        << u"主机地址：localhost,数据库名称：msdb"_s;
    QTest::newRow("MySQL defaults")
        << u"mysql"_s << QStringList{u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, QString()}
        << u"server=localhost;port=3306;database=test;uid=test;pwd=;option=16386;driver={mysql}"_s
        << u"MY SQL"_s << u"主机地址：localhost,数据库名称：test"_s;
    QTest::newRow("ODBC test") << u"odbc"_s << QStringList{u"test"_s} << u"dsn=test"_s << u"ODBC"_s
                               << u"数据源：test"_s;
    // Blanks inside a value need no braces; a leading one does, as a later row shows.
    QTest::newRow("Access path with blanks and Chinese")
        << u"access"_s << QStringList{u"/home/李 明/我的 数据库/nwind 2.mdb"_s}
        << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;"
           u"Data Source=/home/李 明/我的 数据库/nwind 2.mdb"_s
        << u"ACCESS"_s << u"文件地址：/home/李 明/我的 数据库/nwind 2.mdb"_s;

    // Empty values keep their keys, so the shape of the string does not depend on what was filled
    // in.
    QTest::newRow("MySQL all empty")
        << u"mysql"_s << QStringList{QString(), QString(), QString(), QString(), QString()}
        << u"server=;port=;database=;uid=;pwd=;option=16386;driver={mysql}"_s << u"MY SQL"_s
        << u"主机地址：,数据库名称："_s;
    // The comma between host and port stays even when both are empty.
    QTest::newRow("MS SQL all empty")
        << u"mssql"_s << QStringList{QString(), QString(), QString(), QString(), QString()}
        << u"server=,;database=;uid=;pwd=;driver={sql server}"_s << u"MS SQL"_s
        << u"主机地址：,数据库名称："_s;
    QTest::newRow("ODBC empty") << u"odbc"_s << QStringList{QString()} << u"dsn="_s << u"ODBC"_s
                                << u"数据源："_s;
    // The first '=' separates key from value and later ones belong to the value, so "p=w d" is
    // written without braces.
    QTest::newRow("values with blanks and = inside stay as typed")
        << u"mysql"_s << QStringList{u"db host"_s, u"3306"_s, u"my db"_s, u"the user"_s, u"p=w d"_s}
        << u"server=db host;port=3306;database=my db;uid=the user;pwd=p=w d;"
           u"option=16386;driver={mysql}"_s
        << u"MY SQL"_s << u"主机地址：db host,数据库名称：my db"_s;

    // A value that could end its key or open a braced one is braced, '}' doubled inside.
    QTest::newRow("password that names another database")
        << u"mysql"_s
        << QStringList{u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, u"a;database=mysql"_s}
        << u"server=localhost;port=3306;database=test;uid=test;pwd={a;database=mysql};"
           u"option=16386;driver={mysql}"_s
        << u"MY SQL"_s << u"主机地址：localhost,数据库名称：test"_s;
    // x}y;z becomes {x}}y;z}: the inner brace is doubled, so that the single one at the end is the
    // one that closes the value.
    QTest::newRow("closing brace doubled")
        << u"mssql"_s << QStringList{u"localhost"_s, u"1433"_s, u"msdb"_s, u"sa"_s, u"x}y;z"_s}
        << u"server=localhost,1433;database=msdb;uid=sa;pwd={x}}y;z};driver={sql server}"_s
        << u"MS SQL"_s << u"主机地址：localhost,数据库名称：msdb"_s;
    // An opening brace makes braces necessary but is not doubled: {pw becomes {{pw}.
    QTest::newRow("opening brace")
        << u"mysql"_s << QStringList{u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, u"{pw"_s}
        << u"server=localhost;port=3306;database=test;uid=test;pwd={{pw};"
           u"option=16386;driver={mysql}"_s
        << u"MY SQL"_s << u"主机地址：localhost,数据库名称：test"_s;
    // The blank in front is reason enough for braces, even with no special character in the value.
    QTest::newRow("leading blank")
        << u"mysql"_s << QStringList{u"localhost"_s, u"3306"_s, u"test"_s, u" u"_s, QString()}
        << u"server=localhost;port=3306;database=test;uid={ u};pwd=;option=16386;driver={mysql}"_s
        << u"MY SQL"_s << u"主机地址：localhost,数据库名称：test"_s;
    // Host and port are joined before the braces are added, which gives {a;b,1433} and not
    // {a;b},1433. The detail still shows the bare host.
    QTest::newRow("MS SQL host and port braced as one value")
        << u"mssql"_s << QStringList{u"a;b"_s, u"1433"_s, u"msdb"_s, u"sa"_s, QString()}
        << u"server={a;b,1433};database=msdb;uid=sa;pwd=;driver={sql server}"_s << u"MS SQL"_s
        << u"主机地址：a;b,数据库名称：msdb"_s;
    // Unbraced, the part after the semicolon would be read as a uid key of its own.
    QTest::newRow("data source name with semicolon")
        << u"odbc"_s << QStringList{u"x;uid=root"_s} << u"dsn={x;uid=root}"_s << u"ODBC"_s
        << u"数据源：x;uid=root"_s;
    QTest::newRow("Access path with semicolon")
        << u"access"_s << QStringList{u"/tmp/a;b/c.mdb"_s}
        << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;"
           u"Data Source={/tmp/a;b/c.mdb}"_s
        << u"ACCESS"_s << u"文件地址：/tmp/a;b/c.mdb"_s;
    // A path may contain %1, which a further QString::arg() call would take for a placeholder. It
    // must come through unchanged.
    QTest::newRow("Access path with percent signs")
        << u"access"_s << QStringList{u"/tmp/%1 %s.mdb"_s}
        << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;"
           u"Data Source=/tmp/%1 %s.mdb"_s
        << u"ACCESS"_s << u"文件地址：/tmp/%1 %s.mdb"_s;
}

void TestConnectionStrings::strings() {
    QFETCH(QString, kind);
    QFETCH(QStringList, values);
    QFETCH(QString, connectionString);
    QFETCH(QString, label);
    QFETCH(QString, detail);

    const ConnectionKind built = build(kind, values);
    QCOMPARE(built.connectionString, connectionString);
    QCOMPARE(built.label, label);
    QCOMPARE(built.detail, detail);
}

// The passwords carry the characters that matter to the syntax, so that both writing and reading
// are put to the test.
void TestConnectionStrings::typedValuesComeBackUnchanged_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"secret"_s;
    QTest::newRow("another key") << u"a;database=mysql"_s;
    // Each of the three closing braces is doubled and the whole is enclosed, which gives
    // {}}{;}}}}} in the string.
    QTest::newRow("braces") << u"}{;}}"_s;
    // Blanks at both ends belong to the password and must not be trimmed.
    QTest::newRow("blanks") << u"  two  "_s;
    QTest::newRow("Chinese") << u"密码;口令"_s;
}

// Read back with ODBC's rules, the string holds each key once, with the typed value.
void TestConnectionStrings::typedValuesComeBackUnchanged() {
    QFETCH(QString, password);
    const QString s = mySqlConnection({u"localhost"_s, u"3306"_s, u"test"_s, u"test"_s, password})
                          .connectionString;
    QCOMPARE(valueOf(s, u"pwd"_s), password);
    QCOMPARE(valueOf(s, u"database"_s), u"test"_s);
    QCOMPARE(valueOf(s, u"uid"_s), u"test"_s);
    // The keys are server, port, database, uid, pwd, option and driver. An eighth pair would mean
    // that part of the password was read as a key.
    QCOMPARE(parseConnectionString(s).size(), 7);
}

// The mask has six stars for any password, so it does not give away the length. Other values are
// shown without their braces.
void TestConnectionStrings::passwordsAreMasked_data() {
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("shown");
    QTest::newRow("MySQL") << u"server=h;uid=u;pwd=Geheim;driver={MariaDB Unicode}"_s
                           << u"server=h;uid=u;pwd=******;driver=MariaDB Unicode"_s;
    // The value is a;b} with its brace doubled. Cutting at the first semicolon would leave the
    // rest of the password visible.
    QTest::newRow("braced, with a semicolon") << u"PWD={a;b}}};uid=x"_s << u"PWD=******;uid=x"_s;
    // The long form of the key is masked too, and its spelling is kept.
    QTest::newRow("password key") << u"Password=密码;dsn=d"_s << u"Password=******;dsn=d"_s;
    // An empty password gets the same stars, so the text does not tell that there was none.
    QTest::newRow("empty") << u"uid=sa;pwd="_s << u"uid=sa;pwd=******"_s;
}

void TestConnectionStrings::passwordsAreMasked() {
    QFETCH(QString, connectionString);
    QFETCH(QString, shown);
    QCOMPARE(withoutPasswords(connectionString), shown);
}

// The first column is what the builders write, the second what the driver manager should receive.
void TestConnectionStrings::translatesToInstalledDrivers_data() {
    QTest::addColumn<QString>("ado");
    QTest::addColumn<QString>("odbc");
    // Just the driver name is replaced. Keys and their order stay as they are.
    QTest::newRow("mssql")
        << u"server=localhost,1433;database=msdb;uid=sa;pwd=;driver={sql server}"_s
        << u"server=localhost,1433;database=msdb;uid=sa;pwd=;driver={FreeTDS}"_s;
    // For MySQL the character set is added at the end as well, after the replaced driver name.
    QTest::newRow("mysql")
        << u"server=localhost;port=3306;database=test;uid=test;pwd=;option=16386;driver={mysql}"_s
        << u"server=localhost;port=3306;database=test;uid=test;pwd=;option=16386;driver={MariaDB Unicode};CHARSET=utf8mb4"_s;
    QTest::newRow("braced password survives")
        << u"server=h;pwd={a;database=mysql};driver={mysql}"_s
        << u"server=h;pwd={a;database=mysql};driver={MariaDB Unicode};CHARSET=utf8mb4"_s;
    // A data source name already says which driver to use, so nothing is changed.
    QTest::newRow("dsn") << u"dsn=test"_s << u"dsn=test"_s;
    // The provider keys are dropped: the translated string names the driver and passes the path as
    // DBQ.
    QTest::newRow("access")
        << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/tmp/a b/数据.mdb"_s
        << u"DRIVER={MDBTools};DBQ=/tmp/a b/数据.mdb"_s;
    // The braces around the path must survive the move to DBQ, or the path would end at its
    // semicolon.
    QTest::newRow("access path with semicolon")
        << u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;Data Source={/tmp/x;y.mdb}"_s
        << u"DRIVER={MDBTools};DBQ={/tmp/x;y.mdb}"_s;
}

void TestConnectionStrings::translatesToInstalledDrivers() {
    QFETCH(QString, ado);
    QFETCH(QString, odbc);
    // The driver list is passed in as pairs of name and library, so the result does not depend on
    // what is installed on the machine. No row selects SQLite3; it checks that the first entry is
    // not simply taken.
    const ConnectionStringTranslator translator({{u"SQLite3"_s, u"libsqlite3odbc.so"_s},
                                                 {u"FreeTDS"_s, u"libtdsodbc.so"_s},
                                                 {u"MariaDB Unicode"_s, u"libmaodbc.so"_s},
                                                 {u"MDBTools"_s, u"libmdbodbc.so"_s}});
    QCOMPARE(translator.toOdbc(ado), odbc);
}

// With just a SQLite driver in the list, MySQL and Access strings have nothing to be translated
// to. An exception is expected, not a string with a driver that is not there.
void TestConnectionStrings::refusesKindWithoutDriver() {
    const ConnectionStringTranslator translator({{u"SQLite3"_s, u"libsqlite3odbc.so"_s}});
    QVERIFY_THROWS_EXCEPTION(DbError, translator.toOdbc(u"server=h;driver={mysql}"_s));
    QVERIFY_THROWS_EXCEPTION(
        DbError, translator.toOdbc(u"Provider=Msdatashape.1;Data Provider=Microsoft.Jet.OLEDB.4.0;"
                                   "Data Source=/x.mdb"_s));
}

// Semicolons, braces and a leading blank call for braces; an equals sign or an empty value does
// not.
void TestConnectionStrings::bracesValuesThatCouldAddKeys_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u"secret"_s << u"secret"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("equals sign") << u"a=b"_s << u"a=b"_s;
    QTest::newRow("semicolon") << u"a;database=mysql"_s << u"{a;database=mysql}"_s;
    // x}y has no semicolon, yet it is braced and its brace doubled, which gives {x}}y}.
    QTest::newRow("closing brace") << u"x}y"_s << u"{x}}y}"_s;
    QTest::newRow("opening brace") << u"{x"_s << u"{{x}"_s;
    QTest::newRow("leading blank") << u" pw"_s << u"{ pw}"_s;
}

// Checks the written form first, then places it between two other pairs and reads the whole string
// back.
void TestConnectionStrings::bracesValuesThatCouldAddKeys() {
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(connectionStringValue(value), written);
    const auto pairs = parseConnectionString(u"uid=u;pwd="_s + written + u";database=test"_s);
    // Left unbraced, a;database=mysql would give four pairs here instead of three. A wrong count
    // also ends the test before the pairs are indexed.
    QCOMPARE(pairs.size(), 3);
    QCOMPARE(pairs[1].second, value);
    // The pair after the password shows that the value ended where it should.
    QCOMPARE(pairs[2].second, u"test"_s);
}

// Nothing here needs an event loop or a window, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestConnectionStrings)
#include "tst_connectionstrings.moc"
