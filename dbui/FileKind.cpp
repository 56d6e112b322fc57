/*
 * Asks stat() what a path names and words the answer for the user. whyNotRegular() draws on the
 * other two functions: reason() for a stat() that failed, notRegular() for one that found
 * something else. Both also serve callers that already hold an error number or a mode.
 */
#include "dbui/FileKind.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QString kindName(mode_t mode) {
    if (S_ISDIR(mode))
        return u"目录"_s;
    if (S_ISCHR(mode))
        return u"字符设备"_s;
    if (S_ISBLK(mode))
        return u"块设备"_s;
    if (S_ISFIFO(mode))
        return u"命名管道"_s;
    if (S_ISSOCK(mode))
        return u"套接字"_s;
    return u"特殊文件"_s;
}

} // namespace

namespace FileKind {

QString whyNotRegular(const QString& path, bool mayBeMissing) {
    struct stat status {};
    // stat() follows links, so a link that points at nothing gives ENOENT and counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // Copied at once, since later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT && mayBeMissing)
            return {};
        return u"无法访问“%1”：%2"_s.arg(path, reason(error));
    }
    if (S_ISREG(status.st_mode))
        return {};
    return notRegular(path, status.st_mode);
}

QString notRegular(const QString& path, unsigned mode) {
    return u"“%1”是%2，不是普通文件"_s.arg(path, kindName(static_cast<mode_t>(mode)));
}

QString reason(int error) {
    switch (error) {
    case ENOSPC:
        return u"磁盘空间不足"_s;
    case EDQUOT:
        return u"超出了磁盘配额"_s;
    case EFBIG:
        return u"文件超过了允许的大小"_s;
    case EIO:
        return u"输入/输出错误"_s;
    case EROFS:
        return u"文件系统是只读的"_s;
    case EACCES:
    case EPERM:
        return u"没有权限"_s;
    case ENOENT:
        return u"文件或目录不存在"_s;
    case ENOTDIR:
        return u"路径中有一部分不是目录"_s;
    case EISDIR:
        return u"这是一个目录"_s;
    case ENAMETOOLONG:
        return u"文件名太长"_s;
    case ELOOP:
        return u"符号链接层数太多"_s;
    default:
        // strerror() answers in the locale's encoding, hence fromLocal8Bit().
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace FileKind
