/*
 * Owns one POSIX descriptor from opening to closing and turns each reported error number into an
 * ExportError.
 */
#include "dbui/OutputFile.h"

#include "dbui/ExportError.h"
#include "dbui/FileKind.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(int error) {
    throw ExportError(u"不能写入文件：%1"_s.arg(FileKind::reason(error)));
}

} // namespace

OutputFile::OutputFile(const QString& path) {
    // O_TRUNC empties an existing file at once; the mode 0600 applies only to a newly created one.
    fd_ =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail(errno);
}

// Closes without reporting, as a destructor must not throw; call close() to learn of a failure.
OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void OutputFile::write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail(errno);
        if (written == 0)
            fail(ENOSPC);
        // The system may take less than asked: if 4 of 10 bytes went out, the next round writes
        // the remaining 6.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void OutputFile::close() {
    // Forgotten before closing, so that the destructor cannot close the same number again, even
    // when fail throws.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}
