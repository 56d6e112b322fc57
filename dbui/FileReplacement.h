#pragma once

#include <QString>

// A file that takes the place of `target` only once it is complete. It is written under a
// temporary name in the target's directory, so that commit() can move it over the target in one
// step; dropped without commit(), it leaves nothing behind and the target as it was.
class FileReplacement {
public:
    // Throws ExportError, before anything is written, when the target (its links followed) is
    // there but no regular file, and when the directory takes no new file.
    explicit FileReplacement(const QString& target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    QString temporaryPath() const { return temporary_; }
    // Flushes the temporary file to the disk and moves it over the target, which keeps its
    // permissions if it existed. Throws ExportError, also when the target has meanwhile become
    // something other than a regular file.
    void commit();

private:
    QString target_;
    QString temporary_;
    bool committed_ = false;
};
