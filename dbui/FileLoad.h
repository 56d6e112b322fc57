#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

// A regular file read whole on a thread of its own, up to a limit, so that a large file or a
// slow disk does not stop the window. Dropped before it ends, it stops the read and waits for
// its thread, which takes at most one piece of the file.
class FileLoad : public QObject {
    Q_OBJECT
public:
    // Why `path` cannot be loaded within `limit` bytes, found without opening it; empty when
    // it can.
    static QString refusal(const QString& path, qint64 limit);

    FileLoad(const QString& path, qint64 limit, QObject* parent = nullptr);
    // Starts reading; finished() follows, also when the file turns out unreadable.
    void start();
    ~FileLoad() override;
    FileLoad(const FileLoad&) = delete;
    FileLoad& operator=(const FileLoad&) = delete;

    qint64 bytesRead() const { return bytesRead_.load(); }
    // Stops reading; once asked to stop, the load ends without bytes and without failure.
    void stop() { stopping_.store(true); }
    bool stopped() const { return stopping_.load(); }

    // Once finished: the file's bytes, or why there are none.
    QByteArray bytes() const;
    QString failure() const;

signals:
    // Emitted on the reading thread; connect across threads.
    void finished();

private:
    void read();

    QString path_;
    qint64 limit_;
    std::atomic<qint64> bytesRead_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    QByteArray bytes_;
    QString failure_;
    std::thread thread_;
};
