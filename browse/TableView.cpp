#include "browse/TableView.h"

#include "browse/BrowseTarget.h"
#include "db/TADOConnection.h"
#include "db/TADOTable.h"
#include "dbui/BusyCursor.h"
#include "dbui/TDataSource.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

QString commandTextFor(const QString& tableName, const QString& kindLabel) {
    if (kindLabel == u"MY SQL"_s || kindLabel == u"ODBC"_s)
        return tableName;
    return u"["_s + tableName + u"]"_s;
}

void finishShownEdit(const BrowseTarget& t) {
    if (TDataSet* shown = t.DataSource1.DataSet())
        shown->CheckBrowseMode();
}

QString foundRecordsText(int count) {
    return u" 共找到记录：("_s + QString::number(count) + u")"_s;
}

void openSelectedTable(const BrowseTarget& t) {
    QListWidgetItem* selected = t.ListBox1.currentItem();
    if (!selected || !selected->isSelected())
        return;
    const QString name = selected->text();
    finishShownEdit(t);

    t.Edit1.setEnabled(false);
    t.Button1.setEnabled(false);
    t.ADOTable1.Close();
    t.DataSource1.setDataSet(&t.ADOTable1);
    const QString commandText = commandTextFor(name, t.Panel0.text());
    t.ADOTable1.setTableName(name);
    {
        const BusyCursor busy;
        t.ADOTable1.Open();
    }
    QStringList fields;
    t.ADOTable1.GetFieldNames(fields);
    t.ComboBox1.clear();
    t.ComboBox1.addItems(fields);
    t.ComboBox1.setCurrentIndex(-1);
    t.Edit1.setEnabled(true);
    t.Button1.setEnabled(true);
    t.CurrentTable = commandText;
    t.Panel2.setText(commandText + u" ("_s + QString::number(t.ADOTable1.RecordCount()) + u")"_s);
    if (const QString warning = t.ADOTable1.readWarning(); !warning.isEmpty())
        QMessageBox::warning(t.ListBox1.window(), QCoreApplication::applicationName(), warning);
}

void refreshTableList(const BrowseTarget& t) {
    t.ADOTable1.CheckBrowseMode();
    t.ListBox1.clear();
    t.ADOTable1.Close();
    QStringList names;
    {
        const BusyCursor busy;
        t.ADOConnection1.GetTableNames(names, false);
    }
    t.ListBox1.addItems(names);
    t.Panel2.setText(u"请选择数据表"_s);
}
