/*
 * Tests writing single cells into Jet 3 and Jet 4 database files through AccessFileEditor. A
 * writing test copies a fixture into a folder of its own, reads a table through the driver, hands
 * the editor a change that carries the row as read, and then compares the file's bytes, the folder
 * or a fresh driver read with what is expected. JetReader supplies the byte offsets for these
 * comparisons, so readerMatchesDriver first checks it against the driver on the untouched
 * fixtures. Rows are named by position, which ties reader, driver and editor to one row order.
 */
#include "connect/ConnectionKind.h"
#include "db/AccessFile.h"
#include "db/AccessFileEditor.h"
#include "db/AccessLockFile.h"
#include "db/DbError.h"
#include "db/JetReader.h"
#include "db/JetValue.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WorkerRun.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Gives the whole file as bytes. A file that cannot be opened gives an empty array, just as an
// empty file does, and raises no test failure by itself.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A table as the driver reads it, through a fresh connection.
struct DriverTable {
    // `columns[c]` names the values at `rows[r][c]`. The index r is also the position a change
    // passes to the editor, so the rows must stay in the order the driver gave them.
    std::vector<QString> columns;
    std::vector<std::vector<QVariant>> rows;
};

// A connection to the Access file at `path`, its work done on its worker.
void connectTo(TADOConnection& connection, const QString& path) {
    connection.setConnectionString(accessConnection(path).connectionString);
}

// Copies the table cell by cell into plain values, so the result outlives the connection. A new
// connection for each call makes the read start from the file on disk and not from something an
// earlier connection holds, which is what lets checkEdit trust its second read. A failed open is
// thrown as DbError.
DriverTable throughDriver(const QString& path, const QString& name) {
    TADOConnection connection;
    connectTo(connection, path);
    // Declared after the connection it is built on, so it is destroyed before it.
    TADOTable table(connection);
    table.setTableName(name);
    if (const WorkerRun::Outcome opened = WorkerRun::open(table); opened.failed())
        throw DbError(opened.failure);
    DriverTable read;
    for (int c = 0; c < table.FieldCount(); ++c)
        read.columns.push_back(table.field(c).name);
    for (int r = 0; r < table.RecordCount(); ++r) {
        std::vector<QVariant> row;
        for (int c = 0; c < table.FieldCount(); ++c)
            row.push_back(table.value(r, c));
        read.rows.push_back(std::move(row));
    }
    return read;
}

// Lists the names the driver reports, throwing DbError when the listing fails. Saved queries are
// among them, so a name from here need not have a table in the file's catalog.
QStringList tableNames(const QString& path) {
    TADOConnection connection;
    connectTo(connection, path);
    WorkerRun::Outcome listed;
    const QStringList names = WorkerRun::tableNames(connection, &listed);
    if (listed.failed())
        throw DbError(listed.failure);
    return names;
}

// The charset JetReader needs beside the raw bytes to decode names and text. It is asked of the
// file itself, so the path must still name a readable database.
QByteArray charsetOf(const QString& path) {
    return AccessFile(path).textCharset();
}

// Replaces the whole content of the file. A failed open or a short write ends the test program
// through qFatal, since the tests after it would otherwise run on a file in an unknown state.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Finds the first column with exactly this name, case included. A missing name means the test data
// is wrong, so it ends the program; qFatal does not return, which is why no value follows it.
std::size_t columnIndex(const DriverTable& table, const QString& name) {
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        if (table.columns[i] == name)
            return i;
    qFatal("no column %s", qPrintable(name));
}

// Builds the change the grid would post: the new value together with the full row as it was read.
// `read` may be older than the file on purpose; changedByAnotherWriter depends on that. A position
// past the last row throws std::out_of_range from `at`.
AccessCellChange changeOf(const DriverTable& read, const QString& table, std::size_t position,
                          const QString& column, const QVariant& value) {
    AccessCellChange change;
    change.table = table;
    change.columns = read.columns;
    change.rowAsRead = read.rows.at(position);
    change.readPosition = position;
    change.column = columnIndex(read, column);
    change.value = value;
    return change;
}

// The file offsets where a cell's value and its NULL bit lie.
struct CellPlace {
    // All offsets count from the start of the file. A valueLength of 0 makes the value's range
    // empty, so that checkEdit then accepts a change in the mask byte alone.
    std::size_t valueAt = 0;
    std::size_t valueLength = 0;
    std::size_t maskAt = 0;
};

// Works the offsets out from `bytes`, which the caller passes as they were before the write;
// `path` serves just to find the charset. The table and the column must exist, since both lookups
// are dereferenced unchecked.
CellPlace placeOf(const QString& path, const QByteArray& bytes, const QString& tableName,
                  std::size_t position, const QString& columnName) {
    const JetReader reader(bytes, charsetOf(path));
    const JetTable table = reader.table(reader.catalogEntry(tableName)->definitionPage);
    const JetColumn& column = *table.column(columnName);
    const JetRow& row = table.rows.at(position);
    CellPlace place;
    // The byte of the NULL bit is enough here, because checkEdit compares whole bytes.
    place.maskAt = reader.nullBit(row, column).first;
    // Without a fixed offset the value fields keep their zeros. That suits a Yes/No column, whose
    // value is the NULL bit itself.
    if (const auto at = reader.fixedValueOffset(table, row, column)) {
        place.valueAt = *at;
        place.valueLength = column.length;
    }
    return place;
}

// The offsets at which two files of the same length differ.
std::vector<std::size_t> differences(const QByteArray& a, const QByteArray& b) {
    // Looks at the common length alone, so a caller that cares about a file growing or shrinking
    // must compare the sizes as well, as checkEdit does.
    std::vector<std::size_t> at;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(static_cast<std::size_t>(i));
    return at;
}

// Changes a column's kind in the table definition, the way a file holding such a column
// would describe it: its values keep their place.
void retype(const QString& path, const QString& tableName, const QString& columnName, JetType type,
            std::uint16_t length) {
    QByteArray bytes = readAll(path);
    const JetReader reader(bytes, charsetOf(path));
    const JetTable table = reader.table(reader.catalogEntry(tableName)->definitionPage);
    const JetColumn& column = *table.column(columnName);
    // On failure QVERIFY returns from this function and not from the test that called it. Callers
    // therefore ask QTest::currentTestFailed() before they go on.
    QVERIFY(column.descriptionAt != 0);
    bytes[static_cast<qsizetype>(column.descriptionAt)] = static_cast<char>(type);
    // The length field lies at a different distance from the start of the column's description in
    // the two formats: 0x10 bytes in Jet 3, 0x17 in Jet 4.
    const std::size_t lengthAt = column.descriptionAt + (reader.isJet3() ? 0x10 : 0x17);
    // The length is stored low byte first: 8 becomes 08 00. Both bytes are written, so nothing of
    // the old length remains.
    bytes[static_cast<qsizetype>(lengthAt)] = static_cast<char>(length & 0xff);
    bytes[static_cast<qsizetype>(lengthAt + 1)] = static_cast<char>(length >> 8);
    writeAll(path, bytes);
}

