#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

// An Access database file, checked and held open for as long as the driver works on it.
//
// The driver is given the file through /proc/self/fd: its connection string parser knows no
// quoting, so a path holding ';' cannot be written in it, and the file checked here is then
// the very file the driver reads.
class AccessFile {
public:
    // Throws DbError, in Chinese and naming the file, when it is not a regular file, cannot be
    // read, does not begin as an Access database does or lacks its catalog's definition page.
    // Never waits: a named pipe or a device is refused before it is opened.
    explicit AccessFile(const QString& path);
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    const QString& path() const { return path_; }
    QString driverPath() const;

    // Access 97 and earlier keep text in the code page of the machine that wrote the file.
    bool keepsTextInCodePage() const { return version_ == 0; }
    // The Windows code page the header names, 0 when it names none.
    int codePage() const { return codePage_; }
    // The iconv name of that code page, or of Windows-1252 when iconv does not know it.
    QByteArray textCharset() const;

    // The page holding the definition of MSysObjects, the catalog of every object in the file.
    static constexpr std::uint32_t catalogPage = 2;

    std::int64_t pageCount() const { return size_ / pageSize_; }
    // The file ends part way through a page: it was cut short.
    bool endsInsidePage() const { return size_ % pageSize_ != 0; }
    bool holdsPage(std::uint32_t page) const { return page < pageCount(); }
    // The row count that the table definition on `page` records; nothing when that page is
    // not in the file or holds no table definition.
    std::optional<std::uint32_t> recordedRowCount(std::uint32_t page) const;
    // `page` is in the file and is a table definition page.
    bool holdsTableDefinition(std::uint32_t page) const;

private:
    bool readPageStart(std::uint32_t page, unsigned char* buffer, std::size_t length) const;

    QString path_;
    int fd_ = -1;
    int version_ = 0;
    int pageSize_ = 2048;
    int codePage_ = 0;
    std::int64_t size_ = 0;
};
