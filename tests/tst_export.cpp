/*
 * Checks that the rows a grid shows come out whole as CSV or XLSX, and that an export which cannot
 * finish leaves its target untouched. A test fills a table over a connection of its own or takes
 * the Access fixture, opens it in Form1 by a double click, and hands Form1's data set to
 * GridExport. The written file is then read back by small readers kept here, a strict CSV parser
 * and two XML passes over the unzipped workbook, so the exporter is not judged by its own code.
 * The refusal tests instead compare message texts, directory listings and file contents before and
 * after.
 */
#include "app/Forms.h"
#include "app/Unit1.h"
#include "db/TADOConnection.h"
#include "dbui/ExportDialog.h"
#include "dbui/ExportError.h"
#include "dbui/GridExport.h"
#include "dbui/OutputFile.h"
#include "dbui/TDBGrid.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiDriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace UiDriver;

namespace {

// Handed to the connection helpers for either backend, not just SQLite, so the connection that
// makes the rows and the program's own both reach the same data.
const QString sqliteDsnName = u"export"_s;
// Holds the characters that force a CSV field into quotes: a comma, a double quote and a line
// break. It is also pasted between single quotes in an INSERT, so it must not contain an
// apostrophe.
const QString trickyName = u"comma, \"quote\"\nsecond line"_s;

// One CSV field as read back: quoted or not tells an empty string from NULL.
struct CsvField {
    QString text;
    // Stays false for a field without quotes, so a default CsvField equals what parseCsv yields
    // for a NULL.
    bool quoted = false;
};
using CsvRecord = QList<CsvField>;

// Reads RFC 4180 records; false when the text breaks its rules (records end with CRLF).
bool parseCsv(const QString& text, QList<CsvRecord>& records) {
    // Index of the next unread character. Empty text gives no records and counts as valid; on a
    // failure, records completed before the break stay in the list.
    qsizetype i = 0;
    while (i < text.size()) {
        CsvRecord record;
        // One pass reads one field. A comma leads to another pass, so "a," followed by CRLF gives
        // two fields, the second empty; CRLF ends the record.
        for (;;) {
            CsvField field;
            if (i < text.size() && text[i] == u'"') {
                field.quoted = true;
                // Starts behind the opening quote and ends in two ways only: at a closing quote,
                // or with false when the text runs out first. Commas and line breaks in between
                // are plain text here.
                for (++i;; ++i) {
                    if (i >= text.size())
                        return false;
                    if (text[i] == u'"') {
                        // Two quotes in a row stand for one. The extra step skips the second, so
                        // the field "a""b" is read as a"b and the loop goes on behind the pair.
                        if (i + 1 < text.size() && text[i + 1] == u'"') {
                            field.text += u'"';
                            ++i;
                        } else {
                            ++i;
                            break;
                        }
                    } else {
                        field.text += text[i];
                    }
                }
            } else {
                // A bare quote also stops an unquoted field. It is neither a comma nor CRLF, so
                // the check below rejects input such as ab"c instead of taking the quote as text.
                while (i < text.size() && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n' &&
                       text[i] != u'"')
                    field.text += text[i++];
            }
            record << field;
            if (i < text.size() && text[i] == u',') {
                ++i;
                continue;
            }
            // The last record needs its CRLF too: at the end of the text mid returns fewer than
            // two characters and the parse fails. A lone line feed, or text behind a closing
            // quote, fails in the same way.
            if (text.mid(i, 2) != u"\r\n"_s)
                return false;
            i += 2;
            break;
        }
        records << record;
    }
    return true;
}

// Runs the unzip program, whose -p option writes the member's bytes to standard output. A program
// that is not installed, a run over 30 seconds or a non-zero exit code all give an empty array,
// which the XML readers below turn into an empty result, so the failure shows up in the caller's
// comparisons.
QByteArray unzipped(const QString& archive, const QString& member) {
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, archive, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

// A sheet's cells as written: by reference ("B2"), with the type attribute, the style index and
// the value (a number's <v> or an inline string's text).
struct SheetCell {
    // The cell's t attribute, empty when the cell has none; the tests then take the value for a
    // number.
    QString type;
    // Position in the list readStyles returns, not an identifier of a font or a number format.
    int style = 0;
    QString value;
};

// A cell the XML does not contain has no entry in the hash. The tests rely on that to see that a
// NULL was written as no cell, so look cells up with value() or contains(), which add nothing.
struct Sheet {
    QHash<QString, SheetCell> cells;
    QString frozenPane; // the pane element's state and split, "frozen 1" when row 1 is frozen
};

// Walks the XML once and looks at start elements only. A value element does not name its cell, so
// ref carries the reference of the last c element to the v or t that follows inside it. Malformed
// or empty input sets the reader's error, which ends the loop with whatever was gathered by then.
Sheet readSheet(const QByteArray& xml) {
    Sheet sheet;
    QXmlStreamReader reader(xml);
    QString ref;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // For a pane with state "frozen" and ySplit "1" this gives "frozen 1". Without a pane
        // element the string stays empty.
        if (reader.name() == u"pane"_s) {
            sheet.frozenPane =
                a.value(u"state"_s).toString() + u' ' + a.value(u"ySplit"_s).toString();
        } else if (reader.name() == u"c"_s) {
            ref = a.value(u"r"_s).toString();
            // Entered before its value is known, so a cell with a style but no content is still
            // present, with an empty value.
            sheet.cells[ref] = {a.value(u"t"_s).toString(), a.value(u"s"_s).toInt(), QString()};
        } else if (reader.name() == u"v"_s || reader.name() == u"t"_s) {
            // Reads up to the matching end tag, so the reader stands behind the value when the
            // loop goes on.
            sheet.cells[ref].value = reader.readElementText();
        }
    }
    return sheet;
}

// What the workbook's styles say of each cell style: bold or not, and its number format.
struct CellStyle {
    bool bold = false;
    QString numberFormat;
};

// Returns the entries of cellXfs in file order, because a cell's s attribute is an index into that
// list. Each entry's font and number format are resolved on the spot, which works because a styles
// part lists numFmts and fonts ahead of cellXfs.
QList<CellStyle> readStyles(const QByteArray& xml) {
    // Holds only the formats the file declares itself. An identifier without a numFmt element, as
    // the built-in formats have, resolves to an empty string.
    QHash<int, QString> formats;
    QList<bool> boldFonts;
    QList<CellStyle> styles;
    QXmlStreamReader reader(xml);
    // The last of the three listed groups entered. It keeps xf elements of cellStyleXfs out of the
    // result, where they would shift each index, and keeps font elements that come after the fonts
    // group from being counted as fonts. End tags do not reset it.
    QString section;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        const auto name = reader.name();
        if (name == u"fonts"_s || name == u"cellXfs"_s || name == u"cellStyleXfs"_s)
            section = name.toString();
        else if (name == u"numFmt"_s)
            formats[a.value(u"numFmtId"_s).toInt()] = a.value(u"formatCode"_s).toString();
        else if (name == u"font"_s && section == u"fonts"_s)
            boldFonts << false;
        else if (name == u"b"_s && section == u"fonts"_s)
            boldFonts.last() = true;
        else if (name == u"xf"_s && section == u"cellXfs"_s)
            styles << CellStyle{boldFonts.value(a.value(u"fontId"_s).toInt()),
                                formats.value(a.value(u"numFmtId"_s).toInt())};
    }
    return styles;
}

