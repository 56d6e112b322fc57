/*
 * Exports a data set to an Excel workbook through libxlsxwriter. write() checks the sheet's
 * limits, then writes a title row and the records into a temporary file, closes the package and
 * only at the end commits it to the requested path. Values held as text become numbers or dates
 * when they parse within set limits, and stay text otherwise, so nothing is rounded unnoticed.
 * Rows must be written from top to bottom, because the workbook runs in constant memory mode.
 * Errors are thrown as ExportError, while a stop asked for through the progress callback returns
 * false; neither reaches the commit.
 */
#include "dbui/XlsxWriter.h"

#include "db/TDataSet.h"
#include "dbui/ExportError.h"
#include "dbui/FileReplacement.h"

#include <QDate>
#include <QFile>
#include <charconv>
#include <cmath>
#include <string>
#include <xlsxwriter.h>

using namespace Qt::StringLiterals;

namespace {

// Excel keeps 15 significant digits of a number; more would silently change on the way.
constexpr int exactDigits = 15;
// Ten to the fifteenth: whole numbers strictly between its negative and itself have at most 15
// digits.
constexpr std::int64_t exactLimit = 1'000'000'000'000'000;
constexpr std::size_t maxCellCharacters = 32767;

// A decimal number as text ("-12.50", "3e5"), when Excel holds it exactly.
bool exactNumber(std::string_view text, double& value) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Only significant digits count. Leading zeros are skipped, and later zeros wait in
    // pendingZeros until a nonzero digit shows that they lie inside the number. "0.00120" counts
    // 2, "1002" counts 4, and a 1 followed by twenty zeros counts 1.
    int digits = 0;
    int pendingZeros = 0;
    bool seenDigit = false;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            seenDigit = true;
            if (c == '0') {
                if (digits > 0)
                    ++pendingZeros;
            } else {
                digits += pendingZeros + 1;
                pendingZeros = 0;
            }
        } else {
            break;
        }
    }
    // A sign or a point without any digit, such as "-" or ".", is not a number.
    if (!seenDigit || digits > exactDigits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        if (j == text.size())
            return false;
        for (; j < text.size(); ++j) {
            if (text[j] < '0' || text[j] > '9')
                return false;
        }
    } else if (i != text.size()) {
        return false;
    }
    // std::from_chars accepts a leading minus but no leading plus, so a plus is stepped over.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    // Text such as "1e999" has the right form but does not fit a double; from_chars reports that
    // as an error and the value stays text.
    const auto parsed = std::from_chars(begin, text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
           std::isfinite(value);
}

// Reads exactly `count` digits and moves `at` past them. After a failure `at` and `value` may be
// left partway, so callers must give up rather than try another reading from there.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

// "HH:MM:SS[.fraction]" from `at` to the end, as a fraction of a day; hours may pass 24.
bool readTime(std::string_view text, std::size_t at, double& days) {
    int hours = 0;
    std::size_t hourDigits = 0;
    while (at + hourDigits < text.size() && text[at + hourDigits] >= '0' &&
           text[at + hourDigits] <= '9')
        ++hourDigits;
    int minutes = 0;
    int seconds = 0;
    // One to four hour digits are allowed, for durations as well as times of day: "100:30:00" is
    // 361800 seconds, or 4.1875 days.
    if (hourDigits == 0 || hourDigits > 4 || !readDigits(text, at, hourDigits, hours) ||
        !expect(text, at, ':') || !readDigits(text, at, 2, minutes) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, seconds) || minutes > 59 || seconds > 59)
        return false;
    double fraction = 0;
    if (at < text.size()) {
        if (text[at] != '.')
            return false;
        // Each further digit weighs a tenth of the one before: ".25" adds 2 * 0.1 + 5 * 0.01 =
        // 0.25 seconds.
        double scale = 0.1;
        for (++at; at < text.size(); ++at, scale /= 10) {
            if (text[at] < '0' || text[at] > '9')
                return false;
            fraction += (text[at] - '0') * scale;
        }
    }
    days = ((hours * 60.0 + minutes) * 60.0 + seconds + fraction) / 86400.0;
    return true;
}

