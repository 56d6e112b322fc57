#pragma once

#include <QString>

// What a path names on the disk, found without opening it: opening a FIFO waits for a writer,
// reading a device may never end, and a device or a directory is no file to replace. Texts
// are in words for the user.
namespace FileKind {

// Empty when `path`, its links followed, names a regular file, or nothing at all where
// `mayBeMissing`; otherwise why it is not one, as “/dev/full”是字符设备，不是普通文件.
QString whyNotRegular(const QString& path, bool mayBeMissing);

// Why a file of `mode` (as stat() tells it) at `path` is not a regular one.
QString notRegular(const QString& path, unsigned mode);

// What a failed file operation's error number means.
QString reason(int error);

} // namespace FileKind
