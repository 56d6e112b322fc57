/*
 * Takes the rows of a grid from the menu's request to a finished file. exportShown() settles open
 * edits, asks for the target and hands over to exportRows(), which runs the writer under an
 * ExportWatch and reports the outcome. The writing happens on the window's thread: the writer
 * calls back with its progress, and the watch uses that moment to handle waiting events. Those
 * events may stop the export or change the rows, so every callback also answers whether to go on.
 */
#include "dbui/GridExport.h"

#include "db/TDataSet.h"
#include "dbui/CsvWriter.h"
#include "dbui/ExportDialog.h"
#include "dbui/TDataSource.h"
#include "dbui/XlsxWriter.h"
#include "widgets/DefaultErrorHandler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// How long the window may go without answering while rows are written.
constexpr qint64 answerMilliseconds = 50;
constexpr int showAfterMilliseconds = 400;

QString number(qint64 n) {
    return QLocale(QLocale::Chinese, QLocale::China).toString(n);
}

// Runs a step on a thread of its own while the window keeps answering.
void runAside(const std::function<void()>& step) {
    std::exception_ptr failure;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&step, &failure] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // Connected before the start so that the end cannot be missed. The loop belongs to the calling
    // thread, so even a step that ends at once has its quit() delivered only when the loop runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}

// Shows the progress of one export and remembers whether the rows were touched during it. It must
// live as long as the writer runs.
class ExportWatch {
public:
    ExportWatch(QWidget* parent, const TDataSet& rows)
        : dialog_(u"正在导出……"_s, u"停止"_s, 0, std::max(rows.RecordCount(), 1), parent),
          total_(rows.RecordCount()) {
        dialog_.setObjectName(u"ExportProgress"_s);
        dialog_.setWindowTitle(u"导出"_s);
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(showAfterMilliseconds);
        // The last report reaches the maximum, where the dialog would otherwise reset and close
        // itself; packing may still follow.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // The flag is never taken back: one change is enough to spoil the row numbers the writer
        // counts by.
        const auto changed = [this] { changed_ = true; };
        connections_ << QObject::connect(&rows, &TDataSet::aboutToReset, changed)
                     << QObject::connect(&rows, &TDataSet::rowAboutToBeInserted, changed)
                     << QObject::connect(&rows, &TDataSet::rowAboutToBeRemoved, changed)
                     << QObject::connect(&rows, &TDataSet::rowChanged, changed)
                     << QObject::connect(&rows, &TDataSet::aboutToReorder, changed)
                     << QObject::connect(&rows, &QObject::destroyed, changed);
        sinceAnswer_.start();
    }
    ~ExportWatch() {
        // The connections have no receiver object that would end them, and their lambdas hold
        // `this`.
        for (const QMetaObject::Connection& c : connections_)
            QObject::disconnect(c);
    }
    ExportWatch(const ExportWatch&) = delete;
    ExportWatch& operator=(const ExportWatch&) = delete;

    // Keeps the window answering; false once the user stopped or the rows changed.
    bool rowsWritten(int rows) {
        // Handling events for every report would slow the writing, so it is done at the first one
        // and then after at least 50 ms: reports at 0, 20 and 60 ms refresh the dialog at 0 and
        // 60.
        if (first_ || sinceAnswer_.elapsed() >= answerMilliseconds) {
            first_ = false;
            dialog_.setLabelText(u"正在导出：%1 / %2 行"_s.arg(number(rows), number(total_)));
            dialog_.setValue(rows);
            QCoreApplication::processEvents();
            sinceAnswer_.restart();
        }
        // Tested on every call, after any events were handled, so a click or a change just dealt
        // with counts at once.
        return !dialog_.wasCanceled() && !changed_;
    }

    void packing() {
        dialog_.setLabelText(u"正在压缩 Excel 文件……"_s);
        // An empty range makes the bar a busy indicator, since packing reports no rows.
        dialog_.setRange(0, 0);
        dialog_.show();
    }

    bool rowsChanged() const { return changed_; }

private:
    QProgressDialog dialog_;
    int total_;
    QElapsedTimer sinceAnswer_;
    bool first_ = true;
    bool changed_ = false;
    QList<QMetaObject::Connection> connections_;
};

bool write(const TDataSet& rows, const ExportChoice& choice, const std::vector<int>& columns,
           ExportWatch& watch) {
    // Holds the watch by reference and must not outlive this call.
    const ExportProgress progress = [&watch](int written) { return watch.rowsWritten(written); };
    if (choice.format == ExportFormat::Csv)
        return CsvWriter::write(rows, choice.path, choice.byteOrderMark, progress, columns);
    return XlsxWriter::write(
        rows, choice.path, progress,
        [&watch](const std::function<void()>& step) {
            // The dialog is switched over first, as runAside() then keeps it painted while the
            // step runs on the other thread.
            watch.packing();
            runAside(step);
        },
        columns);
}

void showFailure(QWidget* parent, const QString& text) {
    QMessageBox::warning(parent, QApplication::applicationName(), u"导出失败：\n"_s + text);
}

} // namespace

namespace GridExport {

bool exportRows(QWidget* parent, const TDataSet& rows, const ExportChoice& choice,
                const std::vector<int>& columns) {
    bool written = false;
    // Copied out of the watch, which ends with the step; its dialog is gone before any message
    // appears.
    bool changed = false;
    const bool ran = guarded(
        [&] {
            ExportWatch watch(parent, rows);
            written = write(rows, choice, columns, watch);
            changed = watch.rowsChanged();
        },
        [parent](const QString& why) { showFailure(parent, why); });
    if (!ran)
        return false;
    // A change and the user's stop both make the writer answer false. The flag tells them apart: a
    // change is explained, a stop passes without a message.
    if (changed) {
        showFailure(parent, u"导出期间数据发生了变化，没有写入文件。"_s);
        return false;
    }
    if (written)
        QMessageBox::information(
            parent, QApplication::applicationName(),
            u"已将 %1 行导出到 %2。"_s.arg(number(rows.RecordCount()), choice.path));
    return written;
}

void exportShown(QWidget* parent, TDataSource& source, const std::vector<int>& columns) {
    TDataSet* rows = source.DataSet();
    if (!rows || !rows->Active())
        return;
    // The open editor's value goes into the data set first, so that the later steps see it; a
    // refused value ends the export.
    if (!source.commitEditors())
        return;
    if (rows->Reading()) {
        QMessageBox::information(parent, QApplication::applicationName(),
                                 u"正在读取记录，读完后才能导出（按 Esc 可以停止读取）。"_s);
        return;
    }
    // Serves two places below: as the handler given to CheckBrowseModeThen() and as the one for
    // whatever guarded() catches.
    const auto notSaved = [parent](const QString& why) {
        QMessageBox::critical(parent, QApplication::applicationName(),
                              u"表格中输入的内容没有保存，所以没有导出：\n"_s + why);
    };
    // The step below may run after this function has returned, so it holds guarded pointers and a
    // copy of the columns rather than references.
    const QPointer<QWidget> asking(parent);
    const QPointer<TDataSet> shown(rows);
    guarded(
        [&] {
            rows->CheckBrowseModeThen(
                [asking, shown, columns] {
                    if (!asking || !shown)
                        return;
                    ExportDialog dialog(asking);
                    if (dialog.exec() != QDialog::Accepted)
                        return;
                    exportRows(asking, *shown, dialog.choice(), columns);
                },
                notSaved);
        },
        notSaved);
}

} // namespace GridExport
