#pragma once

#include <QString>
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class ExportFormat { Csv, Xlsx };

// What the user chose to export to.
struct ExportChoice {
    QString path;
    ExportFormat format = ExportFormat::Csv;
    bool byteOrderMark = true; // CSV only: lets spreadsheet programs recognise UTF-8
};

// Told every few hundred rows how many are written; answering false stops the export, which
// then leaves no file.
using ExportProgress = std::function<bool(int rowsWritten)>;

// How many rows an export writes between two reports of its progress.
inline constexpr int exportReportRows = 512;

// Calls `writeRow` for rows 0 to count - 1, reporting progress in between and once at the end;
// false as soon as `progress` stops it.
template <typename WriteRow>
bool writeRows(int count, const ExportProgress& progress, WriteRow&& writeRow) {
    for (int r = 0; r < count; ++r) {
        if (r % exportReportRows == 0 && !progress(r))
            return false;
        writeRow(r);
    }
    return progress(count);
}

// The columns an export writes: `chosen` (those a grid shows, in its order), or every one of
// `fieldCount` where none are chosen.
inline std::vector<int> exportedColumns(int fieldCount, const std::vector<int>& chosen) {
    if (!chosen.empty())
        return chosen;
    std::vector<int> all(static_cast<std::size_t>(std::max(fieldCount, 0)));
    for (int c = 0; c < fieldCount; ++c)
        all[static_cast<std::size_t>(c)] = c;
    return all;
}

// Binary values as text: two lower-case hexadecimal digits a byte.
inline void appendHex(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}