// Makes export_rows afresh through a separate connection, then connects the program and opens the
// table, after which shownRows() refers to these three rows. Returns false when a statement fails,
// the table does not open or the grid shows another number of rows.
bool prepareRows(const QString& backend) {
    TADOConnection admin;
    admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
    // One column for each kind of value the formats treat differently: integer, text, decimal,
    // floating point, date, and date with time. The last column is there for NULL against an empty
    // string.
    const QString create = u"CREATE TABLE export_rows (id INTEGER PRIMARY KEY, name VARCHAR(40), "
                           "amount DECIMAL(10,2), ratio DOUBLE, born DATE, stamp DATETIME, "
                           "note VARCHAR(40))"_s;
    // The rows run in order, so the table exists before the inserts. Row 1 has a NULL note and row
    // 2 an empty one; row 2 also has the name with special characters and NULL dates, and row 3 a
    // NULL ratio and text beyond ASCII. The expected values in the read-back tests depend on these
    // literals.
    for (const QString& sql : {
             u"DROP TABLE IF EXISTS export_rows"_s,
             create,
             u"INSERT INTO export_rows VALUES (1, '张三', 12.50, 0.25, '2024-02-29', "
             "'2024-02-29 13:45:30', NULL)"_s,
             u"INSERT INTO export_rows VALUES (2, '"_s + trickyName +
                 u"', -3.00, -1.5, NULL, NULL, '')"_s,
             u"INSERT INTO export_rows VALUES (3, 'Ünïcödé 北京', 0, NULL, '1999-12-31', "
             "'1999-12-31 23:59:59', '备注')"_s,
         }) {
        if (!TestSupport::exec(admin, sql))
            return false;
    }
    connectBackend(backend, sqliteDsnName);
    return doubleClickTable(u"export_rows"_s) && gridRows() == 3;
}

// A macro and not a function, because QSKIP and QVERIFY return from the function they stand in:
// inside a helper they would leave the helper and let the test run on. The check for a server
// comes first, so that a missing one skips the test rather than failing it.
#define PREPARE_ROWS(backend)                                                                      \
    do {                                                                                           \
        if ((backend) == u"mariadb"_s && !TestSupport::mariaDb())                                  \
            QSKIP("no MariaDB test server");                                                       \
        QVERIFY(prepareRows(backend));                                                             \
    } while (false)

