/*
 * Plays the user's part in tests: it triggers the main form's actions, fills in and accepts the
 * dialogs, clicks table names and reads back what the window shows. It works through the global
 * forms, so these must have been created before a call. The connecting functions and, by default,
 * the double-click end in waitUntilIdle(), which turns the event loop while the connection's
 * worker is busy. MessageBoxAnswerer works beside them from its own timer.
 */
#include "tests/support/UiDriver.h"

#include "app/Forms.h"
#include "app/Unit1.h"
#include "connect/Unit3.h"
#include "connect/Unit4.h"
#include "dbui/TDBGrid.h"
#include "tests/support/TestSupport.h"
#include "widgets/KeyEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace UiDriver {

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::answerOpenBoxes);
    // Polling still works while a box blocks its caller in exec(), because the nested event loop
    // there delivers timer events too.
    timer_.start(10);
}

void MessageBoxAnswerer::answerOpenBoxes() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        // Marked before the click, so that a later tick which still finds the box visible neither
        // records nor answers it twice.
        box->setProperty("answered", true);
        texts << box->text();
        details << box->detailedText();
        QAbstractButton* button = box->button(answer_);
        // A box without the wanted button is closed through its escape button, else its default
        // button, and rejected if it has neither.
        if (!button)
            button = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        if (button)
            button->click();
        else
            box->reject();
    }
}

bool waitUntilIdle(int timeoutMs) {
    const ConnectionWorker* worker = &Form1->ADOConnection1.worker();
    QElapsedTimer clock;
    clock.start();
    while (worker && worker->isBusy() && clock.elapsed() < timeoutMs)
        QTest::qWait(2);
    // One more pass runs what the answer queued. That may start new work, so the result asks the
    // worker again.
    QCoreApplication::processEvents();
    return !worker || !worker->isBusy();
}

void connectDsn(const QString& dsn) {
    Form1->ODBC1->trigger();
    Form4->Edit1->setText(dsn);
    Form4->Button1->click();
    waitUntilIdle();
}

void connectMariaDb(const QString& database) {
    const auto server = TestSupport::mariaDb();
    // On failure QVERIFY leaves only this function; the calling test function runs on.
    QVERIFY(server);
    Form1->MYSQL1->trigger();
    Form3->Edit1->setText(server->host);
    Form3->Edit4->setText(QString::number(server->port));
    Form3->Edit2->setText(database);
    Form3->Edit3->setText(server->user);
    Form3->Edit5->clear();
    Form3->Button1->click();
    waitUntilIdle();
}

void connectAccess(const QString& path) {
    // Answered once the dialog is really up, whatever ran before it in the event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll, path] {
        QFileDialog* dialog = Form1->OpenDialog1;
        if (!dialog->isVisible())
            return;
        // Stopped before accepting, so that events handled during accept() cannot bring the poll
        // back here.
        poll.stop();
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(path);
        // accept() is protected in QFileDialog but public in QDialog; the virtual call still
        // reaches the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(10);
    Form1->ACCESS1->trigger();
    waitUntilIdle();
}

QString backendConnectionString(const QString& sqliteDsn, const QString& backend) {
    if (backend == u"mariadb"_s)
        return TestSupport::mariaDbConnectionString();
    // Kept for the whole process: a second call with the same DSN returns the stored string and
    // makes no new file.
    static QHash<QString, QString> registered;
    if (!registered.contains(sqliteDsn))
        registered.insert(sqliteDsn, TestSupport::registerSqliteDsn(
                                         sqliteDsn, TestSupport::newSqliteFile(sqliteDsn)));
    return registered.value(sqliteDsn);
}

void connectBackend(const QString& backend, const QString& sqliteDsn) {
    if (backend == u"mariadb"_s)
        connectMariaDb();
    else if (backend == u"sqlite"_s)
        connectDsn(sqliteDsn);
    else
        connectAccess(TestSupport::fixture(u"nwind.mdb"_s));
}

QStringList listedTables() {
    QStringList names;
    for (int i = 0; i < Form1->ListBox1->count(); ++i)
        names << Form1->ListBox1->item(i)->text();
    return names;
}

bool doubleClickTable(const QString& name, bool waitForRows) {
    const auto found = Form1->ListBox1->findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    QListWidgetItem* item = found.first();
    // Scrolled into view first, since visualItemRect() is in viewport coordinates and a hidden
    // row's centre would lie outside the area that takes the clicks.
    Form1->ListBox1->scrollToItem(item);
    const QPoint centre = Form1->ListBox1->visualItemRect(item).center();
    QTest::mouseClick(Form1->ListBox1->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(Form1->ListBox1->viewport(), Qt::LeftButton, {}, centre);
    if (waitForRows)
        waitUntilIdle();
    return true;
}

QString panelText(int panel) {
    // Panel 2, for example, is the label whose object name is "Panel2"; it must exist, as the
    // pointer is used unchecked.
    return Form1->findChild<QLabel*>(u"Panel%1"_s.arg(panel))->text();
}

int gridRows() {
    return Form1->DBGrid1->model() ? Form1->DBGrid1->model()->rowCount() : 0;
}

QString gridText(int row, int column) {
    // Needs a model to be set, unlike gridRows(), which answers 0 without one.
    const QAbstractItemModel* model = Form1->DBGrid1->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

} // namespace UiDriver
