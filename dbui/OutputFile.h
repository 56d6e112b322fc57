#pragma once

#include <QString>
#include <cstddef>

// A file written through its descriptor, so that every failure names its cause: a write that
// stops halfway (a full disk) is told by its error number, not taken for a short write.
class OutputFile {
public:
    // Opens `path` for writing from its start. Throws ExportError.
    explicit OutputFile(const QString& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes all of `data` or throws ExportError.
    void write(const char* data, std::size_t size);
    // Throws ExportError when the system reports a failure on closing.
    void close();

private:
    int fd_ = -1;
};