// Also a macro so that its checks leave the test itself. The count of 830 is what the callers'
// later numbers build on: 831 CSV records and a last sheet row 831, each with the title row added.
#define OPEN_ORDERS()                                                                              \
    do {                                                                                           \
        QUORLIN_REQUIRE_FIXTURE(nwind, "nwind.mdb");                                               \
        connectAccess(nwind);                                                                      \
        QVERIFY(doubleClickTable(u"Orders"_s));                                                    \
        QCOMPARE(gridRows(), 830);                                                                 \
    } while (false)

// Dereferences the data source's current data set without a check, so a table must have been
// opened first.
const TDataSet& shownRows() {
    return *Form1->DataSource1.DataSet();
}

// For exports that should succeed: true only if the rows were written and exactly one message box
// appeared, naming the path. The box collector has to exist before the export starts, since the
// box appears while exportRows is still running. Tests that expect a refusal call exportRows
// themselves to look at the texts.
bool exportShown(const QString& path, ExportFormat format, bool byteOrderMark = true) {
    MessageBoxAnswerer boxes;
    const bool written = GridExport::exportRows(Form1, shownRows(), {path, format, byteOrderMark});
    if (written && (boxes.texts.size() != 1 || !boxes.texts.first().contains(path)))
        return false;
    return written;
}

// Every file in `dir`, hidden ones included.
QStringList filesIn(const QString& dir) {
    // QDir::System adds entries that are neither plain files nor directories, such as pipes.
    // Callers compare the whole list with a single name, so a leftover of any of these kinds fails
    // them.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Joins a record with bars so that one comparison covers it. Quoted fields get their quotes back
// without doubling inner ones: a NULL then shows as nothing between two bars, an empty string as a
// pair of quotes.
QString text(const CsvRecord& record) {
    QStringList fields;
    for (const CsvField& f : record)
        fields << (f.quoted ? u"\""_s + f.text + u"\""_s : f.text);
    return fields.join(u'|');
}

// What identifies a directory entry and its kind, its link not followed.
QString entryIdentity(const QString& path) {
    struct stat status {};
    // lstat describes a symbolic link itself, so replacing the link by a file is noticed even when
    // both lead to the same content.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return u"missing"_s;
    // The mode is printed in octal with its file type bits, so a FIFO with permissions 0600 gives
    // 10600 and a change of kind changes the text. The size counts for regular files only and is 0
    // for the rest.
    return u"inode %1 mode %2 device %3 size %4"_s.arg(status.st_ino)
        .arg(status.st_mode, 0, 8)
        .arg(status.st_rdev)
        .arg(S_ISREG(status.st_mode) ? status.st_size : 0);
}

// Hidden files in `dir` whose names start as a temporary file's for `name` would.
QStringList temporariesFor(const QString& dir, const QString& name) {
    // The name becomes part of a wildcard pattern: for "pipe" it is ".pipe*". Directories are
    // listed as well as files.
    return QDir(dir).entryList({u"."_s + name + u"*"_s},
                               QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Limits the size of files this process writes for as long as it lives.
class FileSizeLimit {
public:
    // Saves the old limit and signal handler before changing either, so the destructor can put
    // both back. The signal is ignored before the limit is lowered, so at no moment can a long
    // write end the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // Beyond the limit a write fails with EFBIG, rather than the signal ending the test.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Copied from the saved limit so that the hard limit keeps its value. Only the soft one is
        // lowered, and a process without privileges may raise that again up to the hard limit.
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse: the limit is raised first, while the signal is still
    // ignored, and the handler comes back last.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy's destructor would lift the limit while the first object still counts on it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    // What std::signal returned when the signal was set to be ignored; the destructor passes it
    // back unchanged.
    void (*previousHandler_)(int) = nullptr;
};

// The single column "backend" is fetched by that name in the test, so both must change together.
void addBackends() {
    QTest::addColumn<QString>("backend");
    QTest::newRow("mariadb") << u"mariadb"_s;
    QTest::newRow("sqlite") << u"sqlite"_s;
}

} // namespace

// Qt Test runs the private slots in the order declared and takes the rows for a test from the slot
// of the same name ending in _data. The tests do not build on each other: whatever table or file
// one needs, it makes or opens itself.
class TestExport : public QObject {
    Q_OBJECT
private slots:
    void csvReadsBack_data();
    void csvReadsBack();
    void csvOfAnAccessTable();
    void xlsxReadsBack_data() { addBackends(); }
    void xlsxReadsBack();
    void xlsxOfAnAccessTable();
    void xlsxDatesCountAsExcelDoes_data();
    void xlsxDatesCountAsExcelDoes();
    void unfinishedExportLeavesNothing_data();
    void unfinishedExportLeavesNothing();
    void chooserDecidesFormatAndMark();
    void exportThroughALinkReplacesItsFile();
    void exportFollowsTheShownOrder();
    void onlyRegularFilesAreReplaced_data();
    void onlyRegularFilesAreReplaced();
    void failedWriteSaysWhy();
    void fullDiskIsNamed();
};

// Two backends with and without the byte order mark, four runs in all.
void TestExport::csvReadsBack_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("byteOrderMark");
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        QTest::addRow("%s with BOM", qPrintable(backend)) << backend << true;
        QTest::addRow("%s without BOM", qPrintable(backend)) << backend << false;
    }
}

