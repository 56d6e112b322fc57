#pragma once

#include <QString>
#include <functional>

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
