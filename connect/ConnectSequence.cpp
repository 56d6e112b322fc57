#include "connect/ConnectSequence.h"

#include "connect/ConnectionKind.h"
#include "db/TADOConnection.h"
#include "dbui/BusyCursor.h"
#include "dbui/PendingEdits.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStringList>

using namespace Qt::StringLiterals;

void runConnectSequence(const ConnectTarget& target, const ConnectionKind& kind, QWidget* dialog) {
    if (!settlePendingEdits(target.ADOConnection1, dialog))
        return;
    target.ListBox1.clear();
    target.ComboBox1.clear();
    target.SQLS1.setEnabled(false);
    target.R1.setEnabled(false);
    target.ADOConnection1.Close();
    target.ADOConnection1.setConnectionString(kind.connectionString);

    QStringList tables;
    {
        const BusyCursor busy;
        target.ADOConnection1.GetTableNames(tables);
    }
    target.ListBox1.addItems(tables);

    target.SQLS1.setEnabled(true);
    target.R1.setEnabled(true);
    target.Panel0.setText(kind.label);
    target.Panel1.setText(kind.detail);
    target.Panel2.setText(u"请选择数据表"_s);
    if (dialog)
        dialog->hide();
    if (const QString warning = target.ADOConnection1.fileWarning(); !warning.isEmpty())
        QMessageBox::warning(target.ListBox1.window(), QCoreApplication::applicationName(),
                             warning);
}
