#pragma once

#include <QObject>

class ConnectionWorker;

// Tells when the window waits for the connection's answer, so that the controls that would use
// the connection are disabled then (not while rows arrive, when starting something else simply
// stops the read, nor during work aside from the connection). It lets go before the request's own
// next steps run, so that those find the controls as they were and set them as they decide.
class AnswerWaitWatch : public QObject {
    Q_OBJECT
public:
    explicit AnswerWaitWatch(ConnectionWorker& worker, QObject* parent = nullptr);

signals:
    void waitingChanged(bool waiting);

private:
    void update();

    ConnectionWorker& worker_;
    bool waiting_ = false;
};
