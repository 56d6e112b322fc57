/*
 * Writes the rows as CSV, with a line of titles first and CRLF after each line. Cells are appended
 * to one buffer, which goes to a temporary file whenever it reaches the flush size; commit()
 * writes the rest, closes the file and only then commits the replacement. When writeRows() reports
 * that it did not finish, write() returns false without that last step.
 */
#include "dbui/CsvWriter.h"

#include "db/TDataSet.h"
#include "dbui/FileReplacement.h"
#include "dbui/OutputFile.h"

#include <charconv>
#include <string>

namespace {

constexpr std::size_t flushBytes = 1 << 20;

void appendQuoted(std::string& out, std::string_view text) {
    // Empty text is written as "" to tell it from NULL, for which appendCell() writes nothing. The
    // text a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos && !text.empty()) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

template <typename T> void appendNumber(std::string& out, T value) {
    // Enough for the shortest form to_chars gives a double, at most 24 characters, and for a
    // 64-bit integer, at most 20. It ignores the locale, so a decimal comma cannot split the
    // field.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

void appendCell(std::string& out, const CellView& cell) {
    switch (cell.kind) {
    case CellView::Kind::Null:
        break;
    case CellView::Kind::Integer:
        appendNumber(out, cell.integer);
        break;
    case CellView::Kind::Real:
        appendNumber(out, cell.real);
        break;
    case CellView::Kind::Text:
        appendQuoted(out, cell.bytes);
        break;
    case CellView::Kind::Binary:
        appendHex(out, cell.bytes);
        break;
    }
}

class CsvFile {
public:
    explicit CsvFile(const QString& path)
        : replacement_(path), file_(replacement_.temporaryPath()) {
        // Room for a quarter more than the flush size, since the size is tested only after a whole
        // row.
        buffer_.reserve(flushBytes + (flushBytes >> 2));
    }

    std::string& buffer() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= flushBytes)
            flush();
    }
    void commit() {
        flush();
        file_.close();
        replacement_.commit();
    }

private:
    void flush() {
        file_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    // Declared before file_, whose constructor needs its path; on destruction file_ goes first.
    FileReplacement replacement_;
    OutputFile file_;
    std::string buffer_;
};

} // namespace

namespace CsvWriter {

bool write(const TDataSet& rows, const QString& path, bool byteOrderMark,
           const ExportProgress& progress, const std::vector<int>& columns) {
    const std::vector<int> fields = exportedColumns(rows.FieldCount(), columns);
    CsvFile file(path);
    std::string& out = file.buffer();
    if (byteOrderMark)
        out.append("\xEF\xBB\xBF");
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c > 0)
            out.push_back(',');
        const QByteArray title = rows.field(fields[c]).name.toUtf8();
        appendQuoted(out,
                     std::string_view(title.constData(), static_cast<std::size_t>(title.size())));
    }
    out.append("\r\n");

    std::string scratch;
    const bool finished = writeRows(rows.RecordCount(), progress, [&](int r) {
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c > 0)
                out.push_back(',');
            appendCell(out, rows.cell(r, fields[c], scratch));
        }
        out.append("\r\n");
        file.flushIfFull();
    });
    if (!finished)
        return false;
    file.commit();
    return true;
}

} // namespace CsvWriter
