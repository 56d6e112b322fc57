/*
 * Creates, locks and removes the lock file beside an Access database. The constructor derives the
 * path, creates the file, locks it and writes one 64-byte entry. A failure throws, so an object
 * that exists owns an open, locked file until its destructor runs.
 */
#include "db/AccessLockFile.h"

#include "db/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Each program that opens the database writes its machine's name and its user's name there,
// 32 bytes each, NUL-padded.
constexpr std::size_t nameFieldSize = 32;

// Cuts to 31 bytes so that a NUL still ends the longest name; "Admin" becomes 5 bytes and 27 NULs.
QByteArray field(const QByteArray& text) {
    QByteArray f = text.left(nameFieldSize - 1);
    f.append(QByteArray(static_cast<qsizetype>(nameFieldSize) - f.size(), '\0'));
    return f;
}

} // namespace

QString AccessLockFile::pathFor(const QString& databasePath) {
    const QFileInfo info(databasePath);
    const QString suffix =
        info.suffix().compare(u"accdb"_s, Qt::CaseInsensitive) == 0 ? u"laccdb"_s : u"ldb"_s;
    const QString base =
        info.suffix().isEmpty()
            ? info.fileName()
            : info.fileName().left(info.fileName().size() - info.suffix().size() - 1);
    return info.dir().filePath(base + u'.' + suffix);
}

AccessLockFile::AccessLockFile(const QString& databasePath) : path_(pathFor(databasePath)) {
    const QByteArray encoded = QFile::encodeName(path_);
    // O_EXCL makes the check for an existing file and its creation one step, so two programs
    // cannot both succeed.
    fd_ = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw DbError(u"锁定文件“%1”已存在：另一个程序（例如 Access）正打开着这个数据库，"
                          u"现在不能写入。"_s.arg(path_));
        throw DbError(
            u"无法建立锁定文件“%1”：%2"_s.arg(path_, QString::fromLocal8Bit(std::strerror(error))));
    }
    // The zeroed start and length cover the file to its end, however far it grows.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const QByteArray entry =
        field(QSysInfo::machineHostName().toLocal8Bit()) + field(QByteArrayLiteral("Admin"));
    if (::fcntl(fd_, F_SETLK, &whole) != 0 ||
        ::write(fd_, entry.constData(), static_cast<std::size_t>(entry.size())) != entry.size()) {
        // The destructor does not run when a constructor throws, so the file is removed and closed
        // here.
        const int error = errno;
        ::unlink(encoded.constData());
        ::close(fd_);
        throw DbError(
            u"无法锁定“%1”：%2"_s.arg(path_, QString::fromLocal8Bit(std::strerror(error))));
    }
}

AccessLockFile::~AccessLockFile() {
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}