// Compares whole records as text, except the amount, whose spelling differs between the backends.
// That column is checked as a number and then blanked, so that one expected line serves both.
void TestExport::csvReadsBack() {
    QFETCH(QString, backend);
    QFETCH(bool, byteOrderMark);
    PREPARE_ROWS(backend);
    QTemporaryDir dir;
    // The file name is outside ASCII on purpose, so the export has to handle such a path as well
    // as such contents.
    const QString path = dir.filePath(u"行.csv"_s);
    QVERIFY(exportShown(path, ExportFormat::Csv, byteOrderMark));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Works in both directions: a mark that was not asked for fails just like one that is missing.
    QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), byteOrderMark);
    if (byteOrderMark)
        bytes.remove(0, 3);
    QList<CsvRecord> records;
    QVERIFY(parseCsv(QString::fromUtf8(bytes), records));
    // The title record and three rows.
    QCOMPARE(records.size(), 4);
    QCOMPARE(text(records[0]), u"id|name|amount|ratio|born|stamp|note"_s);
    // Decimals come back as the server writes them (12.50, or 12.5 where typing is dynamic).
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(records[r].size(), 7);
        QVERIFY(!records[r][2].quoted);
    }
    QCOMPARE(records[1][2].text.toDouble(), 12.5);
    QCOMPARE(records[2][2].text.toDouble(), -3.0);
    // A default field prints as nothing, which is why the expected lines below have an empty third
    // place.
    records[1][2] = records[2][2] = records[3][2] = {};
    QCOMPARE(text(records[1]), u"1|张三||0.25|2024-02-29|2024-02-29 13:45:30|"_s);
    // The line break in the name is still inside one field here, and the record ends with a pair
    // of quotes for the empty note where row 1 ends with nothing for its NULL.
    QCOMPARE(text(records[2]), u"2|\""_s + trickyName + u"\"||-1.5|||\"\""_s);
    QCOMPARE(text(records[3]), u"3|Ünïcödé 北京|||1999-12-31|1999-12-31 23:59:59|备注"_s);
    // Anything else in the directory would be a temporary file the export left behind.
    QCOMPARE(filesIn(dir.path()), QStringList{u"行.csv"_s});
}

void TestExport::csvOfAnAccessTable() {
    OPEN_ORDERS();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"orders.csv"_s);
    QVERIFY(exportShown(path, ExportFormat::Csv));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<CsvRecord> records;
    // Cuts off the three bytes of the byte order mark, which exportShown asks for unless told
    // otherwise.
    QVERIFY(parseCsv(QString::fromUtf8(file.readAll().mid(3)), records));
    QCOMPARE(records.size(), 831);
    QCOMPARE(records[0][0].text, u"OrderID"_s);
    QCOMPARE(records[0][3].text, u"OrderDate"_s);
    // In the file's own order, which is what the grid shows.
    QCOMPARE(text(records[1].mid(0, 8)), u"10330|LILAS|3|1994-11-16 00:00:00|1994-12-14 00:00:00|"
                                         "1994-11-28 00:00:00|1|12.7500"_s);
    // Fields 8 to 11 of the second order. The address contains a comma and so arrives quoted,
    // while the last field is empty and unquoted, that is NULL.
    QCOMPARE(text(records[2].mid(8, 4)), u"Bon app'|\"12, rue des Bouchers\"|Marseille|"_s);
    QCOMPARE(records[2][11].quoted, false);
    QCOMPARE(text(records[3].mid(8, 3)), u"Mère Paillarde|43 rue St. Laurent|Montréal"_s);
}

