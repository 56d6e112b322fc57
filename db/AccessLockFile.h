#pragma once

#include <QString>

// The lock file Access keeps beside a database it has open ("<name>.ldb", or ".laccdb" beside
// an ".accdb"), created here exclusively and held under a write lock for as long as this
// lives; removed again at its end. Its existence is how Access and its drivers tell each other
// that a file is open.
class AccessLockFile {
public:
    // Throws DbError, in Chinese, when the lock file exists already (another program has the
    // database open) or cannot be created.
    explicit AccessLockFile(const QString& databasePath);
    ~AccessLockFile();
    AccessLockFile(const AccessLockFile&) = delete;
    AccessLockFile& operator=(const AccessLockFile&) = delete;

    static QString pathFor(const QString& databasePath);

private:
    QString path_;
    int fd_ = -1;
};