// "YYYY-MM-DD" at the start, as Excel's day number; only from 1900 on, where Excel counts.
bool readDate(std::string_view text, std::size_t& at, double& serial) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!readDigits(text, at, 4, year) || !expect(text, at, '-') ||
        !readDigits(text, at, 2, month) || !expect(text, at, '-') || !readDigits(text, at, 2, day))
        return false;
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1900)
        return false;
    // Excel counts a 29 February 1900 that never was, so its days before March that year are
    // one fewer.
    static const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    qint64 days = date.toJulianDay() - epoch;
    // Thus 1 January 1900 is 1 and 28 February is 59, while 1 March is 61, leaving 60 for the day
    // that never was.
    if (date < QDate(1900, 3, 1))
        --days;
    serial = static_cast<double>(days);
    return true;
}

// Reads the whole text according to the column's kind. False means that the text does not fit, and
// the caller then writes it unchanged as text.
bool dateValue(ValueMeaning kind, std::string_view text, double& serial) {
    std::size_t at = 0;
    switch (kind) {
    case ValueMeaning::Date:
        return readDate(text, at, serial) && at == text.size();
    case ValueMeaning::Timestamp: {
        double time = 0;
        if (!readDate(text, at, serial))
            return false;
        // A timestamp with only a date is taken as midnight.
        if (at == text.size())
            return true;
        if (text[at] != ' ' && text[at] != 'T')
            return false;
        // A time of day must stay below one whole day: "24:00:00" would silently move the value to
        // the next date. Only the separate Time kind may go beyond.
        if (!readTime(text, at + 1, time) || time >= 1)
            return false;
        // The day number and the fraction share one value: noon on 1 March 1900 is 61.5.
        serial += time;
        return true;
    }
    case ValueMeaning::Time:
        return readTime(text, 0, serial);
    default:
        return false;
    }
}

// Column width in Excel's units (characters of its default font), from the title: CJK
// characters take two.
double widthFor(const QString& title) {
    // Two characters of margin come first: a title of six CJK characters gets 14, and one of four
    // Latin letters gets 6, raised to the minimum of 10.
    double width = 2;
    for (const QChar c : title)
        width += c.unicode() >= 0x1100 ? 2 : 1;
    return std::clamp(width, 10.0, 60.0);
}