// Reads the sheet and its styles back and checks value, cell type and number format together: a
// date is stored as a plain number, and only its style makes it show as a date. NULL values must
// have no cell at all.
void TestExport::xlsxReadsBack() {
    QFETCH(QString, backend);
    PREPARE_ROWS(backend);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"行.xlsx"_s);
    QVERIFY(exportShown(path, ExportFormat::Xlsx));
    QCOMPARE(filesIn(dir.path()), QStringList{u"行.xlsx"_s});

    const Sheet sheet = readSheet(unzipped(path, u"xl/worksheets/sheet1.xml"_s));
    const QList<CellStyle> styles = readStyles(unzipped(path, u"xl/styles.xml"_s));
    QVERIFY(!sheet.cells.isEmpty());
    QVERIFY(!styles.isEmpty());
    QCOMPARE(sheet.frozenPane, u"frozen 1"_s);
    const QStringList titles{u"id"_s,   u"name"_s,  u"amount"_s, u"ratio"_s,
                             u"born"_s, u"stamp"_s, u"note"_s};
    for (int c = 0; c < titles.size(); ++c) {
        // Builds the reference from the column index, so c = 2 gives "C1". This holds for
        // single-letter columns, enough for the seven here.
        const SheetCell title = sheet.cells.value(QChar(u'A' + c) + u"1"_s);
        QCOMPARE(title.value, titles[c]);
        QVERIFY(styles.value(title.style).bold);
    }
    // A cell of another type gives NaN, which equals none of the expected numbers, so text that
    // merely looks like a number fails. A missing cell gives 0, so an expected 0 would prove
    // nothing.
    auto number = [&](const QString& ref) {
        const SheetCell cell = sheet.cells.value(ref);
        return cell.type.isEmpty() || cell.type == u"n"_s ? cell.value.toDouble() : qQNaN();
    };
    auto string = [&](const QString& ref) {
        const SheetCell cell = sheet.cells.value(ref);
        return cell.type == u"inlineStr"_s || cell.type == u"str"_s ? cell.value : u"<none>"_s;
    };
    auto format = [&](const QString& ref) {
        return styles.value(sheet.cells.value(ref).style).numberFormat;
    };
    QCOMPARE(number(u"A2"_s), 1.0);
    QCOMPARE(string(u"B2"_s), u"张三"_s);
    // SQLite's driver describes a DECIMAL column as VARCHAR: its values stay text there.
    if (backend == u"sqlite"_s)
        QCOMPARE(string(u"C2"_s), u"12.5"_s);
    else
        QCOMPARE(number(u"C2"_s), 12.5);
    QCOMPARE(number(u"D2"_s), 0.25);
    // 2024-02-29 as a day count: 1 January 2024 is day 45292, and 31 + 28 = 59 days later is
    // 45351.
    QCOMPARE(number(u"E2"_s), 45351.0);
    QCOMPARE(format(u"E2"_s), u"yyyy-mm-dd"_s);
    // A time is a fraction of a day that a double cannot hold exactly, so both sides are compared
    // in whole seconds. 13:45:30 is 49530 seconds into day 45351.
    QCOMPARE(qRound64(number(u"F2"_s) * 86400), 45351LL * 86400 + (13 * 60 + 45) * 60 + 30);
    QCOMPARE(format(u"F2"_s), u"yyyy-mm-dd hh:mm:ss"_s);
    QVERIFY(!sheet.cells.contains(u"G2"_s));
    QCOMPARE(string(u"B3"_s), trickyName);
    if (backend != u"sqlite"_s)
        QCOMPARE(number(u"C3"_s), -3.0);
    QVERIFY(!sheet.cells.contains(u"E3"_s));
    QVERIFY(!sheet.cells.contains(u"F3"_s));
    QCOMPARE(string(u"B4"_s), u"Ünïcödé 北京"_s);
    QVERIFY(!sheet.cells.contains(u"D4"_s));
    QCOMPARE(number(u"E4"_s), 36525.0);
    // 23:59:59 on day 36525 is one second short of the start of day 36526.
    QCOMPARE(qRound64(number(u"F4"_s) * 86400), 36526LL * 86400 - 1);
    QCOMPARE(string(u"G4"_s), u"备注"_s);
    // Row 4 holds the last of the three records, so nothing may follow it.
    QVERIFY(!sheet.cells.contains(u"A5"_s));
}

void TestExport::xlsxOfAnAccessTable() {
    OPEN_ORDERS();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"orders.xlsx"_s);
    QVERIFY(exportShown(path, ExportFormat::Xlsx));
    const Sheet sheet = readSheet(unzipped(path, u"xl/worksheets/sheet1.xml"_s));
    QCOMPARE(sheet.cells.value(u"A2"_s).value, u"10330"_s);
    QCOMPARE(sheet.cells.value(u"B2"_s).value, u"LILAS"_s);
    // The order date 1994-11-16 as a day number; the CSV of the same table has it written out as a
    // date.
    QCOMPARE(sheet.cells.value(u"D2"_s).value, u"34654"_s);
    QCOMPARE(sheet.cells.value(u"H2"_s).value, u"12.75"_s);
    QCOMPARE(sheet.cells.value(u"K4"_s).value, u"Montréal"_s);
    // Column L of sheet row 3 is the NULL that the CSV test finds as field 11 of the second order.
    QVERIFY(!sheet.cells.contains(u"L3"_s));
    // The 830 orders under the title row end at row 831, which shows that no row was dropped or
    // added.
    QVERIFY(sheet.cells.contains(u"A831"_s));
    QVERIFY(!sheet.cells.contains(u"A832"_s));
}

