#include "dbui/FileReplacement.h"

#include "dbui/ExportError.h"
#include "dbui/FileKind.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError() {
    return FileKind::reason(errno);
}

// Only a regular file is replaced: a device, a FIFO or a socket written over by rename() would be
// gone for every program that uses it, and a directory cannot be.
void requireRegular(const QString& path) {
    if (const QString why = FileKind::whyNotRegular(path, true); !why.isEmpty())
        throw ExportError(why + u"，不能导出到这里。"_s);
}

// A new file gets the mode the user's umask gives new files. The umask is read from /proc
// rather than set and reset, which would briefly change it for every thread.
mode_t newFileMode() {
    QFile status(u"/proc/self/status"_s);
    mode_t mask = 022;
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = static_cast<mode_t>(value);
                break;
            }
        }
    }
    return static_cast<mode_t>(0666) & ~mask;
}

} // namespace

FileReplacement::FileReplacement(const QString& target) : target_(target) {
    requireRegular(target);
    // A link stays a link: the file it points at is the one replaced.
    if (const QFileInfo given(target); given.isSymLink())
        target_ = given.symLinkTarget();
    const QFileInfo info(target_);
    QTemporaryFile reserved(info.absolutePath() + u"/."_s + info.fileName() + u".XXXXXX"_s);
    reserved.setAutoRemove(false);
    if (!reserved.open())
        throw ExportError(
            u"不能在 %1 中创建文件：%2"_s.arg(info.absolutePath(), reserved.errorString()));
    temporary_ = reserved.fileName();
}

FileReplacement::~FileReplacement() {
    if (!committed_)
        QFile::remove(temporary_);
}

void FileReplacement::commit() {
    requireRegular(target_);
    const QByteArray temporary = QFile::encodeName(temporary_);
    const QByteArray target = QFile::encodeName(target_);
    const int fd = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString reason = systemError();
        if (fd >= 0)
            ::close(fd);
        throw ExportError(u"文件没有写完：%1"_s.arg(reason));
    }
    struct stat existing {};
    const mode_t mode =
        ::stat(target.constData(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
    const bool moved =
        ::fchmod(fd, mode) == 0 && std::rename(temporary.constData(), target.constData()) == 0;
    const QString reason = systemError();
    ::close(fd);
    if (!moved)
        throw ExportError(u"不能写入 %1：%2"_s.arg(target_, reason));
    committed_ = true;
}