// Hidden and system files are listed too, so a leftover with such a name cannot go unnoticed.
// Sorting by name lets two listings be compared directly.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestAccessWrite : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order declared here, initTestCase before the rest. A
    // slot ending in `_data` supplies the rows for the slot named without that ending and is not
    // run as a test.
    void initTestCase();
    void readerMatchesDriver_data();
    void readerMatchesDriver();
    void deletedRowIsSkipped_data();
    void deletedRowIsSkipped();
    void edits_data();
    void edits();
    void nullAndBack_data();
    void nullAndBack();
    void refusals_data();
    void refusals();
    void valuesRefused_data();
    void valuesRefused();
    void changedByAnotherWriter_data();
    void changedByAnotherWriter();
    void failedStepLeavesFileAsItWas_data();
    void failedStepLeavesFileAsItWas();
    void foreignBackupIsKept();
    void longRandomRun_data();
    void longRandomRun();

private:
    // A copy of the fixture in its own folder; empty when the fixture is missing.
    QString freshCopy(const QString& fixtureName, const QString& name);
    // Kept out of the slots, so Qt Test does not run it by itself. Its checks return from it
    // alone; a caller with more to do afterwards has to look at QTest::currentTestFailed().
    void checkEdit(const QString& path, const QString& table, std::size_t position,
                   const QString& column, const QVariant& value);
    QString copyOf(const QString& fixturePath, const QString& name);

    // Holds the copies made by all the tests and is removed with its content when the test object
    // goes away.
    QTemporaryDir dir_;
};

void TestAccessWrite::initTestCase() {
    // If this fails, Qt Test runs none of the test functions, which could not make their copies
    // without the folder.
    QVERIFY(dir_.isValid());
}

QString TestAccessWrite::copyOf(const QString& fixturePath, const QString& name) {
    const QString target = dir_.filePath(name);
    // QFile::copy does not overwrite, so an older target has to go first. Its backup goes too,
    // because the editor treats an existing backup differently from a missing one.
    QFile::remove(target);
    QFile::remove(AccessFileEditor::backupPath(target));
    if (!QFile::copy(fixturePath, target))
        qFatal("cannot copy %s", qPrintable(target));
    // QFile::copy carries the source's permissions over. Without this line a fixture kept
    // read-only would give a copy that the editor refuses to write.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

void TestAccessWrite::readerMatchesDriver_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("Jet 3") << u"nwind.mdb"_s;
    QTest::newRow("Jet 4") << u"DateTestDatabase.mdb"_s;
}

// Every fixed-length value of every table reads as through the driver, its rows in the
// driver's order.
void TestAccessWrite::readerMatchesDriver() {
    // Reads the fixture itself and not a copy, since nothing here writes. The loops compare by
    // position, so a reader that found the right rows in another order would fail as well.
    QFETCH(QString, fixtureName);
    const QString path = TestSupport::fixture(fixtureName);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    const QByteArray bytes = readAll(path);
    const JetReader reader(bytes, charsetOf(path));
    QStringList names = tableNames(path);
    QVERIFY(!names.isEmpty());
    // One direction is enough: each ordinary local table in the catalog must be known to the
    // driver. The driver may list further names, which the loop below passes over.
    for (const JetCatalogEntry& entry : reader.catalog())
        if (entry.isLocalTable() && !entry.isSystem())
            QVERIFY2(names.contains(entry.name), qPrintable(entry.name));
    // The catalog holds the fixtures' deleted and moved rows.
    names << u"MSysObjects"_s;
    for (const QString& name : names) {
        const auto entry = reader.catalogEntry(name);
        // The other names are of saved queries.
        if (!entry)
            continue;
        const JetTable table = reader.table(entry->definitionPage);
        const DriverTable driver = throughDriver(path, name);
        // The count kept in the table definition must equal the rows actually found. The editor
        // refuses a table where the two differ, as the row count cases of refusals show.
        QCOMPARE(table.recordedRows, table.rows.size());
        QCOMPARE(table.rows.size(), driver.rows.size());
        for (std::size_t c = 0; c < driver.columns.size(); ++c) {
            const JetColumn* column = table.column(driver.columns[c]);
            QVERIFY2(column, qPrintable(name + u"."_s + driver.columns[c]));
            for (std::size_t r = 0; r < table.rows.size(); ++r) {
                const QVariant& shown = driver.rows[r][c];
                const JetRow& row = table.rows[r];
                // A Yes/No value lives in the bit that marks other columns as present, so here the
                // bit is compared with the driver's truth value. Going on to the NULL check would
                // take a plain No for a missing value.
                if (column->type == JetType::YesNo) {
                    QCOMPARE(reader.isPresent(table, row, *column), JetValue::truth(shown));
                    continue;
                }
                const bool present = reader.isPresent(table, row, *column);
                // A value must be present exactly when the driver's is not NULL, so equality of
                // these two flags is the mismatch. Memo and OLE columns are left out of this
                // check.
                if (present == shown.isNull() && column->type != JetType::Memo &&
                    column->type != JetType::Ole)
                    QFAIL(
                        qPrintable(u"%1.%2 row %3: present %4, driver %5"_s.arg(name, column->name)
                                       .arg(r)
                                       .arg(present)
                                       .arg(shown.toString())));
                // Text is variable-length and has no fixed offset, so it is decoded here through
                // the reader's charset; the fixed-offset check further down does not cover it.
                if (present && column->type == JetType::Text) {
                    const QString text = reader.text(*reader.variableValue(row, *column));
                    QVERIFY2(
                        JetValue::sameValue(column->type, text, shown),
                        qPrintable(u"%1.%2 row %3: file %4, driver %5"_s.arg(name, column->name)
                                       .arg(r)
                                       .arg(text, shown.toString())));
                }
                // What remains is decoded straight from its file offset with the same JetValue
                // codec that the edit tests use for their expected values, so an error in it shows
                // here before any file is written.
                if (!present || !JetValue::isWritable(column->type))
                    continue;
                const auto at = reader.fixedValueOffset(table, row, *column);
                QVERIFY(at);
                const QVariant stored = JetValue::decode(column->type, bytes.constData() + *at);
                if (!JetValue::sameValue(column->type, stored, shown))
                    QFAIL(qPrintable(
                        u"%1.%2 row %3: file %4, driver %5 (%6)"_s.arg(name, column->name)
                            .arg(r)
                            .arg(stored.toString(), shown.toString(),
                                 QString::fromLatin1(shown.typeName()))));
            }
        }
    }
}

// Gives each call a new numbered folder, f1, f2 and so on, with the copy alone in it. Tests can
// then list the folder and count any extra file as something the editor left behind. The counter
// is static, so numbers do not repeat between tests or data rows.
QString TestAccessWrite::freshCopy(const QString& fixtureName, const QString& name) {
    const QString path = TestSupport::fixture(fixtureName);
    if (path.isEmpty())
        return {};
    static int serial = 0;
    const QString folder = dir_.filePath(u"f%1"_s.arg(++serial));
    QDir().mkpath(folder);
    // The owner needs write permission on the folder as well as on the file, because the editor
    // refuses a database whose folder it cannot write to.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copyOf(path, u"f%1/%2"_s.arg(serial).arg(name));
}

