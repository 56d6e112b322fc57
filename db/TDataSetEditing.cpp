/*
 * Keeps the changes to one record in buffer_ and writes them to the database when the record is
 * posted or left. Edit and startInsert fill the buffer, setFieldValue changes it, and postThen
 * hands copies of it to write, which runs a job on the connection and changes the stored rows only
 * after the answer Done. Between request and answer waiting_ is set: moves are ignored then and
 * further writes throw. Whatever has to follow a post, such as a move or a new record, travels
 * along as a continuation.
 */
#include "db/DbError.h"
#include "db/SameRowsPointer.h"
#include "db/TADOConnection.h"
#include "db/TDataSet.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Empty means that changes are allowed. The first reason that holds is the one told, so passing
// states such as reading or sorting come before the limits of the driver, which do not go away.
QString TDataSet::readOnlyReason() const {
    if (!Active())
        return u"数据集没有打开"_s;
    if (reading_)
        return u"正在读取记录，全部读完后才能修改（按 Esc 可以停止读取，已读到的记录可以修改）。"_s;
    if (waiting_)
        return u"正在等待数据库回答上一个修改，请稍候。"_s;
    if (sorting_)
        return u"正在排序，排好后才能修改（按 Esc 可以停止排序）。"_s;
    if (filtering_)
        return u"正在筛选，筛选完成后才能修改（按 Esc 可以停止筛选）。"_s;
    if (connection_.traits().readOnly)
        return u"这个数据源是只读的（%1 驱动程序不支持写入），不能修改数据。"_s.arg(
            connection_.traits().dbmsName);
    if (connection_.traits().writesValuesInFile)
        return fileWriteRefusal(-1);
    return QString();
}

QString TDataSet::rowChangeReason() const {
    QString reason = readOnlyReason();
    if (reason.isEmpty() && connection_.traits().writesValuesInFile)
        reason = u"Access 文件只能修改已有记录中的值，不能添加或删除记录。"_s;
    return reason;
}

QString TDataSet::columnEditReason(int column) const {
    QString reason = readOnlyReason();
    if (reason.isEmpty() && connection_.traits().writesValuesInFile)
        reason = fileWriteRefusal(column);
    return reason;
}

QString TDataSet::fileWriteRefusal(int) const {
    return u"这个结果是只读的：Access 文件中只能修改双击打开的表中的值。"_s;
}

TDataSet::RowUpdate TDataSet::rowUpdate() const {
    // Holds its own copies of the table and the fields and does not touch the data set, since it
    // runs inside the connection's job. The read position, its last argument, is not used here.
    return [table = writeTable(), fields = fields_](
               LaneConnection& connection, const std::vector<QVariant>& original,
               const std::vector<QVariant>& values, const std::vector<bool>& changed, std::size_t) {
        return RowWriter(connection, table, fields).update(original, values, changed);
    };
}

void TDataSet::checkModifiable() const {
    const QString reason = readOnlyReason();
    if (!reason.isEmpty())
        throw DbError(reason);
}

void TDataSet::checkRowsChangeable() const {
    const QString reason = rowChangeReason();
    if (!reason.isEmpty())
        throw DbError(reason);
}

// Runs next once no record is being edited: at once in Browse or after dropping an untouched new
// record, otherwise when the post has succeeded. If the post fails, next is not run and refused
// gets the message.
void TDataSet::CheckBrowseModeThen(std::function<void()> next, Refused refused) {
    if (waiting_)
        throw DbError(u"正在等待数据库回答上一个修改，请稍候。"_s);
    if (state_ == DataSetState::Insert && !modified_) {
        Cancel();
    } else if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        postThen(std::move(next), std::move(refused));
        return;
    }
    next();
}

void TDataSet::MoveTo(int row) {
    if (!Active())
        return;
    // The post under way decides where the record goes next.
    if (waiting_)
        return;
    // Tested before anything is posted, so that choosing the record being edited leaves the edit
    // open.
    if (row == current_)
        return;
    if (state_ == DataSetState::Insert && !modified_) {
        // Cancel takes the new row away and the rows after it move up: with the untouched row at
        // 2, a move to 4 has to end at 3. The position is copied first because Cancel sets
        // insertRow_ to -1.
        const int pending = insertRow_;
        Cancel();
        if (row > pending)
            --row;
    } else if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        postThen([this, row] { MoveTo(row); }, {});
        return;
    }
    const int count = RecordCount();
    // With three records 7 becomes 2 and -5 becomes 0; without records the current row is -1. The
    // result may be the row already current, hence the second comparison.
    row = count == 0 ? -1 : std::clamp(row, 0, count - 1);
    if (row == current_)
        return;
    current_ = row;
    emit currentChanged(current_);
}

void TDataSet::First() {
    MoveTo(0);
}

void TDataSet::Prior() {
    // On the first record nothing is called, so an edit there stays open instead of being posted;
    // Next does the same on the last one.
    if (current_ > 0)
        MoveTo(current_ - 1);
}

void TDataSet::Next() {
    if (current_ + 1 < RecordCount())
        MoveTo(current_ + 1);
}

void TDataSet::Last() {
    MoveTo(RecordCount() - 1);
}

void TDataSet::Edit() {
    checkModifiable();
    if (state_ != DataSetState::Browse)
        return;
    if (shownRowCount() == 0) {
        Insert();
        return;
    }
    buffer_ = rows_.row(storeRow(current_));
    changedColumns_.assign(fields_.size(), false);
    modified_ = false;
    setState(DataSetState::Edit);
    emit rowChanged(current_);
}