void TestExport::xlsxDatesCountAsExcelDoes_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("date");
    QTest::addColumn<int>("serial");
    // Excel counts 1900-01-01 as day 1 and a 29 February 1900 that never was as day 60.
    for (const QString& backend : {u"mariadb"_s, u"sqlite"_s}) {
        // Adds one row of test data for the backend of the current pass.
        const auto row = [&](const char* date, int serial) {
            QTest::addRow("%s: %s", qPrintable(backend), date)
                << backend << QString::fromLatin1(date) << serial;
        };
        row("1900-01-01", 1);
        // 31 + 28 = 59. The next real day, 1 March, is the 60th of that year but has to be written
        // as 61, so this pair catches an export that counts plain days on either side of the gap.
        row("1900-02-28", 59);
        row("1900-03-01", 61);
        row("2026-12-25", 46381);
    }
}

void TestExport::xlsxDatesCountAsExcelDoes() {
    QFETCH(QString, backend);
    QFETCH(QString, date);
    QFETCH(int, serial);
    if (backend == u"mariadb"_s && !TestSupport::mariaDb())
        QSKIP("no MariaDB test server");
    {
        // The inner scope ends this connection before the program connects, so the table is
        // finished by the time it is opened.
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, backend));
        QUORLIN_MAKE_TABLE(
            admin, u"export_dates"_s,
            {u"CREATE TABLE export_dates (id INTEGER PRIMARY KEY, "
             "day DATE NOT NULL, stamp DATETIME NOT NULL)"_s,
             u"INSERT INTO export_dates VALUES (1, '%1', '%1 18:00:00')"_s.arg(date)});
    }
    connectBackend(backend, sqliteDsnName);
    QVERIFY(doubleClickTable(u"export_dates"_s));
    // Makes sure that the program read the date correctly, so a wrong serial below is the export's
    // doing.
    QCOMPARE(gridText(0, 1), date);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"dates.xlsx"_s);
    QVERIFY(exportShown(path, ExportFormat::Xlsx));

    const Sheet sheet = readSheet(unzipped(path, u"xl/worksheets/sheet1.xml"_s));
    const QList<CellStyle> styles = readStyles(unzipped(path, u"xl/styles.xml"_s));
    const SheetCell day = sheet.cells.value(u"B2"_s);
    QVERIFY2(day.type.isEmpty() || day.type == u"n"_s, qPrintable(day.type));
    QCOMPARE(day.value.toDouble(), double(serial));
    QCOMPARE(styles.value(day.style).numberFormat, u"yyyy-mm-dd"_s);
    const SheetCell stamp = sheet.cells.value(u"C2"_s);
    QVERIFY2(stamp.type.isEmpty() || stamp.type == u"n"_s, qPrintable(stamp.type));
    // 18:00 is three quarters of a day. 0.75 is exact in binary, so no rounding is needed here:
    // day 1 gives 1.75.
    QCOMPARE(stamp.value.toDouble(), serial + 0.75);
    QCOMPARE(styles.value(stamp.style).numberFormat, u"yyyy-mm-dd hh:mm:ss"_s);
}

// The last column is the text expected in the message box. It is empty for a stop by the user,
// where no box may appear. The format travels as an int and is cast back in the test.
void TestExport::unfinishedExportLeavesNothing_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<QString>("message");
    for (const auto& [name, format] :
         {std::pair{"csv", ExportFormat::Csv}, std::pair{"xlsx", ExportFormat::Xlsx}}) {
        QTest::addRow("%s stopped by the user", name)
            << static_cast<int>(format) << u"stop"_s << QString();
        QTest::addRow("%s rows closed meanwhile", name)
            << static_cast<int>(format) << u"close"_s << u"数据发生了变化"_s;
    }
    // Only for XLSX, where the length of a cell's text is limited; the limit itself has to appear
    // in the message.
    QTest::newRow("xlsx value too long for a cell")
        << static_cast<int>(ExportFormat::Xlsx) << u"long value"_s << u"32767"_s;
}