// One write, then: the driver reads the new value back through a fresh connection and every
// other value as before, and only the value's bytes and its NULL bit differ from the backup.
void TestAccessWrite::checkEdit(const QString& path, const QString& table, std::size_t position,
                                const QString& column, const QVariant& value) {
    // Both the driver's view and the raw bytes are taken before the write; the checks below
    // measure against these two and never against values written into the test.
    const DriverTable before = throughDriver(path, table);
    const QByteArray bytesBefore = readAll(path);
    AccessFileEditor editor(path);
    QVERIFY_THROWS_NO_EXCEPTION(editor.write(changeOf(before, table, position, column, value)));

    // The backup must hold the file as it stood just before this write. When checkEdit runs
    // several times on one path, the backup therefore has to move on with each write.
    QCOMPARE(readAll(AccessFileEditor::backupPath(path)), bytesBefore);
    // Places are computed from the old bytes. That holds for the new file too, since an edit must
    // not move anything: the checks below allow a change in the value's own bytes and in its mask
    // byte, and no change in size.
    const CellPlace place = placeOf(path, bytesBefore, table, position, column);
    for (const std::size_t at : differences(readAll(path), bytesBefore))
        QVERIFY2(at == place.maskAt ||
                     (at >= place.valueAt && at < place.valueAt + place.valueLength),
                 qPrintable(u"byte %1 changed"_s.arg(at)));
    QCOMPARE(readAll(path).size(), bytesBefore.size());

    const DriverTable after = throughDriver(path, table);
    QCOMPARE(after.rows.size(), before.rows.size());
    const std::size_t c = columnIndex(after, column);
    const JetReader reader(bytesBefore, charsetOf(path));
    const JetType type =
        reader.table(reader.catalogEntry(table)->definitionPage).column(column)->type;
    // The expected value goes through encode and decode first, so it takes the form the column can
    // hold. The text "42" for an Integer column is then compared as the number 42, and a double
    // meant for a Single column as the nearest float. NULL has nothing to encode.
    const QVariant stored = value.isNull() || type == JetType::YesNo
                                ? value
                                : JetValue::decode(type, JetValue::encode(type, value).constData());
    QVERIFY2(JetValue::sameValue(type,
                                 type == JetType::YesNo ? QVariant(JetValue::truth(value)) : stored,
                                 after.rows[position][c]),
             qPrintable(after.rows[position][c].toString()));
    // Every other cell is compared as the driver shows it. This catches damage the byte check
    // could miss, such as a neighbour that shares the mask byte turning NULL.
    for (std::size_t r = 0; r < after.rows.size(); ++r)
        for (std::size_t k = 0; k < after.columns.size(); ++k)
            if (r != position || k != c)
                QCOMPARE(after.rows[r][k], before.rows[r][k]);
    // The lock file the editor takes for a write must be gone once the write has succeeded, or the
    // next one would be refused as if another program had the database open.
    QVERIFY(!QFileInfo::exists(AccessLockFile::pathFor(path)));
}

void TestAccessWrite::deletedRowIsSkipped_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("Jet 3") << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s;
    QTest::newRow("Jet 4") << u"DateTestDatabase.mdb"_s << u"DateTest"_s << u"IDCol"_s;
}

// A row deleted as Access deletes one (its slot flagged, the definition's count one less) is
// skipped as the driver skips it, and the rows after it are still written where the grid saw
// them.
void TestAccessWrite::deletedRowIsSkipped() {
    // Makes the deletion by patching two bytes, confirms that reader and driver then agree on what
    // is left, and ends with a normal edit at the deleted row's position.
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    const QString path = freshCopy(fixtureName, u"deleted.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    QByteArray bytes = readAll(path);
    {
        const JetReader reader(bytes, charsetOf(path));
        const std::uint32_t page = reader.catalogEntry(table)->definitionPage;
        const JetTable t = reader.table(page);
        const JetRow& row = t.rows.at(3);
        // Each slot entry takes two bytes, and the flag 0x40 goes into the second. For slot 3 the
        // byte lies at 0x0a + 6 + 1 = 17 within the page in Jet 3 and at 0x0e + 6 + 1 = 21 in Jet
        // 4.
        const std::size_t slotAt =
            row.page * reader.pageSize() + (reader.isJet3() ? 0x0a : 0x0e) + 2u * row.slot + 1u;
        bytes[static_cast<qsizetype>(slotAt)] =
            static_cast<char>(bytes[static_cast<qsizetype>(slotAt)] | 0x40);
        // Lowers just the first byte of the count, which is enough while that byte is not zero.
        // The 830 rows of Orders are 0x33E, so 0x3E becomes 0x3D and the count reads 829.
        const std::size_t countAt = page * reader.pageSize() + (reader.isJet3() ? 0x0c : 0x10);
        bytes[static_cast<qsizetype>(countAt)] =
            static_cast<char>(bytes[static_cast<qsizetype>(countAt)] - 1);
    }
    writeAll(path, bytes);
    // The table is parsed again from the changed bytes; the one read in the block above still
    // contains the deleted row.
    const JetReader reader(bytes, charsetOf(path));
    const JetTable t = reader.table(reader.catalogEntry(table)->definitionPage);
    const DriverTable driver = throughDriver(path, table);
    QCOMPARE(t.rows.size(), driver.rows.size());
    QCOMPARE(t.rows.size(), std::size_t(t.recordedRows));
    const JetColumn& c = *t.column(column);
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const auto at = reader.fixedValueOffset(t, t.rows[r], c);
        QVERIFY(JetValue::sameValue(c.type, JetValue::decode(c.type, bytes.constData() + *at),
                                    driver.rows[r][columnIndex(driver, column)]));
    }
    // Position 3 was the deleted row's and now belongs to the row that followed it. An editor that
    // still counted the deleted slot would write 31 into the wrong record.
    checkEdit(path, table, 3, column, QVariant::fromValue<qlonglong>(31));
}