void TDataSet::startInsert(int row) {
    emit rowAboutToBeInserted(row);
    buffer_.assign(fields_.size(), QVariant());
    changedColumns_.assign(fields_.size(), false);
    modified_ = false;
    insertRow_ = row;
    current_ = row;
    state_ = DataSetState::Insert;
    emit rowInserted(row);
    emit stateChanged(state_);
    emit currentChanged(current_);
}

void TDataSet::Insert() {
    checkRowsChangeable();
    // current_ is read when the continuation runs, after a post may have changed it. Without
    // records it is -1, and the new row goes to 0.
    CheckBrowseModeThen([this] { startInsert(std::max(current_, 0)); });
}

void TDataSet::Append() {
    checkRowsChangeable();
    CheckBrowseModeThen([this] { startInsert(shownRowCount()); });
}

void TDataSet::setFieldValue(int column, const QVariant& v) {
    if (state_ == DataSetState::Browse)
        Edit();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    const auto c = static_cast<std::size_t>(column);
    buffer_.at(c) = v;
    changedColumns_.at(c) = true;
    modified_ = true;
    emit rowChanged(current_);
}

void TDataSet::Post() {
    postThen({}, {});
}

void TDataSet::postThen(std::function<void()> next, Refused refused) {
    if (state_ == DataSetState::Edit && !modified_) {
        buffer_.clear();
        setState(DataSetState::Browse);
        emit rowChanged(current_);
        if (next)
            next();
        return;
    }
    // In Browse next is dropped, not called, so callers that pass one test the state first. An
    // untouched new record is written by Post, whereas MoveTo and CheckBrowseModeThen cancel it.
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    checkModifiable();
    const bool inserting = state_ == DataSetState::Insert;
    auto stored = std::make_shared<std::vector<QVariant>>();
    write(
        [table = writeTable(), fields = fields_, update = inserting ? RowUpdate() : rowUpdate(),
         original = inserting ? std::vector<QVariant>() : rows_.row(storeRow(current_)),
         readPosition = inserting ? std::size_t(0) : rows_.readPosition(storeRow(current_)),
         values = buffer_, changed = changedColumns_, inserting,
         stored](LaneConnection& connection, RequestContext&) {
            *stored = inserting ? RowWriter(connection, table, fields).insert(values, changed)
                                : update(connection, original, values, changed, readPosition);
        },
        [this, stored, inserting, next] {
            if (inserting) {
                const int row = insertRow_;
                insertRow_ = -1;
                insertStored(row, *stored);
            } else {
                rows_.replaceRow(storeRow(current_), *stored);
            }
            buffer_.clear();
            modified_ = false;
            setState(DataSetState::Browse);
            emit rowChanged(current_);
            // Comes last, when the state is Browse again: a MoveTo continued here would otherwise
            // post once more.
            if (next)
                next();
        },
        std::move(refused));
}

void TDataSet::write(ConnectionWorker::Job job, std::function<void()> apply, Refused refused) {
    if (waiting_)
        throw DbError(u"正在等待数据库回答上一个修改，请稍候。"_s);
    const SameRowsPointer<TDataSet> target(this, epoch_);
    waiting_ = true;
    emit stateChanged(state_);
    connection_.run(std::move(job),
                    [target, apply, refused](RequestEnd end, const std::exception_ptr& error) {
                        TDataSet* ds = target.get();
                        // apply holds a bare pointer to the data set, so it may run only after
                        // target has given one back.
                        if (!ds)
                            return;
                        // Cleared before apply, whose continuation may move to another record or
                        // start the next write; both are turned away while waiting_ is set.
                        ds->waiting_ = false;
                        if (end == RequestEnd::Done) {
                            apply();
                            emit ds->stateChanged(ds->state_);
                            return;
                        }
                        // A failed write leaves buffer_ and state_ as they were, so the values can
                        // be corrected and posted again, or cancelled.
                        emit ds->stateChanged(ds->state_);
                        // Views that moved on ahead of the answer come back to the row still being
                        // edited.
                        emit ds->currentChanged(ds->current_);
                        if (refused)
                            refused(ds->unfinishedRequestText(end, error));
                        else
                            emit ds->operationFailed(ds->unfinishedRequestText(end, error));
                    });
}

void TDataSet::Cancel() {
    if (state_ == DataSetState::Edit) {
        buffer_.clear();
        modified_ = false;
        setState(DataSetState::Browse);
        emit rowChanged(current_);
    } else if (state_ == DataSetState::Insert) {
        const int row = insertRow_;
        emit rowAboutToBeRemoved(row);
        buffer_.clear();
        modified_ = false;
        insertRow_ = -1;
        state_ = DataSetState::Browse;
        emit rowRemoved(row);
        emit stateChanged(state_);
        // A record appended at 3 behind three others leaves current_ at 2; one that stood alone
        // leaves it at -1.
        current_ = std::min(current_, shownRowCount() - 1);
        emit currentChanged(current_);
    }
}

void TDataSet::Delete() {
    checkRowsChangeable();
    if (state_ == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (state_ == DataSetState::Edit)
        Cancel();
    if (current_ < 0)
        return;
    const int row = current_;
    write([table = writeTable(), fields = fields_, original = rows_.row(storeRow(row))](
              LaneConnection& connection,
              RequestContext&) { RowWriter(connection, table, fields).remove(original); },
          [this, row] {
              // The row leaves the view only now that the database has deleted it, so a failed
              // delete has nothing to undo.
              emit rowAboutToBeRemoved(row);
              removeStored(row);
              emit rowRemoved(row);
              current_ = std::min(current_, shownRowCount() - 1);
              emit currentChanged(current_);
          });
}
