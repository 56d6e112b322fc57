#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class ConnectionWorker;
class QAction;
class QWidget;

// Disables the controls that would use the connection while the window waits for its answer
// (not while rows arrive, when starting something else simply stops the read), and gives each
// back the state it had. It lets go before the request's own next steps run, so that those
// set the controls as they decide.
class ConnectionLock : public QObject {
    Q_OBJECT
public:
    ConnectionLock(ConnectionWorker& worker, QList<QWidget*> widgets, QList<QAction*> actions,
                   QObject* parent = nullptr);

private:
    void update();

    ConnectionWorker& worker_;
    QList<QPointer<QWidget>> widgets_;
    QList<QPointer<QAction>> actions_;
    QList<bool> widgetStates_;
    QList<bool> actionStates_;
    bool locked_ = false;
};