// Covers the fixed-length column types at or near the limits of their ranges in both formats. A
// type the fixture lacks at a suitable place is made by retyping a column that is at least as
// wide, so no other value has to move.
void TestAccessWrite::edits_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("position");
    QTest::addColumn<QVariant>("value");
    // Any other value is a JetType cast to int, as Qt Test passes it on as a plain int.
    QTest::addColumn<int>("retypeAs"); // 0: as the fixture has it
    const QString jet3 = u"nwind.mdb"_s;
    const QString jet4 = u"DateTestDatabase.mdb"_s;
    const auto integer = [](qlonglong v) { return QVariant::fromValue<qlonglong>(v); };
    // Times are built as UTC, so the machine's time zone and its daylight saving gaps cannot shift
    // the value on its way to the file.
    const auto moment = [](int y, int mo, int d, int h, int mi, int s) {
        return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
    };
    QTest::newRow("Jet 3 Byte lowest")
        << jet3 << u"Products"_s << u"ReorderLevel"_s << 3 << integer(0) << int(JetType::Byte);
    QTest::newRow("Jet 3 Byte highest")
        << jet3 << u"Products"_s << u"ReorderLevel"_s << 4 << integer(255) << int(JetType::Byte);
    QTest::newRow("Jet 3 Integer lowest")
        << jet3 << u"Products"_s << u"UnitsInStock"_s << 0 << integer(-32768) << 0;
    QTest::newRow("Jet 3 Integer negative")
        << jet3 << u"Products"_s << u"UnitsInStock"_s << 1 << integer(-2) << 0;
    QTest::newRow("Jet 3 Integer highest")
        << jet3 << u"Order Details"_s << u"Quantity"_s << 2154 << integer(32767) << 0;
    QTest::newRow("Jet 3 Integer as text")
        << jet3 << u"Products"_s << u"UnitsOnOrder"_s << 10 << QVariant(u"42"_s) << 0;
    // The table's name has a letter outside ASCII, so finding it in a Jet 3 file also depends on
    // the charset given to JetReader.
    QTest::newRow("Jet 3 Long lowest")
        << jet3 << u"Umsätze"_s << u"ShipVia"_s << 0 << integer(-2147483648LL) << 0;
    QTest::newRow("Jet 3 Long highest")
        << jet3 << u"Umsätze"_s << u"ShipVia"_s << 829 << integer(2147483647LL) << 0;
    QTest::newRow("Jet 3 Currency large")
        << jet3 << u"Orders"_s << u"Freight"_s << 5 << QVariant(99999999999.9999) << 0;
    // Currency is a 64-bit integer counting ten-thousandths, so -0.0001 is stored as -1, the
    // smallest step below zero. The case before it, 99999999999.9999, is stored as
    // 999999999999999, still exact in a double.
    QTest::newRow("Jet 3 Currency negative")
        << jet3 << u"Order Details"_s << u"UnitPrice"_s << 7 << QVariant(-0.0001) << 0;
    // The largest finite float, written out as a double. A conversion that rounded it upwards
    // would give infinity.
    QTest::newRow("Jet 3 Single largest")
        << jet3 << u"Order Details"_s << u"Discount"_s << 6 << QVariant(3.4028234663852886e38) << 0;
    QTest::newRow("Jet 3 Single fraction")
        << jet3 << u"Order Details"_s << u"Discount"_s << 0 << QVariant(-0.375) << 0;
    QTest::newRow("Jet 3 Double largest")
        << jet3 << u"Orders"_s << u"RequiredDate"_s << 1 << QVariant(1.7976931348623157e308)
        << int(JetType::Double);
    QTest::newRow("Jet 3 Double tiny") << jet3 << u"Orders"_s << u"RequiredDate"_s << 2
                                       << QVariant(-2.5e-300) << int(JetType::Double);
    QTest::newRow("Jet 3 Date/Time")
        << jet3 << u"Orders"_s << u"RequiredDate"_s << 3 << moment(2024, 2, 29, 12, 34, 56) << 0;
    QTest::newRow("Jet 3 Date/Time as text") << jet3 << u"Umsätze"_s << u"RequiredDate"_s << 4
                                             << QVariant(u"1999-12-31 23:59:59"_s) << 0;
    QTest::newRow("Jet 3 Yes") << jet3 << u"Products"_s << u"Discontinued"_s << 0 << QVariant(true)
                               << 0;
    QTest::newRow("Jet 3 No") << jet3 << u"Products"_s << u"Discontinued"_s << 4 << QVariant(false)
                              << 0;
    QTest::newRow("Jet 4 Long lowest")
        << jet4 << u"DateTest"_s << u"IDCol"_s << 0 << integer(-2147483648LL) << 0;
    QTest::newRow("Jet 4 Long highest")
        << jet4 << u"DateTest"_s << u"IDCol"_s << 5 << integer(2147483647LL) << 0;
    QTest::newRow("Jet 4 Date/Time last day")
        << jet4 << u"DateTest"_s << u"DateTimeCol"_s << 0 << moment(9999, 12, 31, 23, 59, 59) << 0;
    QTest::newRow("Jet 4 Date/Time first year")
        << jet4 << u"DateTest"_s << u"DateCol"_s << 4 << moment(100, 1, 1, 0, 0, 0) << 0;
    // Dates are doubles counting days from 1899-12-30, and before that day the fraction still
    // counts forward from midnight. 6:00 on 1899-12-29 is therefore -1.25, and not -0.75 as plain
    // subtraction of moments would give.
    QTest::newRow("Jet 4 Date/Time before 1899-12-30")
        << jet4 << u"DateTest"_s << u"TimeCol"_s << 5 << moment(1899, 12, 29, 6, 0, 0) << 0;
    QTest::newRow("Jet 4 Date/Time ordinary")
        << jet4 << u"DateTest"_s << u"TimeCol"_s << 0 << moment(2001, 9, 9, 1, 46, 40) << 0;
    QTest::newRow("Jet 4 Date/Time as slashed text")
        << jet4 << u"DateTest"_s << u"DateTimeCol"_s << 5 << QVariant(u"2003/7/4 8:09:10"_s) << 0;
    QTest::newRow("Jet 4 Byte") << jet4 << u"DateTest"_s << u"IDCol"_s << 2 << integer(200)
                                << int(JetType::Byte);
    QTest::newRow("Jet 4 Integer")
        << jet4 << u"DateTest"_s << u"IDCol"_s << 3 << integer(-32768) << int(JetType::Integer);
    QTest::newRow("Jet 4 Currency") << jet4 << u"DateTest"_s << u"DateCol"_s << 1
                                    << QVariant(-12345.6789) << int(JetType::Currency);
    QTest::newRow("Jet 4 Single") << jet4 << u"DateTest"_s << u"IDCol"_s << 1 << QVariant(1.5e-30)
                                  << int(JetType::Single);
    QTest::newRow("Jet 4 Double") << jet4 << u"DateTest"_s << u"DateCol"_s << 2
                                  << QVariant(-1.7976931348623157e308) << int(JetType::Double);
}

void TestAccessWrite::edits() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, position);
    QFETCH(QVariant, value);
    QFETCH(int, retypeAs);
    const QString path = freshCopy(fixtureName, u"edit.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    if (retypeAs != 0) {
        const auto type = static_cast<JetType>(retypeAs);
        // The length written into the definition has to suit the type: 1 for Byte, 2 for Integer,
        // 4 for Single and Long, and 8 for the rest used here, Currency and Double. IDCol retyped
        // as Integer, for example, then uses two of its bytes.
        const std::uint16_t length = type == JetType::Byte                              ? 1
                                     : type == JetType::Integer                         ? 2
                                     : type == JetType::Single || type == JetType::Long ? 4
                                                                                        : 8;
        retype(path, table, column, type, length);
        // A failed check inside retype returns from retype alone. Without this the edit would run
        // on a file that was not retyped and report a misleading second failure.
        if (QTest::currentTestFailed())
            return;
    }
    checkEdit(path, table, static_cast<std::size_t>(position), column, value);
}

