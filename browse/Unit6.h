#pragma once

#include "browse/SqlHistory.h"
#include "dbui/CommandPath.h"
#include "widgets/FixedDialog.h"

#include <exception>
#include <optional>

class KeyMemo;
class QLabel;
class QPushButton;
class TADOQuery;
class TDataSource;

// What a statement's end changes in the window whose grid shows its result.
class StatementResultsWindow {
public:
    // The statement's `rows` show in the grid.
    virtual void statementRowsShown(int rows) = 0;
    // A statement that changed something was confirmed; the grid shows no search any more.
    virtual void statementChangeConfirmed() = 0;
    // Reads the table list again after a change, where the window lists tables now.
    virtual std::optional<CommandPath::Command> tableListRefresh() = 0;

protected:
    ~StatementResultsWindow() = default;
};

// The SQL statement window: a statement box and the buttons that run it, clear it and hide
// the window. Statements run in `query`, which `source` then shows, on the path's connection. The
// box highlights SQL and walks the history of statements run with Ctrl+Up and Ctrl+Down; how long
// the last run took shows in the free corner left of the buttons.
class TForm6 : public FixedDialog {
    Q_OBJECT
public:
    TForm6(CommandPath& path, TADOQuery& query, TDataSource& source,
           StatementResultsWindow& results, QWidget* parent = nullptr);

    KeyMemo* const Memo1;
    QPushButton* const Button1;
    QPushButton* const Button2;
    QPushButton* const Button3;
    QLabel* const Label1; // the time the last run took

    SqlHistory& history() { return history_; }

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Memo1KeyPress(int key);

private:
    void statementRan(const QString& statement);
    void reportFailure(const std::exception_ptr& error);
    void showRunTime(qint64 nanoseconds);

    CommandPath& path_;
    TADOQuery& query_;
    TDataSource& source_;
    StatementResultsWindow& results_;
    SqlHistory history_;
};