void TestExport::unfinishedExportLeavesNothing() {
    QFETCH(int, format);
    QFETCH(QString, interruption);
    QFETCH(QString, message);
    {
        TADOConnection admin;
        admin.setConnectionString(backendConnectionString(sqliteDsnName, u"sqlite"_s));
        QUORLIN_EXEC(admin, u"DROP TABLE IF EXISTS many"_s);
        QUORLIN_EXEC(admin, u"CREATE TABLE many (id INTEGER PRIMARY KEY, note TEXT)"_s);
        // The recursive query counts from 1 to 5000, so one statement fills the table.
        QUORLIN_EXEC(admin, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 5000) INSERT INTO many SELECT i, 'note ' || i FROM n"_s);
        // Pads one note to 40000 characters, above the 32767 a cell can hold. It sits in row 4999
        // of 5000, so the export fails after nearly all the rows have gone through.
        if (interruption == u"long value"_s)
            QUORLIN_EXEC(admin, u"UPDATE many SET note = printf('%40000s', 'x') WHERE id = 4999"_s);
    }
    connectDsn(sqliteDsnName);
    QVERIFY(doubleClickTable(u"many"_s));
    QCOMPARE(gridRows(), 5000);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"existing"_s);
    {
        // The scope closes the file, so its text is on disk before the export starts.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("what was there before");
    }
    QTimer interrupt;
    // exportRows does not return until it is done, so the interruption has to come from a timer
    // that fires whenever the export lets events run. Until the progress dialog exists the timer
    // simply tries again.
    connect(&interrupt, &QTimer::timeout, [&] {
        auto* progress = Form1->findChild<QProgressDialog*>(u"ExportProgress"_s);
        if (!progress)
            return;
        // Stopped before acting, so that the interruption happens once.
        interrupt.stop();
        if (interruption == u"stop"_s)
            progress->cancel();
        else if (interruption == u"close"_s)
            Form1->ADOTable1.Close();
    });
    // The overlong value makes the export fail by itself and needs no interruption.
    if (interruption != u"long value"_s)
        interrupt.start(0);
    MessageBoxAnswerer boxes;
    QVERIFY(!GridExport::exportRows(Form1, shownRows(),
                                    {path, static_cast<ExportFormat>(format), true}));
    if (message.isEmpty()) {
        QVERIFY(boxes.texts.isEmpty());
    } else {
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(message), qPrintable(boxes.texts.first()));
    }
    // Besides the unchanged old file nothing may be there, so a partly written temporary file
    // would fail this.
    QCOMPARE(filesIn(dir.path()), QStringList{u"existing"_s});
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("what was there before"));
}