// The columns here are of types that can be NULL. Yes/No is absent because it has no NULL;
// valuesRefused covers that refusal.
void TestAccessWrite::nullAndBack_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("Jet 3 Currency")
        << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s << QVariant(12.5);
    QTest::newRow("Jet 3 Integer") << u"nwind.mdb"_s << u"Products"_s << u"ReorderLevel"_s
                                   << QVariant::fromValue<qlonglong>(7);
    QTest::newRow("Jet 3 Single") << u"nwind.mdb"_s << u"Order Details"_s << u"Discount"_s
                                  << QVariant(0.5);
    QTest::newRow("Jet 4 Date/Time")
        << u"DateTestDatabase.mdb"_s << u"DateTest"_s << u"DateTimeCol"_s
        << QVariant(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QTest::newRow("Jet 4 Long") << u"DateTestDatabase.mdb"_s << u"DateTest"_s << u"IDCol"_s
                                << QVariant::fromValue<qlonglong>(-5);
}

// A value becomes NULL, a value again, and NULL again, in a file whose name the driver's
// connection string could not hold.
void TestAccessWrite::nullAndBack() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    // The file name mixes Chinese characters, a space, a semicolon and braces. The last two have a
    // meaning of their own in a connection string, so a path pasted into one unquoted would be cut
    // short or misread.
    const QString path = freshCopy(fixtureName, u"北风 贸易;{x}.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    // Three writes to one cell of one file. From the second on, the editor finds a backup it made
    // itself and must replace it, which checkEdit verifies by comparing the backup with the bytes
    // just before each write.
    for (const QVariant& next : {QVariant(), value, QVariant()}) {
        checkEdit(path, table, 1, column, next);
        if (QTest::currentTestFailed())
            return;
        // Asks the driver directly whether the cell is NULL, so the test does not rest on how
        // JetValue::sameValue treats a NULL.
        QCOMPARE(throughDriver(path, table)
                     .rows[1][columnIndex(throughDriver(path, table), column)]
                     .isNull(),
                 next.isNull());
    }
}

namespace {

// The ways a copy of a fixture is made one that must not be written.
enum class Spoil {
    None,
    Encrypted,
    Password,
    ReadOnlyFile,
    ReadOnlyFolder,
    LockFile,
    Linked,
    RowCount,
    NewerFormat,
};

// Flipping a bit of page 0's scrambled part flips that bit of what it holds.
void flipHeaderBit(QByteArray& bytes, std::size_t at) {
    bytes[static_cast<qsizetype>(at)] = static_cast<char>(bytes[static_cast<qsizetype>(at)] ^ 0x01);
}

// Turns a good copy into one the editor must refuse. The cases that patch bytes leave the switch
// with `break` and are written back at the end; those that act on permissions or on another file
// return at once.
void spoil(const QString& path, Spoil how, const QString& table) {
    QByteArray bytes = readAll(path);
    const JetReader reader(bytes, charsetOf(path));
    switch (how) {
    case Spoil::None:
        return;
    case Spoil::Encrypted:
        flipHeaderBit(bytes, 0x3e);
        break;
    case Spoil::NewerFormat:
        bytes[0x14] = 2;
        break;
    case Spoil::Password:
        flipHeaderBit(bytes, 0x42);
        break;
    case Spoil::ReadOnlyFile:
        // Returns without reaching writeAll, which could no longer open the file for writing and
        // would end the program.
        QFile::setPermissions(path, QFile::ReadOwner);
        return;
    case Spoil::ReadOnlyFolder:
        QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner);
        return;
    case Spoil::LockFile:
        // Puts a file where Access would keep its lock, which the editor has to take for another
        // program's. The database itself stays unchanged.
        writeAll(AccessLockFile::pathFor(path), QByteArray(64, ' '));
        return;
    case Spoil::Linked: {
        // The catalog's entry for the table says it is a link to a table of another file.
        const JetTable objects = reader.table(2);
        // Finds the table's entry by its name in the catalog's own rows and changes its type in
        // place. Rows without a name are skipped before the name is decoded.
        for (const JetRow& row : objects.rows) {
            const auto name = reader.variableValue(row, *objects.column(u"Name"_s));
            if (!name || reader.text(*name) != table)
                continue;
            const auto at = reader.fixedValueOffset(objects, row, *objects.column(u"Type"_s));
            bytes[static_cast<qsizetype>(*at)] = 6;
        }
        break;
    }
    case Spoil::RowCount: {
        // Raises the first byte of the recorded row count by one and leaves the rows alone. For
        // Orders 0x3E becomes 0x3F, so the definition claims 831 records where 830 can be read;
        // for DateTest it claims 7 against 6.
        const std::size_t at = reader.catalogEntry(table)->definitionPage * reader.pageSize() +
                               (reader.isJet3() ? 0x0c : 0x10);
        bytes[static_cast<qsizetype>(at)] =
            static_cast<char>(bytes[static_cast<qsizetype>(at)] + 1);
        break;
    }
    }
    writeAll(path, bytes);
}

} // namespace

// Each row names a column, the way the copy is spoiled and a piece of the message expected. With
// Spoil::None the reason lies in the column or table itself, otherwise in the file or its
// surroundings.
void TestAccessWrite::refusals_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("spoil");
    QTest::addColumn<QString>("reason");
    const QString jet3 = u"nwind.mdb"_s;
    const QString jet4 = u"DateTestDatabase.mdb"_s;
    const auto as = [](Spoil s) { return int(s); };
    QTest::newRow("primary key") << jet3 << u"Orders"_s << u"OrderID"_s << as(Spoil::None)
                                 << u"列“OrderID”被索引使用（主键也是索引）"_s;
    QTest::newRow("indexed date") << jet3 << u"Orders"_s << u"OrderDate"_s << as(Spoil::None)
                                  << u"列“OrderDate”被索引使用"_s;
    QTest::newRow("text") << jet3 << u"Orders"_s << u"ShipName"_s << as(Spoil::None)
                          << u"列“ShipName”是文本列"_s;
    QTest::newRow("Jet 4 text") << jet4 << u"DateTest"_s << u"ShortTextCol"_s << as(Spoil::None)
                                << u"列“ShortTextCol”是文本列"_s;
    QTest::newRow("memo") << jet4 << u"DateTest"_s << u"LongTextCol"_s << as(Spoil::None)
                          << u"列“LongTextCol”是备注列"_s;
    QTest::newRow("OLE") << jet3 << u"Employees"_s << u"Photo"_s << as(Spoil::None)
                         << u"列“Photo”是 OLE 对象列"_s;
    QTest::newRow("system table") << jet3 << u"MSysObjects"_s << u"Flags"_s << as(Spoil::None)
                                  << u"“MSysObjects”是系统表"_s;
    QTest::newRow("linked table") << jet3 << u"Shippers"_s << u"ShipperID"_s << as(Spoil::Linked)
                                  << u"“Shippers”是链接表"_s;
    QTest::newRow("Jet 3 encrypted")
        << jet3 << u"Orders"_s << u"Freight"_s << as(Spoil::Encrypted) << u"是加密的"_s;
    QTest::newRow("Jet 4 encrypted")
        << jet4 << u"DateTest"_s << u"IDCol"_s << as(Spoil::Encrypted) << u"是加密的"_s;
    QTest::newRow("Access 2007 format")
        << jet4 << u"DateTest"_s << u"IDCol"_s << as(Spoil::NewerFormat)
        << u"是 Access 2007 或更新的格式"_s;
    QTest::newRow("Jet 3 password")
        << jet3 << u"Orders"_s << u"Freight"_s << as(Spoil::Password) << u"设有数据库密码"_s;
    QTest::newRow("Jet 4 password")
        << jet4 << u"DateTest"_s << u"IDCol"_s << as(Spoil::Password) << u"设有数据库密码"_s;
    QTest::newRow("read-only file")
        << jet3 << u"Orders"_s << u"Freight"_s << as(Spoil::ReadOnlyFile) << u"是只读的"_s;
    QTest::newRow("read-only folder") << jet4 << u"DateTest"_s << u"IDCol"_s
                                      << as(Spoil::ReadOnlyFolder) << u"所在的文件夹不可写"_s;
    QTest::newRow("lock file") << jet3 << u"Orders"_s << u"Freight"_s << as(Spoil::LockFile)
                               << u"另一个程序（例如 Access）正打开着这个数据库"_s;
    QTest::newRow("Jet 3 row count") << jet3 << u"Orders"_s << u"Freight"_s << as(Spoil::RowCount)
                                     << u"表“Orders”的定义记录了 831 条记录，文件中却读到 830 条"_s;
    QTest::newRow("Jet 4 row count") << jet4 << u"DateTest"_s << u"IDCol"_s << as(Spoil::RowCount)
                                     << u"表“DateTest”的定义记录了 7 条记录，文件中却读到 6 条"_s;
}

