#include "browse/TableView.h"

#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/TDataSource.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>

using namespace Qt::StringLiterals;

QString commandTextFor(const QString& tableName, const QString& kindLabel) {
    if (kindLabel == u"MY SQL"_s || kindLabel == u"ODBC"_s)
        return tableName;
    return u"["_s + tableName + u"]"_s;
}

QString readingText(const QString& commandText, int rows) {
    return u"%1 (读取中 %2…)"_s.arg(commandText, QLocale(QLocale::Chinese).toString(rows));
}

QString stoppedText(const QString& commandText, int rows) {
    return u"%1 (已停止读取，显示前 %2 行)"_s.arg(commandText,
                                                  QLocale(QLocale::Chinese).toString(rows));
}

QString foundRecordsText(int count) {
    return u" 共找到记录：("_s + QString::number(count) + u")"_s;
}

CommandPath::Command tableOpen(TADOTable& table, TDataSource& source, QLabel& status,
                               const QString& name, const QString& commandText,
                               std::function<void()> opening, std::function<void()> shown) {
    struct Open {
        QString statusBefore;
        QMetaObject::Connection progress;
    };
    auto open = std::make_shared<Open>();
    CommandPath::Command command;
    command.start = [&table, &source, &status, name, commandText, opening,
                     open](TADOConnection&, CommandPath::Finish finish) {
        opening();
        table.Close();
        source.setDataSet(&table);
        // A table that does not open leaves the status as it was, whatever arrived before the
        // failure.
        open->statusBefore = status.text();
        table.setTableName(name);
        open->progress = QObject::connect(&table, &TDataSet::rowsAppended, &status,
                                          [&status, commandText](int rows, qint64) {
                                              status.setText(readingText(commandText, rows));
                                          });
        table.Open(std::move(finish));
    };
    command.ended = [open](RequestEnd) { QObject::disconnect(open->progress); };
    command.failed = [&status, open](const std::exception_ptr&) {
        status.setText(open->statusBefore);
    };
    // A cancelled open shows nothing, and the indicator has said so; a stopped one shows the
    // rows that came.
    command.shows = [&table](RequestEnd) { return table.Active(); };
    command.showsNothing = [&status, open] { status.setText(open->statusBefore); };
    command.show = [&table, &status, commandText, shown](RequestEnd end) {
        shown();
        const int rows = table.RecordCount();
        status.setText(end == RequestEnd::Done && !table.ReadStopped()
                           ? commandText + u" ("_s + QString::number(rows) + u")"_s
                           : stoppedText(commandText, rows));
        if (const QString warning = table.readWarning(); !warning.isEmpty())
            QMessageBox::warning(status.window(), QCoreApplication::applicationName(), warning);
    };
    return command;
}

CommandPath::Command tableListRefresh(QListWidget& list, TADOTable& table, QLabel& status) {
    auto names = std::make_shared<QStringList>();
    CommandPath::Command command;
    command.start = [&list, &table, names](TADOConnection& connection, CommandPath::Finish finish) {
        list.clear();
        table.Close();
        connection.run([names](auto& lane, RequestContext&) { lane.GetTableNames(*names, false); },
                       std::move(finish));
    };
    command.show = [&list, &status, names](RequestEnd) {
        list.addItems(*names);
        status.setText(u"请选择数据表"_s);
    };
    return command;
}
