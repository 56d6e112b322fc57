#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One installed ODBC driver as the driver manager lists it.
struct InstalledDriver {
    QString name;    // the section name in odbcinst.ini
    QString library; // its Driver= path, may be empty
};

// Turns the program's four connection string forms into what unixODBC and the installed
// drivers take: `driver={sql server}` and `driver={mysql}` name the driver installed for that
// kind, and the Access provider string names the Access driver with DBQ= the file.
class ConnectionStringTranslator {
public:
    explicit ConnectionStringTranslator(QList<InstalledDriver> drivers);
    // The drivers the system's driver manager knows.
    static QList<InstalledDriver> installedDrivers();

    // Throws DbError (in Chinese) when no installed driver serves the string's kind.
    QString toOdbc(const QString& adoConnectionString) const;
    // The Access driver with `dbq` the file it is to open, as given.
    QString accessDriverString(const QString& dbq) const;

    // The file an Access provider string names; nothing for the other kinds.
    static std::optional<QString> accessFile(const QString& adoConnectionString);
    // Says in Chinese what could not be connected to: the server, port and database, the data
    // source or the file.
    static QString failedTarget(const QString& adoConnectionString);

private:
    QString driverFor(const QStringList& candidates, const QString& kind) const;
    QString accessDriver() const;

    QList<InstalledDriver> drivers_;
};

// Parses "key=value;key={va;lue}" with ODBC's brace rules; keys keep their case.
QList<std::pair<QString, QString>> parseConnectionString(const QString& s);
// Writes a value as is, or braced with '}' doubled when it holds ';', '{', '}' or starts
// with a blank, so that it cannot add or change a key.
QString connectionStringValue(const QString& value);
// `s` with the value of every pwd or password key replaced by asterisks, fit to be shown.
QString withoutPasswords(const QString& s);