// Row and column count from 0. Excel's letters have no zero digit, hence the c - 1 in each step:
// column 27 starts with c = 28, gives B, goes on with c = 1 and gives A, so row 0 there is "AB1".
QString cellName(int row, int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// Owns the libxlsxwriter workbook. The sheet and the formats belong to that workbook, so pointers
// to them are useless after close() or destruction.
class Workbook {
public:
    explicit Workbook(const QString& path) : file_(QFile::encodeName(path)) {
        lxw_workbook_options options{};
        // In this mode the library writes a row out once a later one begins, which keeps memory
        // use flat for long exports but forbids going back to an earlier row.
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(file_.constData(), &options);
        sheet_ = book_ ? workbook_add_worksheet(book_, nullptr) : nullptr;
        if (!sheet_)
            throw ExportError(u"不能创建 Excel 工作簿。"_s);
    }
    // Frees a workbook that was never closed, as after a stop or an exception; close() leaves null
    // here.
    ~Workbook() {
        if (book_)
            lxw_workbook_free(book_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* book() const { return book_; }
    lxw_worksheet* sheet() const { return sheet_; }

    lxw_format* format(const char* numberFormat, bool bold = false) {
        lxw_format* f = workbook_add_format(book_);
        if (numberFormat)
            format_set_num_format(f, numberFormat);
        if (bold)
            format_set_bold(f);
        return f;
    }

    // Writes the package; the workbook is gone afterwards, whatever the outcome.
    void close() {
        // workbook_close() frees the workbook even when it fails, so the pointer is cleared first
        // to keep the destructor from freeing it again.
        lxw_workbook* book = book_;
        book_ = nullptr;
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR)
            throw ExportError(
                u"Excel 文件没有写成：%1"_s.arg(QString::fromUtf8(lxw_strerror(error))));
    }

private:
    QByteArray file_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
};

// Turns records into sheet rows. Position c means the same column in fields_, in kinds_ and on the
// sheet, and record r lands on sheet row r + 1, below the titles. The workbook and the data set
// are only referred to and must outlive it.
class SheetWriter {
public:
    SheetWriter(Workbook& book, const TDataSet& rows, std::vector<int> fields)
        : book_(book), rows_(rows), fields_(std::move(fields)) {
        dateFormat_ = book.format("yyyy-mm-dd");
        timestampFormat_ = book.format("yyyy-mm-dd hh:mm:ss");
        timeFormat_ = book.format("[h]:mm:ss");
        for (const int field : fields_)
            kinds_.push_back(meaningOf(rows.field(field)));
    }

    void writeTitles() {
        lxw_format* bold = book_.format(nullptr, true);
        for (int c = 0; c < static_cast<int>(fields_.size()); ++c) {
            const QString& title = rows_.field(field(c)).name;
            worksheet_set_column(book_.sheet(), column(c), column(c), widthFor(title), nullptr);
            const QByteArray utf8 = title.toUtf8();
            // Row -1 stands for the title row: check() adds one, so an error in the first title
            // names cell A1.
            check(worksheet_write_string(book_.sheet(), 0, column(c), utf8.constData(), bold), -1,
                  c);
        }
        worksheet_freeze_panes(book_.sheet(), 1, 0);
    }

    void writeRow(int row) {
        const auto sheetRow = static_cast<lxw_row_t>(row + 1);
        for (int c = 0; c < static_cast<int>(kinds_.size()); ++c) {
            const CellView cell = rows_.cell(row, field(c), scratch_);
            lxw_worksheet* sheet = book_.sheet();
            switch (cell.kind) {
            case CellView::Kind::Null:
                break;
            case CellView::Kind::Integer:
                // 999999999999999 is written as a number, 1000000000000000 as text.
                if (cell.integer > -exactLimit && cell.integer < exactLimit)
                    check(worksheet_write_number(sheet, sheetRow, column(c),
                                                 static_cast<double>(cell.integer), nullptr),
                          row, c);
                else
                    writeText(row, c, std::to_string(cell.integer));
                break;
            case CellView::Kind::Real:
                // A sheet has no number for NaN or the infinities, so they are written as words.
                if (std::isfinite(cell.real))
                    check(worksheet_write_number(sheet, sheetRow, column(c), cell.real, nullptr),
                          row, c);
                else
                    writeText(row, c,
                              std::isnan(cell.real) ? "NaN"
                              : cell.real > 0       ? "Infinity"
                                                    : "-Infinity");
                break;
            case CellView::Kind::Text:
                writeTextCell(row, c, cell.bytes);
                break;
            case CellView::Kind::Binary:
                writeHex(row, c, cell.bytes);
                break;
            }
        }
    }

private:
    static lxw_col_t column(int c) { return static_cast<lxw_col_t>(c); }
    // The data set's column written in the sheet's column `c`.
    int field(int c) const { return fields_[static_cast<std::size_t>(c)]; }

    // Tries the reading that the column's meaning suggests and falls back to the text itself: in a
    // number column "12.50" becomes a number, while a value with 19 significant digits keeps them
    // all as text. The date format is applied only when the reading succeeds.
    void writeTextCell(int row, int c, std::string_view text) {
        const ValueMeaning kind = kinds_[static_cast<std::size_t>(c)];
        double value = 0;
        lxw_format* format = nullptr;
        bool asNumber = false;
        switch (kind) {
        case ValueMeaning::Number:
            asNumber = exactNumber(text, value);
            break;
        case ValueMeaning::Date:
        case ValueMeaning::Timestamp:
        case ValueMeaning::Time:
            asNumber = dateValue(kind, text, value);
            format = kind == ValueMeaning::Date        ? dateFormat_
                     : kind == ValueMeaning::Timestamp ? timestampFormat_
                                                       : timeFormat_;
            break;
        default:
            break;
        }
        if (asNumber)
            check(worksheet_write_number(book_.sheet(), static_cast<lxw_row_t>(row + 1), column(c),
                                         value, format),
                  row, c);
        else
            writeText(row, c, text);
    }

    void writeHex(int row, int c, std::string_view bytes) {
        hex_.clear();
        appendHex(hex_, bytes);
        writeText(row, c, hex_);
    }

    void writeText(int row, int c, std::string_view text) {
        // The cell stays blank, so on the sheet an empty text looks the same as NULL.
        if (text.empty())
            return;
        // UTF-8 never takes fewer bytes than UTF-16 takes units, so a short text passes without
        // conversion. 20000 CJK characters take 60000 bytes, are converted and counted, and pass
        // as 20000 units.
        if (text.size() > maxCellCharacters &&
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() >
                static_cast<qsizetype>(maxCellCharacters))
            throw ExportError(
                u"单元格 %1（第 %2 行“%3”列）的值超过 Excel 单元格能容纳的 32767 个字符。"
                "这样的值请导出为 CSV 文件。"_s.arg(cellName(row + 1, c))
                    .arg(row + 1)
                    .arg(rows_.field(field(c)).name));
        // The library expects a terminated string, which a string_view does not promise; the
        // member buffer supplies the terminator and is reused from cell to cell.
        text_.assign(text);
        check(worksheet_write_string(book_.sheet(), static_cast<lxw_row_t>(row + 1), column(c),
                                     text_.c_str(), nullptr),
              row, c);
    }

    // `row` is the record's number from 0, so an error in the first record's first column names
    // cell A2.
    void check(lxw_error error, int row, int c) const {
        if (error != LXW_NO_ERROR)
            throw ExportError(u"单元格 %1 不能写入 Excel 文件：%2"_s.arg(
                cellName(row + 1, c), QString::fromUtf8(lxw_strerror(error))));
    }

    Workbook& book_;
    const TDataSet& rows_;
    std::vector<int> fields_;
    std::vector<ValueMeaning> kinds_;
    lxw_format* dateFormat_ = nullptr;
    lxw_format* timestampFormat_ = nullptr;
    lxw_format* timeFormat_ = nullptr;
    std::string scratch_;
    std::string text_;
    std::string hex_;
};

} // namespace

namespace XlsxWriter {

int maxRows() {
    // One row of the sheet is taken by the titles.
    return LXW_ROW_MAX - 1;
}

bool write(const TDataSet& rows, const QString& path, const ExportProgress& progress,
           const LongStep& pack, const std::vector<int>& columns) {
    std::vector<int> fields = exportedColumns(rows.FieldCount(), columns);
    const int count = rows.RecordCount();
    // Both limits are checked before the temporary file is set up, so an export that is too large
    // fails at once.
    if (count > maxRows())
        throw ExportError(
            u"共有 %1 行，超过 Excel 工作表能容纳的 %2 行。请导出为 CSV 文件。"_s.arg(count).arg(
                maxRows()));
    if (fields.size() > LXW_COL_MAX)
        throw ExportError(
            u"共有 %1 列，超过 Excel 工作表能容纳的 %2 列。请导出为 CSV 文件。"_s.arg(fields.size())
                .arg(LXW_COL_MAX));
    // The order of these three matters: they are destroyed in reverse, so the workbook is released
    // before the replacement that supplied its path.
    FileReplacement replacement(path);
    Workbook book(replacement.temporaryPath());
    SheetWriter sheet(book, rows, std::move(fields));
    sheet.writeTitles();
    if (!writeRows(count, progress, [&sheet](int r) { sheet.writeRow(r); }))
        return false;
    // The caller may run the closing step its own way. The step refers to the local workbook, so
    // it must have finished when pack() returns.
    if (pack)
        pack([&book] { book.close(); });
    else
        book.close();
    // The last chance to stop: the package is complete here, but the target has not been replaced
    // yet.
    if (!progress(count))
        return false;
    replacement.commit();
    return true;
}

} // namespace XlsxWriter
