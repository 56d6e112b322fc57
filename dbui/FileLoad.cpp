/*
 * Reads one file into memory on a worker thread and publishes either its bytes or a failure text.
 * refusal() is a quick look beforehand; read() repeats its checks on the opened file, because the
 * path may name something else by then. Progress and the stop request are atomics, while the two
 * results are guarded by a mutex and set together at the end, before finished() is emitted.
 */
#include "dbui/FileLoad.h"

#include "db/FileDescriptor.h"
#include "dbui/FileKind.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 pieceBytes = 1 << 20;

QString tooLarge(const QString& path, qint64 size, qint64 limit) {
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // The MB figure is rounded down to whole units of 1,048,576 bytes: a limit of 16,777,216 shows
    // as 16.
    return u"文件“%1”有 %2 字节，超过了能载入单元格的上限 %3 MB（%4 字节）。"_s.arg(
        path, chinese.toString(size), QString::number(limit >> 20), chinese.toString(limit));
}

QString unreadable(const QString& path, int error) {
    return u"无法读取文件 %1：%2"_s.arg(path, FileKind::reason(error));
}

} // namespace

QString FileLoad::refusal(const QString& path, qint64 limit) {
    if (const QString why = FileKind::whyNotRegular(path, false); !why.isEmpty())
        return why + u"，不能载入。"_s;
    if (const qint64 size = QFileInfo(path).size(); size > limit)
        return tooLarge(path, size, limit);
    return {};
}

FileLoad::FileLoad(const QString& path, qint64 limit, QObject* parent)
    : QObject(parent), path_(path), limit_(limit) {}

FileLoad::~FileLoad() {
    // The thread uses this object's members, so it must have ended before they go. Asking it to
    // stop first keeps the join short; a load never started has nothing to join.
    stop();
    if (thread_.joinable())
        thread_.join();
}

void FileLoad::start() {
    // To be called once: assigning over a thread that is still joinable ends the program.
    thread_ = std::thread([this] {
        read();
        emit finished();
    });
}

QByteArray FileLoad::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

QString FileLoad::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void FileLoad::read() {
    const QString& path = path_;
    const qint64 limit = limit_;
    // Not waiting to open: should the path have become a FIFO since it was looked at, it is
    // refused below rather than waited on.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    QString failure;
    QByteArray bytes;
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        failure = unreadable(path, errno);
    } else if (!S_ISREG(status.st_mode)) {
        failure = FileKind::notRegular(path, status.st_mode) + u"，不能载入。"_s;
    } else if (status.st_size > limit) {
        failure = tooLarge(path, status.st_size, limit);
    } else {
        bytes.reserve(status.st_size);
        for (;;) {
            if (stopping_.load())
                return;
            // Asks for up to one byte beyond the limit, so that a file that grew is noticed. With
            // a limit of 10 and 10 bytes held the piece is 1, never 0, so a read of 0 bytes can
            // only mean the end of the file.
            const qint64 piece = std::min(pieceBytes, limit + 1 - bytes.size());
            const qsizetype before = bytes.size();
            bytes.resize(before + piece);
            const ssize_t got =
                ::read(file.get(), bytes.data() + before, static_cast<std::size_t>(piece));
            if (got < 0 && errno == EINTR) {
                // An interrupted read delivered nothing: the room added for it is taken back
                // before the next try.
                bytes.resize(before);
                continue;
            }
            if (got < 0) {
                failure = unreadable(path, errno);
                bytes.clear();
                break;
            }
            bytes.resize(before + got);
            bytesRead_.store(bytes.size());
            if (got == 0)
                break;
            // A file that grew while it was read.
            if (bytes.size() > limit) {
                failure = tooLarge(path, bytes.size(), limit);
                bytes.clear();
                break;
            }
        }
    }
    const std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
    failure_ = failure;
}
