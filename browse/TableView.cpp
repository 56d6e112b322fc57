/*
 * Opens the table picked in the list and re-reads that list, both as chains of callbacks. Each
 * entry point first calls stopWork() and lets a pending edit finish; only then does the ADOTable1
 * dataset close and the next request start. The outcome arrives later as a RequestEnd, which
 * decides whether rows, names, a restored label or an error show. The callbacks work on the one
 * BrowseTarget, so panel 2, the search box and CurrentTable change together.
 */
#include "browse/TableView.h"

#include "browse/BrowseTarget.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/TDataSource.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/MainWindowStates.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>

using namespace Qt::StringLiterals;

// For a table Orders this gives Orders on the two kinds compared here and [Orders] on every other
// label.
QString commandTextFor(const QString& tableName, const QString& kindLabel) {
    if (kindLabel == u"MY SQL"_s || kindLabel == u"ODBC"_s)
        return tableName;
    return u"["_s + tableName + u"]"_s;
}

// Runs `next` once the dataset in the grid has left edit mode, which may be a query and not the
// table. With no dataset attached there is no edit to wait for, so `next` runs at once.
void finishShownEditThen(const BrowseTarget& t, std::function<void()> next) {
    if (TDataSet* shown = t.DataSource1.DataSet())
        shown->CheckBrowseModeThen(std::move(next));
    else
        next();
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

namespace {

void showTable(const BrowseTarget& t, const QString& commandText, RequestEnd end) {
    QStringList fields;
    t.ADOTable1.GetFieldNames(fields);
    t.ComboBox1.clear();
    t.ComboBox1.addItems(fields);
    // addItems() selects the first entry of an empty combo box, so the selection is cleared again
    // to start with no field chosen.
    t.ComboBox1.setCurrentIndex(-1);
    t.States.setSearchable(true);
    t.CurrentTable = commandText;
    const int rows = t.ADOTable1.RecordCount();
    // The plain count stands only for a read that ran to its end: 1200 rows of Orders give
    // "[Orders] (1200)". Otherwise the number is only what had arrived, and stoppedText() says so.
    t.Panel2.setText(end == RequestEnd::Done && !t.ADOTable1.ReadStopped()
                         ? commandText + u" ("_s + QString::number(rows) + u")"_s
                         : stoppedText(commandText, rows));
    if (const QString warning = t.ADOTable1.readWarning(); !warning.isEmpty())
        QMessageBox::warning(t.ListBox1.window(), QCoreApplication::applicationName(), warning);
}

void openTable(const BrowseTarget& t, const QString& name) {
    // Searching stays off until showTable() has filled in the new fields, so a failed or cancelled
    // open leaves it off.
    t.States.setSearchable(false);
    t.ADOTable1.Close();
    t.DataSource1.setDataSet(&t.ADOTable1);
    const QString commandText = commandTextFor(name, t.Panel0.text());
    // A table that does not open leaves panel 2 as it was, whatever arrived before the failure.
    const QString panelBefore = t.Panel2.text();
    t.ADOTable1.setTableName(name);
    // The connection lasts for this one open only. The callback below cuts it first, so no late
    // row count can overwrite the final text.
    const QMetaObject::Connection progress =
        QObject::connect(&t.ADOTable1, &TDataSet::rowsAppended, &t.Panel2,
                         [&panel = t.Panel2, commandText](int rows, qint64) {
                             panel.setText(readingText(commandText, rows));
                         });
    // The callback outlives this function, so it holds copies of the target and the texts.
    t.ADOTable1.Open(
        [t, commandText, progress, panelBefore](RequestEnd end, const std::exception_ptr& error) {
            QObject::disconnect(progress);
            QWidget* window = t.ListBox1.window();
            if (end == RequestEnd::Failed) {
                t.Panel2.setText(panelBefore);
                reportFailure(window, error);
                return;
            }
            // A cancelled open shows nothing, and the indicator has said so.
            if (!t.ADOTable1.Active()) {
                t.Panel2.setText(panelBefore);
                return;
            }
            runGuarded(window, [&] { showTable(t, commandText, end); });
        });
}

} // namespace

void openSelectedTable(const BrowseTarget& t) {
    QListWidgetItem* selected = t.ListBox1.currentItem();
    if (!selected || !selected->isSelected())
        return;
    const QString name = selected->text();
    // Running work is stopped before the edit is finished, as that may itself need the connection.
    t.ADOConnection1.stopWork();
    finishShownEditThen(
        t, [t, name] { runGuarded(t.ListBox1.window(), [&] { openTable(t, name); }); });
}

void refreshTableList(const BrowseTarget& t, std::function<void()> then,
                      std::function<void(const std::exception_ptr&)> failed) {
    t.ADOConnection1.stopWork();
    t.ADOTable1.CheckBrowseModeThen([t, then, failed] {
        t.ListBox1.clear();
        t.ADOTable1.Close();
        // Shared by the request that fills it and the callback that reads it, both of which may
        // run after this lambda has returned.
        auto names = std::make_shared<QStringList>();
        t.ADOConnection1.run(
            [names](LaneConnection& connection, RequestContext&) {
                connection.GetTableNames(*names, false);
            },
            [t, names, then, failed](RequestEnd end, const std::exception_ptr& error) {
                // With a `failed` handler, a failure goes there and `then` is skipped. Without one
                // it is reported here and `then` still runs, as it does after a cancelled read,
                // which leaves the list empty.
                if (end == RequestEnd::Failed) {
                    if (failed) {
                        failed(error);
                        return;
                    }
                    reportFailure(t.ListBox1.window(), error);
                } else if (end == RequestEnd::Done) {
                    t.ListBox1.addItems(*names);
                    t.Panel2.setText(u"请选择数据表"_s);
                }
                if (then)
                    then();
            });
    });
}
