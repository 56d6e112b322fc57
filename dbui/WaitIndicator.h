#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class ConnectionWorker;
class QLabel;
class QProgressBar;
class QPushButton;

// Shows that the database is at work, and offers a way out. Nothing shows for a request that
// ends within half a second. After that: while rows arrive, a progress bar with the rows read so
// far (the fraction where their number is known ahead) and a "停止" button that keeps them;
// during long work aside from the connection (a sort), what it is and a "停止" button that leaves
// everything as it was; while the window waits for an answer, the time waited and a "取消"
// button. After a cancel it
// says for a while what became of the work.
class WaitIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int showAfterMs = 500;

    explicit WaitIndicator(QWidget* parent = nullptr);
    // Follows every request of `worker`, for as long as both live.
    void setWorker(ConnectionWorker* worker);
    // Follows only the request under way, or else the next one to start, and deletes itself once
    // that has ended (after its note, where a cancel left one): no other work shows in it.
    void followOneWait(ConnectionWorker* worker);

    QPushButton* button() const { return button_; }
    QString elapsedText() const;

private:
    void onBusyChanged(bool busy);
    void onProgress(qint64 rows, qint64 expected);
    void onCancelled(const QString& note);
    void refresh();
    void press();
    void setShown(bool shown);
    void endOneWait();

    QPointer<ConnectionWorker> worker_;
    QProgressBar* bar_;
    QLabel* label_;
    QPushButton* button_;
    QTimer tick_;
    QTimer noteTimer_;
    qint64 rows_ = 0;
    qint64 expected_ = -1;
    bool oneWait_ = false;
    bool waitStarted_ = false;
    bool waitEnded_ = false;
};