// Each refusal is said for the column before anything is typed, and a write is refused with it
// and leaves the folder as it was.
void TestAccessWrite::refusals() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    // This local hides the function of the same name, which is why the call below is written
    // `::spoil`.
    QFETCH(int, spoil);
    QFETCH(QString, reason);
    const QString path = freshCopy(fixtureName, u"refuse.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    // Read before the copy is spoiled, so the change posted later carries ordinary values and the
    // refusal can come from nothing but the spoiling or the column.
    const DriverTable read = throughDriver(path, table);
    QVERIFY(!read.rows.empty());
    ::spoil(path, static_cast<Spoil>(spoil), table);
    // Taken after the spoiling: a refused write must leave this state, with its foreign lock file
    // or its changed header, and not the fixture's.
    const QByteArray bytes = readAll(path);
    const QStringList files = filesIn(QFileInfo(path).absolutePath());

    // Created after the spoiling, so the editor meets the file in its spoiled state from the
    // start.
    AccessFileEditor editor(path);
    // A refusal may concern the whole file or a single column. The two texts are joined so that
    // one check finds the reason in either of them.
    const QString said = editor.fileRefusal() + u"|"_s +
                         editor.columnRefusals(table, read.columns)[columnIndex(read, column)];
    QVERIFY2(said.contains(reason), qPrintable(said));
    try {
        // The same reason must come back from the write itself, so a caller that skipped the two
        // questions above is still stopped.
        editor.write(changeOf(read, table, 0, column, QVariant::fromValue<qlonglong>(1)));
        QFAIL("written");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
    QCOMPARE(readAll(path), bytes);
    // An equal listing shows that no backup, working copy or lock file was left, and that a lock
    // file belonging to someone else was not removed.
    QCOMPARE(filesIn(QFileInfo(path).absolutePath()), files);
    // Gives the folder its write permission back after the read-only folder case; without it the
    // temporary folder could not delete the files inside.
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The numbers lie one step outside a range: 256 and -1 for Byte, 32768 for Integer, 2147483648 for
// Long. The others fail for their form: a fraction for a whole-number column, words, a year after
// 9999, and NULL for Yes/No.
void TestAccessWrite::valuesRefused_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("retypeAs");
    QTest::addColumn<QString>("reason");
    const QString jet3 = u"nwind.mdb"_s;
    const QString jet4 = u"DateTestDatabase.mdb"_s;
    const auto integer = [](qlonglong v) { return QVariant::fromValue<qlonglong>(v); };
    QTest::newRow("Byte above 255") << jet3 << u"Products"_s << u"ReorderLevel"_s << integer(256)
                                    << int(JetType::Byte) << u"“256”不是字节列可以存放的值"_s;
    QTest::newRow("Byte below 0") << jet3 << u"Products"_s << u"ReorderLevel"_s << integer(-1)
                                  << int(JetType::Byte) << u"“-1”不是字节列可以存放的值"_s;
    QTest::newRow("Integer above its range")
        << jet3 << u"Products"_s << u"UnitsInStock"_s << integer(32768) << 0
        << u"“32768”不是整型列可以存放的值"_s;
    QTest::newRow("Long above its range")
        << jet4 << u"DateTest"_s << u"IDCol"_s << integer(2147483648LL) << 0
        << u"“2147483648”不是长整型列可以存放的值"_s;
    QTest::newRow("Long with a fraction") << jet4 << u"DateTest"_s << u"IDCol"_s << QVariant(1.5)
                                          << 0 << u"“1.5”不是长整型列可以存放的值"_s;
    QTest::newRow("Long from words") << jet4 << u"DateTest"_s << u"IDCol"_s << QVariant(u"abc"_s)
                                     << 0 << u"“abc”不是长整型列可以存放的值"_s;
    QTest::newRow("Date after 9999")
        << jet4 << u"DateTest"_s << u"DateCol"_s
        << QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)) << 0
        << u"不是日期/时间列可以存放的值"_s;
    QTest::newRow("Date from words")
        << jet3 << u"Orders"_s << u"RequiredDate"_s << QVariant(u"明天"_s) << 0
        << u"“明天”不是日期/时间列可以存放的值"_s;
    QTest::newRow("Yes/No made NULL") << jet3 << u"Products"_s << u"Discontinued"_s << QVariant()
                                      << 0 << u"“是/否”列“Discontinued”不能为空"_s;
}

// A value the column cannot hold is refused, and nothing is written.
void TestAccessWrite::valuesRefused() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(int, retypeAs);
    QFETCH(QString, reason);
    const QString path = freshCopy(fixtureName, u"value.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    if (retypeAs != 0) {
        // A length of 1 is right because the rows that ask for retyping here all ask for Byte.
        retype(path, table, column, static_cast<JetType>(retypeAs), 1);
        if (QTest::currentTestFailed())
            return;
    }
    const DriverTable read = throughDriver(path, table);
    const QByteArray bytes = readAll(path);
    AccessFileEditor editor(path);
    try {
        // The column itself may be written, as the edit tests show for the same columns, so the
        // refusal has to come from the value.
        editor.write(changeOf(read, table, 4, column, value));
        QFAIL("written");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(reason), qPrintable(e.text()));
    }
    QCOMPARE(readAll(path), bytes);
    // The database is the folder's single file, so the value was turned down without a backup
    // being left.
    QCOMPARE(filesIn(QFileInfo(path).absolutePath()), QStringList{u"value.mdb"_s});
}

