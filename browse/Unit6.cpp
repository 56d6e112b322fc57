/*
 * Runs a typed SQL statement as a CommandPath command and shows how it went. Button1Click() puts
 * the statement into the query and hands the rest to the command's callbacks: one shows the run
 * time, one reports a failure and one leads to statementRan(). There an active query means rows
 * for the grid; anything else counts as a change, which is confirmed after the table list has been
 * read again. Main window effects all go through StatementResultsWindow.
 */
#include "browse/Unit6.h"

#include "browse/SqlHighlighter.h"
#include "db/TADOConnection.h"
#include "db/TADOQuery.h"
#include "dbui/AnswerWaitWatch.h"
#include "dbui/TDataSource.h"
#include "widgets/DefaultErrorHandler.h"
#include "widgets/KeyEdit.h"
#include "widgets/KeyMemo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

KeyMemo* newStatementBox(QWidget* parent) {
    auto* memo = placed(new KeyMemo(parent), u"Memo1"_s, {0, 0, 385, 73});
    // Tab moves on to the buttons instead of being typed into the statement.
    memo->setTabChangesFocus(true);
    new SqlHighlighter(memo->document());
    return memo;
}

QLabel* newRunTimeLabel(QWidget* parent) {
    auto* label = placed(new QLabel(parent), u"Label1"_s, {4, 75, 147, 25});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Three decimals below ten seconds, one from there on: 1234567890 ns reads as 1.235 and
// 12340000000 ns as 12.3.
QString runTimeText(qint64 nanoseconds) {
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    return u"用时：%1 秒"_s.arg(seconds, 0, 'f', seconds < 10 ? 3 : 1);
}

} // namespace

TForm6::TForm6(CommandPath& path, TADOQuery& query, TDataSource& source,
               StatementResultsWindow& results, QWidget* parent)
    : FixedDialog(u"执行SQL语句"_s, {385, 102}, parent), Memo1(newStatementBox(this)),
      Button1(dialogButton(this, u"Button1"_s, u"执行(&O)"_s, {310, 75, 75, 25})),
      Button2(dialogButton(this, u"Button2"_s, u"清空(&L)"_s, {232, 75, 75, 25})),
      Button3(dialogButton(this, u"Button3"_s, u"取消(&C)"_s, {155, 75, 75, 25})),
      Label1(newRunTimeLabel(this)), path_(path), query_(query), source_(source),
      results_(results) {
    setObjectName(u"Form6"_s);
    new SqlHistoryKeys(Memo1, history_);
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm6::Button3Click);
    connect(Memo1, &KeyMemo::keyPressed, this, &TForm6::Memo1KeyPress);
    // The run button is off while the connection's worker keeps the user waiting, so a second
    // statement cannot be started from here. This covers the Enter key too, since click() does
    // nothing on a disabled button.
    connect(new AnswerWaitWatch(path_.connection().worker(), this),
            &AnswerWaitWatch::waitingChanged, Button1,
            [button = Button1](bool waiting) { button->setEnabled(!waiting); });
}

// What the user typed into the grid is saved first; a refusal is about that row, not about the
// statement, which then does not run. Every failure of the statement itself is "执行错误!".
void TForm6::Button1Click() {
    const QString statement = Memo1->toPlainText();
    if (statement.isEmpty())
        return;
    // Added before the run, so a statement that fails can still be called back and corrected.
    history_.add(statement);
    // The start and ended callbacks share the timer, and both may run after this function has
    // returned.
    auto run = std::make_shared<QElapsedTimer>();
    CommandPath::Command command;
    command.from = this;
    // The failed callback shows the error itself; leaving this on would have the path report it
    // too.
    command.reportsFailure = false;
    command.start = [this, statement, run](TADOConnection&, CommandPath::Finish finish) {
        source_.setDataSet(&query_);
        query_.Close();
        query_.clearStatement();
        query_.setSQL(statement);
        query_.setUsersDialect(true);
        // Started only now, so time spent before the command's start step, such as saving an edit,
        // is not counted.
        run->start();
        // What the statement yields decides, not its wording: a change whose text mentions
        // "select" is still a change, run exactly once and confirmed.
        query_.Execute(std::move(finish));
    };
    command.ended = [this, run](RequestEnd) { showRunTime(run->nsecsElapsed()); };
    command.failed = [this](const std::exception_ptr& error) { reportFailure(error); };
    command.show = [this, statement](RequestEnd) { statementRan(statement); };
    runGuarded(this, [this, &command] { path_.run(std::move(command)); });
}

// Picks the outcome by whether the query is open: rows are announced with their count, while a
// change refreshes the table list first, as it may have created or dropped tables.
void TForm6::statementRan(const QString& statement) {
    if (query_.Active()) {
        results_.statementRowsShown(query_.RecordCount());
        return;
    }
    // The confirmation follows the table list read again, as the refresh's own last step.
    const auto confirm = [this, statement] {
        QMessageBox::information(this, QApplication::applicationName(),
                                 u"执行"_s + statement + u"成功"_s);
        results_.statementChangeConfirmed();
    };
    std::optional<CommandPath::Command> refresh = results_.tableListRefresh();
    // No refresh is on offer, so the confirmation comes at once.
    if (!refresh) {
        confirm();
        return;
    }
    // The refresh is a step under this window's guard: its failure is "执行错误!" alone.
    refresh->from = this;
    refresh->reportsFailure = false;
    refresh->failed = [this](const std::exception_ptr& error) { reportFailure(error); };
    // Wraps the refresh's own show step. The capture copies the old function before the assignment
    // replaces it, so the new list is in place when the confirmation opens.
    refresh->show = [listed = refresh->show, confirm](RequestEnd end) {
        listed(end);
        confirm();
    };
    // The statement has already run, so it is confirmed even when the refresh ends with nothing to
    // show.
    refresh->showsNothing = confirm;
    // Catches what run() throws directly; failures that come later arrive through the failed
    // callback.
    try {
        path_.run(std::move(*refresh));
    } catch (const std::exception&) {
        reportFailure(std::current_exception());
    }
}

// The headline stays the same for every failure, and the error's own text goes into the expandable
// details.
void TForm6::reportFailure(const std::exception_ptr& error) {
    const QString detail = errorText(error);
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), u"执行错误!"_s,
                    QMessageBox::Ok, this);
    // Wide enough for the caption: the text alone is short.
    box.setStyleSheet(u"QLabel { min-width: 220px; }"_s);
    box.setDetailedText(detail);
    box.exec();
}

void TForm6::showRunTime(qint64 nanoseconds) {
    const QString text = runTimeText(nanoseconds);
    Label1->setText(text);
    Label1->setToolTip(u"上一条语句%1"_s.arg(text));
}

void TForm6::Button2Click() {
    Memo1->clear();
}

void TForm6::Button3Click() {
    hide();
}

// Goes through click() and not Button1Click(), so that a disabled button blocks the key as well.
void TForm6::Memo1KeyPress(int key) {
    if (isEnterKey(key))
        Button1->click();
}
