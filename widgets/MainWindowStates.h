#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;
class QWidget;

// The one place that decides which of the main window's controls are enabled. The SQL and
// refresh entries follow the last connect, the keyword box and the search button the last
// table open and the SQL window; while the window waits for the database's answer whatever
// would use the connection is disabled too, and gets the state decided here back afterwards.
class MainWindowStates : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QAction* SQLS1 = nullptr;
        QAction* R1 = nullptr;
        QWidget* Edit1 = nullptr;
        QWidget* Button1 = nullptr;
        // Disabled while the window waits, and only then.
        QList<QWidget*> usingTheConnection;
    };

    explicit MainWindowStates(const Controls& controls, QObject* parent = nullptr);

    void setConnected(bool connected);
    void setSearchable(bool searchable);
    void setWaiting(bool waiting);

private:
    void apply();

    QPointer<QAction> SQLS1_;
    QPointer<QAction> R1_;
    QPointer<QWidget> Edit1_;
    QPointer<QWidget> Button1_;
    QList<QPointer<QWidget>> usingTheConnection_;
    bool connected_ = false;
    bool searchable_ = false;
    bool waiting_ = false;
};
