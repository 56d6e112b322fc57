#pragma once

#include "tests/support/BoxWatch.h"

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

class TDataSet;

// Drives the program's windows as a user would, for tests that run the whole program.
namespace UiDriver {

// Answers every message box that shows while it lives with `answer`, keeping what they said:
// they are expected then (see BoxWatch.h).
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }

    QStringList texts;   // each box's text, in order
    QStringList details; // each box's detailed text, in order

private:
    void answerOpenBoxes();

    ExpectedBoxes expected_;
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// Lets the window run until the database work it started has answered (rows arriving count as
// work), and what that answer queued has run; false when it is still busy after `timeoutMs`.
bool waitUntilIdle(int timeoutMs = 30000);

// Each of these waits until the work it starts has answered.
// Connects through the ODBC dialog with the data source name `dsn`.
void connectDsn(const QString& dsn);
// Connects through the MySQL dialog to the test server's database `database`.
void connectMariaDb(const QString& database = QStringLiteral("test"));
// Connects through the Access menu entry, choosing `path` in the file dialog.
void connectAccess(const QString& path);
// The connection string for setting up the back end named "mariadb" or "sqlite"; the latter is
// the DSN `sqliteDsn`, registered over a new SQLite file the first time it is asked for.
QString backendConnectionString(const QString& sqliteDsn, const QString& backend);
// Connects to the back end named "mariadb", "sqlite" (over the DSN `sqliteDsn`) or "access"
// (over nwind.mdb).
void connectBackend(const QString& backend, const QString& sqliteDsn);

// The names in the table list.
QStringList listedTables();
// Double-clicks `name` in the table list; false when it is not listed. Waits for the rows unless
// told not to.
bool doubleClickTable(const QString& name, bool waitForRows = true);

QString panelText(int panel);
// What the grid shows: its rows, and the text of one cell.
int gridRows();
QString gridText(int row, int column);

} // namespace UiDriver

// A test main that runs the test object against the whole program, its windows created as at
// start-up.
#define QUORLIN_PROGRAM_TEST_MAIN(TestObject)                                                      \
    int main(int argc, char** argv) {                                                              \
        QApplication application(argc, argv);                                                      \
        QApplication::setApplicationName(QStringLiteral("Quorlin - By  Marrowick"));               \
        const Forms forms = createForms();                                                         \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