// The other program changes the same cell, another cell of the row, or sets another cell to NULL.
// Its value must differ from the fixture's, or the row would still match what the grid read and
// the post would go through.
void TestAccessWrite::changedByAnotherWriter_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("otherColumn");
    QTest::addColumn<QVariant>("otherValue");
    QTest::addColumn<int>("position");
    QTest::newRow("Jet 3 the same value")
        << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s << u"Freight"_s << QVariant(1.25) << 1;
    QTest::newRow("Jet 3 another value") << u"nwind.mdb"_s << u"Products"_s << u"UnitsInStock"_s
                                         << u"Discontinued"_s << QVariant(true) << 1;
    QTest::newRow("Jet 3 made NULL")
        << u"nwind.mdb"_s << u"Orders"_s << u"Freight"_s << u"RequiredDate"_s << QVariant() << 1;
    // Rows 1 to 3 hold dates the driver cannot show: only a row it shows whole can be compared.
    QTest::newRow("Jet 4 another value")
        << u"DateTestDatabase.mdb"_s << u"DateTest"_s << u"IDCol"_s << u"TimeCol"_s
        << QVariant(QDateTime(QDate(2000, 1, 1), QTime(1, 2, 3), Qt::UTC)) << 4;
}

// Between the grid's read and its post another program changes the row: the post is refused
// and the file keeps the other program's change.
void TestAccessWrite::changedByAnotherWriter() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, otherColumn);
    QFETCH(QVariant, otherValue);
    QFETCH(int, position);
    const auto row = static_cast<std::size_t>(position);
    const QString path = freshCopy(fixtureName, u"other.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    const DriverTable read = throughDriver(path, table);
    // A second editor plays the other program. Both changes are built from the same `read`, so
    // this one still matches the file, while the one that follows carries a row that is out of
    // date.
    AccessFileEditor other(path);
    QVERIFY_THROWS_NO_EXCEPTION(other.write(changeOf(read, table, row, otherColumn, otherValue)));
    // Taken after the first write, so the last check proves that the other program's change
    // survived and not merely that the file is intact.
    const QByteArray bytes = readAll(path);
    AccessFileEditor editor(path);
    try {
        editor.write(changeOf(read, table, row, column, QVariant::fromValue<qlonglong>(3)));
        QFAIL("written");
    } catch (const DbError& e) {
        // Compared as a whole and not by `contains`: the user should see this sentence exactly,
        // whichever column was changed.
        QCOMPARE(e.text(), u"该记录已被其他用户修改或删除"_s);
    }
    QCOMPARE(readAll(path), bytes);
}

void TestAccessWrite::failedStepLeavesFileAsItWas_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<int>("step");
    for (const QString& fixtureName : {u"nwind.mdb"_s, u"DateTestDatabase.mdb"_s}) {
        // With two fixtures and eight steps this gives sixteen runs. int(step) carries the enum
        // through Qt Test's data table.
        const std::pair<AccessWriteStep, const char*> steps[] = {
            {AccessWriteStep::Lock, "lock"},       {AccessWriteStep::Copy, "copy"},
            {AccessWriteStep::Change, "change"},   {AccessWriteStep::SyncCopy, "sync copy"},
            {AccessWriteStep::Verify, "verify"},   {AccessWriteStep::Backup, "backup"},
            {AccessWriteStep::Replace, "replace"}, {AccessWriteStep::SyncFolder, "sync folder"}};
        for (const auto& [step, name] : steps)
            QTest::addRow("%s %s", qPrintable(fixtureName), name) << fixtureName << int(step);
    }
}

