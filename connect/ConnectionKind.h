#pragma once

#include "connect/RecentConnection.h"

#include <QString>
#include <QStringView>

// What the MS SQL and MySQL dialogs gather, exactly as typed.
struct ServerParameters {
    QString host;
    QString port;
    QString database;
    QString user;
    QString password;
};

// One way of connecting: the string handed to the connection, the label that status panel 0
// keeps as the record of which kind is connected, the detail text of panel 1, and what the list
// of recent connections keeps of it once it succeeded.
struct ConnectionKind {
    QString connectionString;
    QString label;
    QString detail;
    RecentConnection recent; // not remembered when its kind is empty
};

// Panel 0's labels; the table view compares them to decide how to name a table.
inline constexpr QStringView msSqlLabel = u"MS SQL";
inline constexpr QStringView mySqlLabel = u"MY SQL";
inline constexpr QStringView odbcLabel = u"ODBC";
inline constexpr QStringView accessLabel = u"ACCESS";

ConnectionKind msSqlConnection(const ServerParameters& server);
ConnectionKind mySqlConnection(const ServerParameters& server);
ConnectionKind odbcConnection(const QString& dataSourceName);
ConnectionKind accessConnection(const QString& file);
