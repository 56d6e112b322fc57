#pragma once

struct BenchOptions;

// Runs the one measurement a child process was started for and prints its figures. Modes:
//   window  the main window: a double-click in its table list until the final count shows
//   open  TADOTable opened into a TDBGrid, as a double-click in the table list does
//   sql   TADOQuery::Execute of SELECT * shown in a TDBGrid, as the SQL window does
//   bare  a bare ODBC block cursor that only adds up the byte lengths of the values
//   qsql  Qt's QSqlQuery over QODBC, forward only, value() per cell
int runChild(const BenchOptions& options, int& argc, char** argv);
