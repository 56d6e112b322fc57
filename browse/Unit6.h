#pragma once

#include "browse/BrowseTarget.h"
#include "browse/SqlHistory.h"
#include "widgets/FixedDialog.h"

#include <exception>

class KeyMemo;
class QLabel;
class QPushButton;

// The SQL statement window: a statement box and the buttons that run it, clear it and hide
// the window. Statements run on the main window's query and connection. The box highlights
// SQL and walks the history of statements run with Ctrl+Up and Ctrl+Down; how long the last
// run took shows in the free corner left of the buttons.
class TForm6 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm6(const BrowseTarget& target, QWidget* parent = nullptr);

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
    void runStatement(const QString& statement);
    void statementRan(const QString& statement);
    void reportFailure(const std::exception_ptr& error);
    void disableSearch();
    void showRunTime(qint64 nanoseconds);

    BrowseTarget target_;
    SqlHistory history_;
};