void TestAccessWrite::failedStepLeavesFileAsItWas() {
    QFETCH(QString, fixtureName);
    QFETCH(int, step);
    const QString path = freshCopy(fixtureName, u"fail.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    const bool jet3 = fixtureName == u"nwind.mdb"_s;
    const QString table = jet3 ? u"Orders"_s : u"DateTest"_s;
    const QString column = jet3 ? u"Freight"_s : u"IDCol"_s;
    const DriverTable read = throughDriver(path, table);
    const QByteArray bytes = readAll(path);
    AccessFileEditor editor(path);
    // Makes the editor fail at the chosen step, so each place where a write can break off is
    // reached without a real disk error.
    editor.setFailingStep(static_cast<AccessWriteStep>(step));
    try {
        editor.write(changeOf(read, table, 2, column, QVariant::fromValue<qlonglong>(77)));
        QFAIL("written");
    } catch (const DbError& e) {
        // A failure to lock is left out of the check for the sentence saying that the file was
        // kept as it was; in the other steps the message has to contain it.
        if (static_cast<AccessWriteStep>(step) != AccessWriteStep::Lock)
            QVERIFY2(e.text().contains(u"保持原样，没有改动"_s), qPrintable(e.text()));
    }
    // This holds for the Replace and SyncFolder steps too: a write that reports failure there must
    // not leave the new content in the file.
    QCOMPARE(readAll(path), bytes);
    // Nothing is left behind but, once it was made, the backup.
    QStringList files = filesIn(QFileInfo(path).absolutePath());
    // Removes nothing when the failing step came before the backup was made, so one comparison
    // serves for all the steps.
    files.removeAll(u"fail.mdb.bak"_s);
    QCOMPARE(files, QStringList{u"fail.mdb"_s});
    // And the next write goes through.
    editor.setFailingStep(std::nullopt);
    QVERIFY_THROWS_NO_EXCEPTION(
        editor.write(changeOf(read, table, 2, column, QVariant::fromValue<qlonglong>(77))));
    // The backup has to hold the original bytes, whether or not the failed attempt had already
    // made one.
    QCOMPARE(readAll(AccessFileEditor::backupPath(path)), bytes);
}

// A "<name>.bak" that Quorlin did not write is never replaced; one it wrote is.
void TestAccessWrite::foreignBackupIsKept() {
    const QString path = freshCopy(u"DateTestDatabase.mdb"_s, u"own.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(u"DateTestDatabase.mdb"_s));
    const QString backup = AccessFileEditor::backupPath(path);
    // Puts a file of the user's own at the backup path before the editor has written anything. The
    // write must be refused, as going on would mean replacing this file or working without a
    // backup.
    writeAll(backup, "the user's own backup");
    const DriverTable read = throughDriver(path, u"DateTest"_s);
    const QByteArray bytes = readAll(path);
    AccessFileEditor editor(path);
    try {
        editor.write(
            changeOf(read, u"DateTest"_s, 0, u"IDCol"_s, QVariant::fromValue<qlonglong>(9)));
        QFAIL("written");
    } catch (const DbError& e) {
        QVERIFY2(e.text().contains(u"不是 Quorlin 留下的备份"_s), qPrintable(e.text()));
    }
    QCOMPARE(readAll(backup), QByteArray("the user's own backup"));
    QCOMPARE(readAll(path), bytes);

    // With the foreign file out of the way the same change goes through, and the editor leaves a
    // backup of its own.
    QFile::remove(backup);
    QVERIFY_THROWS_NO_EXCEPTION(editor.write(
        changeOf(read, u"DateTest"_s, 0, u"IDCol"_s, QVariant::fromValue<qlonglong>(9))));
    const QByteArray once = readAll(path);
    // The first write changed IDCol to 9, so `read` no longer matches the file. Posting from it
    // again would be refused as another user's change.
    const DriverTable again = throughDriver(path, u"DateTest"_s);
    QVERIFY_THROWS_NO_EXCEPTION(editor.write(
        changeOf(again, u"DateTest"_s, 0, u"IDCol"_s, QVariant::fromValue<qlonglong>(10))));
    // The backup now holds the state between the two writes, with 9 in the cell, which proves that
    // the editor replaced the backup it had made before.
    QCOMPARE(readAll(backup), once);
}

void TestAccessWrite::longRandomRun_data() {
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("edits");
    QTest::newRow("Jet 4") << u"DateTestDatabase.mdb"_s << u"DateTest"_s << 2000;
    QTest::newRow("Jet 3") << u"nwind.mdb"_s << u"Products"_s << 300;
}

// Random values into random allowed cells, each post made from the values as the grid would
// hold them after the one before, end in a file that verifies and reads back as the model.
void TestAccessWrite::longRandomRun() {
    QFETCH(QString, fixtureName);
    QFETCH(QString, table);
    QFETCH(int, edits);
    const QString path = freshCopy(fixtureName, u"random.mdb"_s);
    if (path.isEmpty())
        QUORLIN_MISSING(TestSupport::fixtureNotFound(fixtureName));
    // Serves as the grid's memory: it is read once and then updated by hand after each write,
    // never from the file. An error in any write therefore shows up as a refusal later or as a
    // difference at the end.
    DriverTable model = throughDriver(path, table);
    AccessFileEditor editor(path);
    // An empty text means that the column may be written, so the random cells are drawn from the
    // columns the editor itself allows.
    const std::vector<QString> refusals = editor.columnRefusals(table, model.columns);
    std::vector<std::size_t> allowed;
    for (std::size_t c = 0; c < refusals.size(); ++c)
        if (refusals[c].isEmpty())
            allowed.push_back(c);
    QVERIFY(!allowed.empty());
    const QByteArray bytes = readAll(path);
    // Describes the file before the edits. The column types taken from it stay valid, as edits
    // change values and not definitions, and its row counts are compared again at the end.
    const JetReader reader(bytes, charsetOf(path));
    const JetTable definition = reader.table(reader.catalogEntry(table)->definitionPage);

    // A fixed seed makes each run produce the same edits, so the edit number in a failure message
    // is enough to reach the same point again.
    QRandomGenerator random(20261226);
    for (int i = 0; i < edits; ++i) {
        const std::size_t row = random.bounded(static_cast<quint32>(model.rows.size()));
        const std::size_t c = allowed[random.bounded(static_cast<quint32>(allowed.size()))];
        const JetType type = definition.column(model.columns[c])->type;
        QVariant value;
        // One write in six sets NULL on average; Yes/No columns are excluded because the editor
        // refuses NULL for them.
        const bool toNull = type != JetType::YesNo && random.bounded(6) == 0;
        if (!toNull) {
            switch (type) {
            case JetType::YesNo:
                value = random.bounded(2) == 1;
                break;
            case JetType::Byte:
                value = QVariant::fromValue<qlonglong>(random.bounded(256));
                break;
            case JetType::Integer:
                // Shifts 0 to 65535 down to -32768 to 32767, the full range of the column. For
                // Long, the cast of a full 32-bit draw does the same.
                value = QVariant::fromValue<qlonglong>(random.bounded(65536) - 32768);
                break;
            case JetType::Long:
                value = QVariant::fromValue<qlonglong>(static_cast<qint32>(random.generate()));
                break;
            case JetType::Currency:
                // Draws a whole number of ten-thousandths, so the value fits Currency's four
                // decimals: a draw of 1234567890 gives 234567890 / 10000 = 23456.789.
                value = static_cast<double>(random.bounded(2000000000) - 1000000000) / 10000.0;
                break;
            case JetType::Single:
                // Rounded to float before it enters the model. The model then holds the very
                // number the file stores, and the next post of this row compares equal.
                value =
                    static_cast<double>(static_cast<float>(random.generateDouble() * 1000 - 500));
                break;
            case JetType::Double:
                value = random.generateDouble() * 1e6 - 5e5;
                break;
            default:
                // The remaining type is Date/Time: days from 1900 into 2091, in whole seconds.
                // Text columns do not get here, since the editor refuses them and they are not in
                // `allowed`.
                value = QDateTime(QDate(1900, 1, 1).addDays(random.bounded(70000)),
                                  QTime::fromMSecsSinceStartOfDay(random.bounded(86400) * 1000),
                                  Qt::UTC);
                break;
            }
        }
        AccessCellChange change;
        change.table = table;
        change.columns = model.columns;
        change.rowAsRead = model.rows[row];
        change.readPosition = row;
        change.column = c;
        change.value = value;
        // A refusal in any round fails the test, as each change is built from the model and must
        // match the row in the file.
        try {
            editor.write(change);
        } catch (const DbError& e) {
            QFAIL(qPrintable(u"edit %1: %2"_s.arg(i).arg(e.text())));
        }
        // Stores the value as it was posted and not as the file would give it back. Later edits of
        // the row thus also test that the editor sees the two forms as equal.
        model.rows[row][c] = value;
    }

    const QByteArray final = readAll(path);
    const JetReader check(final, charsetOf(path));
    // Reads every local table again, not just the edited one. A write that damaged another table's
    // pages would show up as an unreadable table or a different number of rows.
    for (const JetCatalogEntry& entry : check.catalog()) {
        if (!entry.isLocalTable())
            continue;
        const JetTable t = check.table(entry.definitionPage);
        QCOMPARE(t.rows.size(), reader.table(entry.definitionPage).rows.size());
    }
    const DriverTable after = throughDriver(path, table);
    QCOMPARE(after.rows.size(), model.rows.size());
    for (std::size_t r = 0; r < model.rows.size(); ++r)
        for (const std::size_t c : allowed) {
            const JetType type = definition.column(model.columns[c])->type;
            const QVariant& expected = model.rows[r][c];
            const QVariant stored =
                expected.isNull() || type == JetType::YesNo
                    ? expected
                    : JetValue::decode(type, JetValue::encode(type, expected).constData());
            QVERIFY2(JetValue::sameValue(type, stored, after.rows[r][c]),
                     qPrintable(u"row %1 %2: %3 read as %4"_s.arg(r).arg(
                         model.columns[c], expected.toString(), after.rows[r][c].toString())));
        }
}

// Creates a QCoreApplication, so the test needs no display. The .moc file included after it holds
// the meta-object code that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAccessWrite)
#include "tst_accesswrite.moc"