void TestExport::chooserDecidesFormatAndMark() {
    QVERIFY(prepareRows(u"sqlite"_s));
    QTemporaryDir dir;
    QStringList seen;
    QTimer answer;
    // Triggering the export action below blocks while the modal dialog is open, so the answers are
    // given from a timer started beforehand. It fires every 10 ms until the visible modal widget
    // is an ExportDialog.
    connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<ExportDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        QCheckBox* mark = dialog->byteOrderMarkBox();
        // The observations are collected and compared after the dialog has closed, because a
        // failing check in this lambda would only leave the lambda.
        seen << (dialog->nameFilters().join(u';'))
             << u"csv mark %1 %2"_s.arg(mark->isEnabled()).arg(mark->isChecked());
        dialog->selectNameFilter(ExportDialog::xlsxFilter());
        // Selecting a filter from code does not count as a user's choice and sends no signal, so
        // it is emitted by hand for the dialog to react to.
        emit dialog->filterSelected(ExportDialog::xlsxFilter());
        seen << u"xlsx mark %1"_s.arg(mark->isEnabled());
        dialog->setDirectory(dir.path());
        // Typed without a suffix; the file is expected as chosen.xlsx, so the suffix has to come
        // from the chosen filter.
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(u"chosen"_s);
        // QFileDialog declares accept protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(10);
    MessageBoxAnswerer boxes;
    auto* exportEntry = Form1->DBGrid1->findChild<QAction*>(u"actionExport"_s);
    QVERIFY(exportEntry);
    exportEntry->trigger();
    QCOMPARE(seen, (QStringList{ExportDialog::csvFilter() + u';' + ExportDialog::xlsxFilter(),
                                u"csv mark 1 1"_s, u"xlsx mark 0"_s}));
    QCOMPARE(filesIn(dir.path()), QStringList{u"chosen.xlsx"_s});
    QFile file(dir.filePath(u"chosen.xlsx"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // An XLSX file is a ZIP archive, and those begin with the letters PK.
    QCOMPARE(file.read(2), QByteArray("PK"));
    QCOMPARE(boxes.texts.size(), 1);
}

// Exports to a symbolic link and expects the link to survive and the file behind it to get the new
// contents while keeping its permissions.
void TestExport::exportThroughALinkReplacesItsFile() {
    QVERIFY(prepareRows(u"sqlite"_s));
    QTemporaryDir dir;
    const QString real = dir.filePath(u"real.csv"_s);
    const QString link = dir.filePath(u"link.csv"_s);
    {
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        // Readable and writable by the owner alone, unlike what new files commonly get, so a
        // replacement that does not carry the permissions over is noticed.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    QVERIFY(QFile::link(real, link));
    QVERIFY(exportShown(link, ExportFormat::Csv, false));
    QVERIFY(QFileInfo(link).isSymLink());
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("id,name,"));
    // The mask leaves out the User flags, which Qt reports in addition for whoever runs the test.
    // What remains must show no read access for group or others.
    QCOMPARE(file.permissions() &
                 (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
             QFile::ReadOwner | QFile::WriteOwner);
}

void TestExport::exportFollowsTheShownOrder() {
    QVERIFY(prepareRows(u"sqlite"_s));
    Form1->ADOTable1.SortBy(0, Qt::DescendingOrder);
    // The sort may finish after SortBy has returned, so the test waits for id 3 to reach the top
    // before exporting.
    QTRY_COMPARE(gridText(0, 0), u"3"_s);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sorted.csv"_s);
    QVERIFY(exportShown(path, ExportFormat::Csv, false));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<CsvRecord> records;
    QVERIFY(parseCsv(QString::fromUtf8(file.readAll()), records));
    QCOMPARE(records.size(), 4);
    // The three ids strung together in file order.
    QCOMPARE(records[1][0].text + records[2][0].text + records[3][0].text, u"321"_s);
}

// The third column is the word for the kind of target that the message must use. The link case
// expects the kind of what it points to, not that of a link.
void TestExport::onlyRegularFilesAreReplaced_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("kind");
    for (const auto& [name, format] :
         {std::pair{"csv", ExportFormat::Csv}, std::pair{"xlsx", ExportFormat::Xlsx}}) {
        QTest::addRow("%s to a device", name)
            << static_cast<int>(format) << u"/dev/full"_s << u"字符设备"_s;
        QTest::addRow("%s to a FIFO", name)
            << static_cast<int>(format) << u"fifo"_s << u"命名管道"_s;
        QTest::addRow("%s to a directory", name)
            << static_cast<int>(format) << u"directory"_s << u"目录"_s;
        QTest::addRow("%s through a link to a device", name)
            << static_cast<int>(format) << u"link"_s << u"字符设备"_s;
    }
}

// Anything but a regular file (or a new name) is refused by its kind before anything is
// written, and stays as it was; no temporary file is left beside it.
void TestExport::onlyRegularFilesAreReplaced() {
    QFETCH(int, format);
    QFETCH(QString, target);
    QFETCH(QString, kind);
    QVERIFY(prepareRows(u"sqlite"_s));
    QTemporaryDir dir;
    // The device case uses the target text as the path itself; the other cases replace it with an
    // entry made in the temporary directory.
    QString path = target;
    if (target == u"fifo"_s) {
        path = dir.filePath(u"pipe"_s);
        // Nobody reads from this pipe, and opening one for writing ordinarily waits for a reader,
        // so an export that opened it before checking its kind would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (target == u"directory"_s) {
        path = dir.filePath(u"folder"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    } else if (target == u"link"_s) {
        path = dir.filePath(u"full"_s);
        QVERIFY(QFile::link(u"/dev/full"_s, path));
    }
    // Taken before the export so that the entry, and the device behind the link, can be shown to
    // be the same ones afterwards.
    const QString before = entryIdentity(path);
    const QString deviceBefore = entryIdentity(u"/dev/full"_s);
    MessageBoxAnswerer boxes;
    QVERIFY(!GridExport::exportRows(Form1, shownRows(),
                                    {path, static_cast<ExportFormat>(format), true}));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(u"“%1”是%2"_s.arg(path, kind)),
             qPrintable(boxes.texts.first()));
    QCOMPARE(entryIdentity(path), before);
    QCOMPARE(entryIdentity(u"/dev/full"_s), deviceBefore);
    const QFileInfo given(path);
    QCOMPARE(temporariesFor(given.absolutePath(), given.fileName()), QStringList());
    // Looks beside the link's target as well, since an export that follows the link might put its
    // temporary file there.
    QCOMPARE(temporariesFor(u"/dev"_s, u"full"_s), QStringList());
    if (target == u"directory"_s)
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
}

// A write that fails partway says why, and leaves the file that was there.
void TestExport::failedWriteSaysWhy() {
    QVERIFY(prepareRows(u"sqlite"_s));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"existing.csv"_s);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("what was there before");
    }
    MessageBoxAnswerer boxes;
    // Starts as true, so only an export that really reports failure passes the check below.
    bool written = true;
    {
        // Fewer bytes than the rows' CSV, so that the write stops partway.
        const FileSizeLimit limit(64);
        // The byte order mark and the title line take 3 + 38 = 41 bytes, so the 64th byte falls
        // inside the first row. The limit ends with this scope, and the checks below run without
        // it.
        written = GridExport::exportRows(Form1, shownRows(), {path, ExportFormat::Csv, true});
    }
    QVERIFY(!written);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().contains(u"文件超过了允许的大小"_s),
             qPrintable(boxes.texts.first()));
    QCOMPARE(filesIn(dir.path()), QStringList{u"existing.csv"_s});
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("what was there before"));
}

// The file an export writes names a full disk as such; /dev/full is one that is always full.
void TestExport::fullDiskIsNamed() {
    // Uses OutputFile directly, since exportRows refuses a device before it writes anything.
    OutputFile full(u"/dev/full"_s);
    const QByteArray bytes(100000, 'x');
    try {
        // The error has to come out of write itself: if it returns, the next line fails the test.
        full.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        QFAIL("a write to /dev/full succeeded");
    } catch (const ExportError& e) {
        QCOMPARE(e.text(), u"不能写入文件：磁盘空间不足"_s);
    }
}

// The class is declared in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included at the end, after the declaration.
QUORLIN_PROGRAM_TEST_MAIN(TestExport)
#include "tst_export.moc"
