/*
 * Checks that a path leads to an Access database and keeps it open for the driver. The constructor
 * goes from the file's type to its header and then to the catalog's definition page, and throws at
 * the first check that fails. The header gives the version, which decides the page size and where
 * a table definition keeps its row count, so later reads depend on it. They all go through
 * readPageStart(), which refuses pages the file does not hold whole.
 */
#include "db/AccessFile.h"

#include "db/DbError.h"
#include "db/JetHeader.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using JetHeader::littleEndian;

namespace {

// Page 0 begins with a page tag, the engine's signature and its version (see JetHeader for
// what follows).
constexpr std::array<unsigned char, 4> pageZeroTag{0x00, 0x01, 0x00, 0x00};
// Every page begins with its kind; a table definition's is followed by 0x01.
constexpr std::array<unsigned char, 2> tableDefinitionTag{0x02, 0x01};
// The comparison uses sizeof, so the closing zero byte of each signature has to match too: 16
// bytes from offset 4, ending just before the version at 0x14.
constexpr char jetSignature[] = "Standard Jet DB";
constexpr char aceSignature[] = "Standard ACE DB";
constexpr std::size_t signatureOffset = 4;
constexpr std::size_t versionOffset = 0x14;
constexpr std::size_t codePageOffset = 0x3c;

QString reasonFor(int error) {
    switch (error) {
    case ENOENT:
        return u"文件不存在"_s;
    case EACCES:
    case EPERM:
        return u"没有读取它的权限"_s;
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString notAFile(const QString& path, mode_t mode) {
    QString what = u"不是普通文件"_s;
    if (S_ISDIR(mode))
        what = u"是一个文件夹"_s;
    else if (S_ISFIFO(mode))
        what = u"是一个命名管道"_s;
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        what = u"是一个设备"_s;
    else if (S_ISSOCK(mode))
        what = u"是一个套接字"_s;
    return u"“%1”%2，不是 Access 数据库文件，没有打开它。"_s.arg(path, what);
}

// True only when all `length` bytes were read. pread may return fewer than asked, so the loop goes
// on from where it stopped; a signal restarts the call, and the end of the file counts as failure.
bool readAt(int fd, unsigned char* buffer, std::size_t length, std::int64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got =
            ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Opening a converter is the test, since iconv's set of charsets differs between systems.
bool iconvKnows(const QByteArray& charset) {
    const iconv_t cd = ::iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}

} // namespace

// A constructor that throws does not get its destructor run, so each failure after the open closes
// fd_ itself first.
AccessFile::AccessFile(const QString& path) : path_(path) {
    const QByteArray encoded = QFile::encodeName(path);
    // Opening a named pipe waits for a writer, and opening a device may act on it: what the
    // path is comes first, and the file is opened without waiting, in case the path was
    // replaced in between.
    struct stat status {};
    if (::stat(encoded.constData(), &status) != 0)
        throw DbError(u"无法打开文件“%1”：%2"_s.arg(path, reasonFor(errno)));
    if (!S_ISREG(status.st_mode))
        throw DbError(notAFile(path, status.st_mode));
    fd_ = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        throw DbError(u"无法打开文件“%1”：%2"_s.arg(path, reasonFor(errno)));
    // Checked again on the open descriptor, which, unlike the path, can no longer come to mean
    // another file.
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        throw DbError(notAFile(path, status.st_mode));
    }
    size_ = status.st_size;

    JetHeader::Bytes header{};
    const bool whole = readAt(fd_, header.data(), header.size(), 0);
    const auto signature = reinterpret_cast<const char*>(header.data() + signatureOffset);
    const bool isAccess = whole &&
                          std::memcmp(header.data(), pageZeroTag.data(), pageZeroTag.size()) == 0 &&
                          (std::memcmp(signature, jetSignature, sizeof jetSignature) == 0 ||
                           std::memcmp(signature, aceSignature, sizeof aceSignature) == 0);
    if (!isAccess) {
        ::close(fd_);
        throw DbError(
            u"文件“%1”不是 Access 数据库：它的开头没有 Access 数据库文件的标记。"_s.arg(path));
    }
    // The tag, signature and version are read from the header as stored, the code page after
    // unscramble(). The page size must be set before holdsPage() is called, because the page count
    // is derived from it.
    version_ = header[versionOffset];
    pageSize_ = version_ == 0 ? 2048 : 4096;
    JetHeader::unscramble(header);
    codePage_ = static_cast<int>(littleEndian(header.data() + codePageOffset, 2));

    // Without the catalog's own definition the driver lists no table and says nothing.
    if (!holdsPage(catalogPage)) {
        ::close(fd_);
        // Pages count from 0, so page 2 needs three whole pages: 6144 bytes at 2048 a page, 12288
        // at 4096. A file of 5000 bytes with the smaller size has two and is refused here.
        throw DbError(u"文件“%1”不完整，可能被截断了：它只有 %2 页，第 %3 页（表的目录 MSysObjects "
                      u"的定义）不在文件中，无法读取其中的任何表。"_s.arg(path)
                          .arg(pageCount())
                          .arg(catalogPage));
    }
    if (!holdsTableDefinition(catalogPage)) {
        ::close(fd_);
        throw DbError(u"文件“%1”已损坏：第 %2 页应当是表的目录 MSysObjects 的定义，"
                      u"却不是表定义页，无法读取其中的任何表。"_s.arg(path)
                          .arg(catalogPage));
    }
}

AccessFile::~AccessFile() {
    ::close(fd_);
}

// The path means this file only within this process and while this object lives, since the
// destructor closes the descriptor.
QString AccessFile::driverPath() const {
    return u"/proc/self/fd/%1"_s.arg(fd_);
}

QByteArray AccessFile::textCharset() const {
    const QByteArray named = "CP" + QByteArray::number(codePage_);
    // Code page 936 gives "CP936" if iconv knows it; 0 goes straight to the fallback.
    if (codePage_ > 0 && iconvKnows(named))
        return named;
    return "CP1252";
}

bool AccessFile::readPageStart(std::uint32_t page, unsigned char* buffer,
                               std::size_t length) const {
    // The page number is widened before multiplying: page 600000 at 4096 bytes starts at
    // 2457600000, too large for a signed 32-bit number.
    return holdsPage(page) &&
           readAt(fd_, buffer, length, static_cast<std::int64_t>(page) * pageSize_);
}

bool AccessFile::holdsTableDefinition(std::uint32_t page) const {
    std::array<unsigned char, tableDefinitionTag.size()> tag{};
    // A failed read gives false, so a page missing from the file and a page of another kind look
    // the same here; holdsPage() tells them apart.
    return readPageStart(page, tag.data(), tag.size()) && tag == tableDefinitionTag;
}

std::optional<std::uint32_t> AccessFile::recordedRowCount(std::uint32_t page) const {
    // Twenty bytes reach the end of the count in both layouts: 12 + 4 for version 0, 16 + 4 for
    // the others.
    std::array<unsigned char, 20> definition{};
    if (!readPageStart(page, definition.data(), definition.size()) ||
        !std::equal(tableDefinitionTag.begin(), tableDefinitionTag.end(), definition.begin()))
        return std::nullopt;
    return littleEndian(definition.data() + (version_ == 0 ? 12 : 16), 4);
}
