/*
 * Changes one fixed-length value in an Access database by patching a copy beside it and renaming
 * that copy over the file. The query methods only read: they take a snapshot and return refusal
 * texts, an empty text meaning that writing is possible. write() repeats those checks while
 * holding the lock file, compares the row with what the caller saw, patches and verifies the copy,
 * keeps the old bytes as the backup, and only then replaces the file. The snapshot's bytes are the
 * reference for the edit, the verification and the backup. Failures travel as DbError, worded by
 * the step that was reached.
 */
#include "db/AccessFileEditor.h"

#include "db/AccessFile.h"
#include "db/AccessLockFile.h"
#include "db/DbError.h"
#include "db/FileDescriptor.h"
#include "db/JetReader.h"
#include "db/JetValue.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Set on a backup this program wrote; a "<name>.bak" without it is someone else's.
constexpr char backupMark[] = "user.quorlin.backup-of";

// write() recognises this refusal by comparing the text of the caught error, so a throw about a
// changed row must use this constant unaltered; with words added to it, it would be reported as a
// failed step.
const QString rowChanged = u"该记录已被其他用户修改或删除"_s;

// Takes the error number as an argument so that callers capture errno right after the failed call,
// before another call can overwrite it.
QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file this program made, removed at its end unless it was renamed into its place.
class MadeFile {
public:
    // mkostemp replaces the six X characters inside path_ itself, so path_ must be a writable
    // buffer and afterwards holds the real name. The file is created new and open for reading and
    // writing, which lets the same descriptor be read back later.
    explicit MadeFile(const QString& pattern) : path_(QFile::encodeName(pattern) + "XXXXXX") {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            throw DbError(u"无法在文件夹中建立临时文件：%1"_s.arg(systemError(errno)));
    }
    // Runs on success and on exceptions alike, so a write that stops halfway leaves no temporary
    // file behind. It does not run when the constructor throws, but then no file was made.
    ~MadeFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(path_.constData());
    }
    // A second owner would close the same descriptor twice and unlink a file the first one still
    // uses.
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;

    int fd() const { return fd_; }
    const QByteArray& path() const { return path_; }
    // rename replaces an existing target in one step, so a reader of the target's name finds
    // either the old file or the complete new one. On failure renamed_ stays false and the
    // destructor removes the temporary file. The descriptor stays open either way.
    void renameTo(const QByteArray& target) {
        if (::rename(path_.constData(), target.constData()) != 0)
            throw DbError(systemError(errno));
        renamed_ = true;
    }

private:
    QByteArray path_;
    int fd_ = -1;
    bool renamed_ = false;
};

// Writes the whole range or throws. pwrite may accept fewer bytes than asked: if 4 of 10 go out at
// offset 100, the next turn sends the remaining 6 from data + 4 at offset 104. The descriptor's
// own file position is neither used nor moved.
void writeAt(int fd, const char* data, std::size_t length, off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t put =
            ::pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing sets no errno, so it is reported as EIO; retrying it could
        // loop forever.
        if (put <= 0)
            throw DbError(systemError(put < 0 ? errno : EIO));
        done += static_cast<std::size_t>(put);
    }
}

// Reads as many bytes as the file had at fstat, from offset 0 whatever was written through the
// descriptor before. A file that shrinks meanwhile ends the read early and throws; bytes appended
// meanwhile are not read.
QByteArray readDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw DbError(systemError(errno));
    QByteArray bytes(static_cast<qsizetype>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(bytes.size())) {
        const ssize_t got =
            ::pread(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size()) - done,
                    static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw DbError(systemError(got < 0 ? errno : EIO));
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

QByteArray readPath(const QString& path) {
    // O_NONBLOCK keeps the open from hanging if the path names a pipe; for a regular file it
    // changes nothing.
    const FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        throw DbError(u"无法读取文件“%1”：%2"_s.arg(path, systemError(errno)));
    return readDescriptor(fd.get());
}

// A rename lives in the directory, not in the file, so syncing the file alone does not make its
// new name survive a power loss. The directory itself has to be synced.
void syncFolder(const QString& folder) {
    const FileDescriptor fd(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw DbError(systemError(errno));
}

// The file as read for one look at it: its bytes and their structure.
struct Snapshot {
    QByteArray bytes;
    QByteArray charset;
    std::unique_ptr<JetReader> reader;
};

Snapshot snapshotOf(const QString& path) {
    Snapshot s;
    {
        // AccessFile is needed only for the character set. The inner block ends its life before
        // the bytes are read.
        const AccessFile file(path);
        s.charset = file.textCharset();
    }
    s.bytes = readPath(path);
    s.reader = std::make_unique<JetReader>(s.bytes, s.charset);
    return s;
}

// Returns the first reason that applies, or an empty text. The format is tested first because the
// later tests of the header only matter for a format that can be written. lockHeldHere is true
// when write() has made the lock file itself; without it, write() would refuse because of its own
// lock.
QString fileRefusalOf(const QString& path, const JetReader& reader, bool lockHeldHere) {
    if (!reader.isJet3OrJet4())
        return u"文件“%1”是 Access 2007 或更新的格式，只能写入 Access 97 与 Access 2000–2003 格式的文件。"_s
            .arg(path);
    if (reader.encrypted())
        return u"文件“%1”是加密的，不能写入。"_s.arg(path);
    if (reader.passwordProtected())
        return u"文件“%1”设有数据库密码，不能写入。"_s.arg(path);
    // A file or folder without any write permission is read-only by its owner's wish, even to
    // a user whom the system would let write.
    const auto writable = [](const QString& p, int mode) {
        struct stat status {};
        const QByteArray encoded = QFile::encodeName(p);
        // access() answers for the current user, the mode bits for everybody: with mode 0444 the
        // mask 0222 leaves 0, so the file is refused even if access() succeeds. One write bit,
        // whoever it belongs to, is enough for the second test.
        return ::access(encoded.constData(), mode) == 0 &&
               ::stat(encoded.constData(), &status) == 0 && (status.st_mode & 0222) != 0;
    };
    if (!writable(path, W_OK))
        return u"文件“%1”是只读的，不能写入。"_s.arg(path);
    const QString folder = QFileInfo(path).absolutePath();
    if (!writable(folder, W_OK | X_OK))
        return u"文件“%1”所在的文件夹不可写，无法在其中建立副本和备份，不能写入。"_s.arg(path);
    const QString lock = AccessLockFile::pathFor(path);
    if (!lockHeldHere && QFileInfo::exists(lock))
        return u"锁定文件“%1”存在：另一个程序（例如 Access）正打开着这个数据库，不能写入。"_s.arg(
            lock);
    return {};
}

// `table` may be null, since linked and system tables are refused from the catalog entry alone.
// The row count is compared because a row is later addressed by its position among the rows read,
// which means little if rows are missing or surplus.
QString tableRefusalOf(const JetCatalogEntry& entry, const JetTable* table) {
    if (entry.isLinkedTable())
        return u"“%1”是链接表，它的数据在别的文件或数据库中，不能在这里写入。"_s.arg(entry.name);
    if (entry.isSystem())
        return u"“%1”是系统表，不能写入。"_s.arg(entry.name);
    if (table && table->recordedRows != table->rows.size())
        return u"表“%1”的定义记录了 %2 条记录，文件中却读到 %3 条，两者不符，不能写入。"_s
            .arg(entry.name)
            .arg(table->recordedRows)
            .arg(table->rows.size());
    return {};
}

// A null column means the name was not found in the table. The index test comes before the type
// test, so an indexed text column is reported as indexed.
QString columnRefusalOf(const QString& name, const JetColumn* column) {
    if (!column)
        return u"文件中的表没有列“%1”，不能写入。"_s.arg(name);
    if (column->indexed)
        return u"列“%1”被索引使用（主键也是索引），改动它需要更新索引，不能写入。"_s.arg(name);
    switch (column->type) {
    case JetType::Memo:
        return u"列“%1”是备注列，不能写入。"_s.arg(name);
    case JetType::Ole:
        return u"列“%1”是 OLE 对象列，不能写入。"_s.arg(name);
    case JetType::Text:
        return u"列“%1”是文本列，它的值长度可变，不能写入。"_s.arg(name);
    default:
        break;
    }
    // Yes/No is exempt from the fixed-length test because its value is a bit in the NULL mask and
    // takes no bytes among the row's values.
    if (!JetValue::isWritable(column->type) ||
        (column->type != JetType::YesNo && !column->isFixed()))
        return u"列“%1”的类型不能写入。"_s.arg(name);
    return {};
}

// The value a row holds for a column, as decoded from the file; nothing for a kind not decoded
// here, whose NULL-ness alone is known.
struct CellRead {
    bool present = false;
    QVariant value;
    bool decoded = false;
};

// Reads one cell in a form that can be compared. A cell that is present but not decoded tells the
// caller that only its NULL-ness may be compared, which is how memo and OLE columns pass through
// here.
CellRead cellOf(const JetReader& reader, const JetTable& table, const JetRow& row,
                const JetColumn& column, const QByteArray& bytes) {
    CellRead cell;
    cell.present = reader.isPresent(table, row, column);
    if (column.type == JetType::YesNo) {
        // For Yes/No the mask bit is the value itself: a clear bit means No, not NULL, so the cell
        // counts as present in both cases.
        cell.present = true;
        cell.value = QVariant(reader.isPresent(table, row, column));
        cell.decoded = true;
        return cell;
    }
    if (!cell.present)
        return cell;
    if (JetValue::isWritable(column.type) && column.isFixed()) {
        if (const auto at = reader.fixedValueOffset(table, row, column)) {
            cell.value = JetValue::decode(column.type, bytes.constData() + *at);
            cell.decoded = true;
        }
    } else if (column.type == JetType::Text && !column.isFixed()) {
        if (const auto stored = reader.variableValue(row, column)) {
            cell.value = reader.text(*stored);
            cell.decoded = true;
        }
    }
    return cell;
}

} // namespace

AccessFileEditor::AccessFileEditor(QString path) : path_(std::move(path)) {}

// The suffix goes after the whole name, so "a.mdb" gives "a.mdb.bak". write() looks for an earlier
// backup under this same name.
QString AccessFileEditor::backupPath(const QString& path) {
    return path + u".bak"_s;
}

void AccessFileEditor::failIfAsked(AccessWriteStep step) const {
    if (failingStep_ == step)
        throw DbError(systemError(EIO));
}

// A file that cannot be opened or parsed is a refusal too, so the error's text is returned instead
// of thrown.
QString AccessFileEditor::fileRefusal() const {
    try {
        const Snapshot s = snapshotOf(path_);
        return fileRefusalOf(path_, *s.reader, false);
    } catch (const DbError& e) {
        return e.text();
    }
}

std::vector<QString> AccessFileEditor::columnRefusals(const QString& tableName,
                                                      const std::vector<QString>& columns) const {
    const Snapshot s = snapshotOf(path_);
    const auto entry = s.reader->catalogEntry(tableName);
    if (!entry)
        throw DbError(u"文件“%1”中没有表“%2”。"_s.arg(path_, tableName));
    // A reason that holds for the file or the table is worked out once and then repeated for every
    // column. The table is read only when the file itself raised no objection.
    QString shared = fileRefusalOf(path_, *s.reader, false);
    std::optional<JetTable> table;
    if (shared.isEmpty() && entry->isLocalTable()) {
        table = s.reader->table(entry->definitionPage);
    }
    if (shared.isEmpty())
        shared = tableRefusalOf(*entry, table ? &*table : nullptr);
    std::vector<QString> reasons;
    for (const QString& name : columns)
        reasons.push_back(shared.isEmpty() ? columnRefusalOf(name, table->column(name)) : shared);
    return reasons;
}

namespace {

// The names are UTF-8 literals, so callers must convert them with fromUtf8. They are fitted into
// the sentence that write() builds for a failed step.
const char* stepName(AccessWriteStep step) {
    switch (step) {
    case AccessWriteStep::Lock:
        return "锁定文件";
    case AccessWriteStep::Copy:
        return "建立副本";
    case AccessWriteStep::Change:
        return "在副本中改写值";
    case AccessWriteStep::SyncCopy:
        return "把副本写到磁盘";
    case AccessWriteStep::Verify:
        return "核对副本";
    case AccessWriteStep::Backup:
        return "保留备份";
    case AccessWriteStep::Replace:
        return "用副本替换文件";
    case AccessWriteStep::SyncFolder:
        return "把文件夹写到磁盘";
    }
    return "";
}

// The row as the grid read it is the row in the file.
void checkRowAsRead(const JetReader& reader, const JetTable& table, const JetRow& row,
                    const AccessCellChange& change, const QByteArray& bytes) {
    // rowAsRead runs parallel to columns. Unequal lengths mean the values cannot be paired, so the
    // row is treated as changed instead of comparing a part of it.
    if (change.rowAsRead.size() != change.columns.size())
        throw DbError(rowChanged);
    for (std::size_t i = 0; i < change.columns.size(); ++i) {
        const JetColumn* column = table.column(change.columns[i]);
        if (!column)
            throw DbError(rowChanged);
        const CellRead cell = cellOf(reader, table, row, *column, bytes);
        const QVariant& shown = change.rowAsRead[i];
        // A null shown for Yes/No matches either bit, since the file cannot hold a NULL there.
        // Other values are compared by truth, so -1 and 1 both match a set bit.
        if (column->type == JetType::YesNo) {
            if (!shown.isNull() && JetValue::truth(shown) != cell.value.toBool())
                throw DbError(rowChanged);
            continue;
        }
        // NULL-ness is compared for the remaining types, including those whose content is not
        // decoded; the content is compared only where cellOf() could decode it.
        if (cell.present != !shown.isNull())
            throw DbError(rowChanged);
        if (cell.present && cell.decoded && !JetValue::sameValue(column->type, cell.value, shown))
            throw DbError(rowChanged);
    }
}

struct Edit {
    QByteArray bytes; // the whole file with the value changed
    std::size_t valueAt = 0;
    // 0 for a Yes/No column, where only the mask byte changes. write() and verifyCopy() use that
    // to skip the value range.
    std::size_t valueLength = 0;
    std::size_t maskAt = 0;
};

// Works on a full copy of the file's bytes and touches at most the mask byte and the value's own
// bytes. The offsets it returns tell write() what to patch and verifyCopy() what may differ.
Edit editOf(const JetReader& reader, const JetTable& table, const JetRow& row,
            const JetColumn& column, const QVariant& value, const QByteArray& original) {
    Edit edit;
    edit.bytes = original;
    const auto [maskAt, bit] = reader.nullBit(row, column);
    edit.maskAt = maskAt;
    auto& mask = reinterpret_cast<unsigned char&>(edit.bytes.data()[maskAt]);
    if (column.number >= reader.storedColumns(row))
        throw DbError(
            u"这条记录写入文件时还没有列“%1”，它在记录中没有位置，不能写入。"_s.arg(column.name));
    if (column.type == JetType::YesNo) {
        // A Yes/No value is its bit in the NULL mask; Access has no NULL for it.
        if (value.isNull())
            throw DbError(u"“是/否”列“%1”不能为空，没有写入。"_s.arg(column.name));
        // A set bit means Yes. With bit 0x04, a mask of 0x0B becomes 0x0F for Yes, and 0x0F
        // becomes 0x0B for No; the neighbouring columns' bits stay as they are.
        mask = JetValue::truth(value) ? (mask | bit) : (mask & ~bit);
        return edit;
    }
    const auto at = reader.fixedValueOffset(table, row, column);
    if (!at)
        throw DbError(u"列“%1”在这条记录中没有位置，不能写入。"_s.arg(column.name));
    edit.valueAt = *at;
    edit.valueLength = column.length;
    // NULL only clears the mask bit. The old value's bytes stay in the row and are ignored by
    // readers, because the mask is consulted first.
    if (value.isNull()) {
        mask &= static_cast<unsigned char>(~bit);
        return edit;
    }
    const QByteArray stored = JetValue::encode(column.type, value);
    // The memcpy below reads column.length bytes from `stored`, so a shorter encoding would be
    // read past its end and a longer one cut.
    if (static_cast<std::size_t>(stored.size()) != column.length)
        throw DbError(u"列“%1”的长度与它的类型不符，不能写入。"_s.arg(column.name));
    std::memcpy(edit.bytes.data() + *at, stored.constData(), column.length);
    mask |= bit;
    return edit;
}

// The copy is the file with that one value changed, and reads back as such.
void verifyCopy(const QByteArray& copy, const Snapshot& before, const Edit& edit,
                const JetCatalogEntry& entry, std::size_t position, const QString& columnName,
                const QVariant& value) {
    const auto fail = [](const QString& why) { throw DbError(u"副本与预期不符：%1"_s.arg(why)); };
    // First the bytes on disk are compared with the intended ones, then the intended change is
    // itself checked against the snapshot, and last the copy is parsed afresh to see that its
    // structure and values still read correctly.
    if (copy != edit.bytes)
        fail(u"读回的字节不是写入的字节"_s);
    if (copy.size() != before.bytes.size())
        fail(u"长度改变了"_s);
    // Outside the value and its NULL mask byte, every byte is as it was.
    std::vector<std::pair<std::size_t, std::size_t>> mayDiffer{{edit.maskAt, edit.maskAt + 1}};
    if (edit.valueLength > 0)
        mayDiffer.emplace_back(edit.valueAt, edit.valueAt + edit.valueLength);
    // The mask byte can lie before or after the value, so the ranges are sorted. With the value at
    // 150 to 153 and the mask at 200, the stretches compared are 0–149, 154–199 and 201 to the
    // end.
    std::sort(mayDiffer.begin(), mayDiffer.end());
    std::size_t from = 0;
    const auto sameUpTo = [&](std::size_t to) {
        if (to > from &&
            std::memcmp(copy.constData() + from, before.bytes.constData() + from, to - from) != 0)
            fail(u"值以外的字节改变了"_s);
    };
    for (const auto& [start, end] : mayDiffer) {
        sameUpTo(start);
        from = std::max(from, end);
    }
    sameUpTo(static_cast<std::size_t>(copy.size()));
    const JetReader reader(copy, before.charset);
    if (reader.encrypted() != before.reader->encrypted() ||
        reader.passwordProtected() != before.reader->passwordProtected())
        fail(u"文件头改变了"_s);
    const std::vector<JetCatalogEntry> catalog = reader.catalog();
    const std::vector<JetCatalogEntry> catalogBefore = before.reader->catalog();
    if (catalog.size() != catalogBefore.size())
        fail(u"表的目录改变了"_s);
    // The two catalogs are paired by index, which is why their sizes are compared first. Tables
    // other than the edited one are checked as well, to notice an edit that landed on bytes
    // belonging to another table.
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        if (!catalog[i].isLocalTable())
            continue;
        const JetTable now = reader.table(catalog[i].definitionPage);
        const JetTable then = before.reader->table(catalogBefore[i].definitionPage);
        if (now.rows.size() != then.rows.size() || now.recordedRows != then.recordedRows)
            fail(u"表“%1”的记录数改变了"_s.arg(catalog[i].name));
        // A table whose count already disagreed before the write only has to stay as it was; one
        // that agreed must still agree.
        if (then.recordedRows == then.rows.size() && now.recordedRows != now.rows.size())
            fail(u"表“%1”的记录数与定义不符"_s.arg(catalog[i].name));
    }
    const JetTable table = reader.table(entry.definitionPage);
    if (table.rows.size() != table.recordedRows || position >= table.rows.size())
        fail(u"表“%1”的记录数与定义不符"_s.arg(entry.name));
    const JetTable tableBefore = before.reader->table(entry.definitionPage);
    const JetRow& row = table.rows[position];
    for (const JetColumn& column : table.columns) {
        const CellRead now = cellOf(reader, table, row, column, copy);
        const JetColumn* old = tableBefore.column(column.name);
        const CellRead then =
            cellOf(*before.reader, tableBefore, tableBefore.rows[position], *old, before.bytes);
        if (column.name.compare(columnName, Qt::CaseInsensitive) == 0) {
            // The expected value goes through encode and decode before the comparison, so
            // precision lost by storing it in the column's type does not count as a mismatch. In
            // the other columns both NULL-ness and value must equal the snapshot's.
            const bool expectPresent = !value.isNull();
            if (now.present != expectPresent ||
                (expectPresent &&
                 !JetValue::sameValue(
                     column.type, now.value,
                     column.type == JetType::YesNo
                         ? QVariant(JetValue::truth(value))
                         : JetValue::decode(column.type,
                                            JetValue::encode(column.type, value).constData()))))
                fail(u"列“%1”读回的值不是写入的值"_s.arg(column.name));
        } else if (now.present != then.present || now.value != then.value) {
            fail(u"列“%1”的值改变了"_s.arg(column.name));
        }
    }
}

// The two codes have the same value on Linux but may differ on other systems.
bool marksUnsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Where the folder cannot keep marks, a backup of ours is the file one value ago: of its length,
// differing from it within a single page.
bool oneValueAgo(const QByteArray& backup, const QByteArray& current, std::size_t pageSize) {
    if (backup.size() != current.size())
        return false;
    std::optional<qsizetype> page;
    for (qsizetype i = 0; i < backup.size(); ++i) {
        if (backup[i] == current[i])
            continue;
        // With pages of 4096 bytes, differences at 5000 and 8000 both fall in page 1 and are
        // accepted, while 5000 and 9000 fall in pages 1 and 2 and are not. Files without a
        // difference are accepted too.
        const qsizetype at = i / static_cast<qsizetype>(pageSize);
        if (page && *page != at)
            return false;
        page = at;
    }
    return true;
}

bool madeHere(const QString& backup, const QString& path, const Snapshot& current) {
    QByteArray mark(1024, '\0');
    const ssize_t length = ::getxattr(QFile::encodeName(backup).constData(), backupMark,
                                      mark.data(), static_cast<std::size_t>(mark.size()));
    // Only a file system without extended attributes falls back to comparing contents. Other
    // failures, such as a missing mark or one longer than the buffer, give a negative length and
    // count as not ours.
    if (length < 0 && marksUnsupported(errno))
        return oneValueAgo(readPath(backup), current.bytes, current.reader->pageSize());
    // The mark must hold the database's present file name, so a marked backup of another database
    // is not overwritten.
    return length > 0 && QString::fromUtf8(mark.left(length)) == QFileInfo(path).fileName();
}

} // namespace

void AccessFileEditor::write(const AccessCellChange& change) {
    const QString folder = QFileInfo(path_).absolutePath();
    const QString name = QFileInfo(path_).fileName();
    const QString backup = backupPath(path_);
    const QString unchanged = u"文件“%1”保持原样，没有改动。"_s.arg(path_);
    AccessWriteStep step = AccessWriteStep::Lock;
    bool harmed = false; // the file is no longer as it was: the error says where it is
    // The step is recorded before a requested failure is raised, so the error names the step that
    // was asked to fail.
    const auto begin = [&](AccessWriteStep next) {
        step = next;
        failIfAsked(next);
    };
    try {
        begin(AccessWriteStep::Lock);
        // The lock object lives until the end of the try block, so it covers everything from the
        // snapshot to the last sync. The snapshot must come after it, or the bytes could be stale
        // by the time the lock is held.
        const AccessLockFile lock(path_);
        const Snapshot before = snapshotOf(path_);
        const JetReader& reader = *before.reader;
        if (const QString refusal = fileRefusalOf(path_, reader, true); !refusal.isEmpty())
            throw DbError(refusal);
        const auto entry = reader.catalogEntry(change.table);
        if (!entry)
            throw DbError(u"文件中没有表“%1”。"_s.arg(change.table));
        std::optional<JetTable> table;
        if (entry->isLocalTable())
            table = reader.table(entry->definitionPage);
        if (const QString refusal = tableRefusalOf(*entry, table ? &*table : nullptr);
            !refusal.isEmpty())
            throw DbError(refusal);
        if (change.column >= change.columns.size())
            throw DbError(u"没有指明要写入的列。"_s);
        const QString& columnName = change.columns[change.column];
        const JetColumn* column = table->column(columnName);
        if (const QString refusal = columnRefusalOf(columnName, column); !refusal.isEmpty())
            throw DbError(refusal);
        if (change.readPosition >= table->rows.size())
            throw DbError(rowChanged);
        const JetRow& row = table->rows[change.readPosition];
        checkRowAsRead(reader, *table, row, change, before.bytes);
        const Edit edit = editOf(reader, *table, row, *column, change.value, before.bytes);
        // Tested before anything is created, so a foreign "<name>.bak" ends the write as a plain
        // refusal.
        if (QFileInfo::exists(backup) && !madeHere(backup, path_, before))
            throw DbError(u"“%1”已存在，而它不是 Quorlin 留下的备份；为了不覆盖它，没有写入。"
                          u"请把它移走或改名后再试。"_s.arg(backup));

        struct stat status {};
        if (::stat(QFile::encodeName(path_).constData(), &status) != 0)
            throw DbError(systemError(errno));
        begin(AccessWriteStep::Copy);
        // The copy has to be in the file's own folder, because rename cannot cross file systems.
        MadeFile copy(folder + u"/."_s + name + u".quorlin-"_s);
        // The file keeps its owner where this user may give it, and its permissions.
        if (::fchown(copy.fd(), status.st_uid, status.st_gid) != 0)
            ::fchown(copy.fd(), static_cast<uid_t>(-1), status.st_gid);
        ::fchmod(copy.fd(), status.st_mode & 07777);
        // The unchanged bytes are written in full first; the next step overwrites only the edited
        // ranges. The verification later covers both writes.
        writeAt(copy.fd(), before.bytes.constData(), static_cast<std::size_t>(before.bytes.size()),
                0);

        begin(AccessWriteStep::Change);
        writeAt(copy.fd(), edit.bytes.constData() + edit.maskAt, 1,
                static_cast<off_t>(edit.maskAt));
        if (edit.valueLength > 0)
            writeAt(copy.fd(), edit.bytes.constData() + edit.valueAt, edit.valueLength,
                    static_cast<off_t>(edit.valueAt));

        begin(AccessWriteStep::SyncCopy);
        // The content must be on disk before the rename. Otherwise a power loss could leave the
        // database's name on a file whose data never arrived.
        if (::fsync(copy.fd()) != 0)
            throw DbError(systemError(errno));

        begin(AccessWriteStep::Verify);
        verifyCopy(readDescriptor(copy.fd()), before, edit, *entry, change.readPosition, columnName,
                   change.value);
        // Compares the file once more with the snapshot. A program that ignores the lock file may
        // have written meanwhile, and replacing the file would discard its changes.
        if (readPath(path_) != before.bytes)
            throw DbError(u"文件在写入期间被别的程序改动了"_s);

        begin(AccessWriteStep::Backup);
        {
            // The backup is also built under a temporary name, so an earlier backup stays whole
            // until the new one is complete.
            MadeFile kept(folder + u"/."_s + name + u".bak.quorlin-"_s);
            if (::fchown(kept.fd(), status.st_uid, status.st_gid) != 0)
                ::fchown(kept.fd(), static_cast<uid_t>(-1), status.st_gid);
            ::fchmod(kept.fd(), status.st_mode & 07777);
            writeAt(kept.fd(), before.bytes.constData(),
                    static_cast<std::size_t>(before.bytes.size()), 0);
            const QByteArray mark = name.toUtf8();
            if (::fsync(kept.fd()) != 0)
                throw DbError(systemError(errno));
            // A file system without extended attributes is accepted: madeHere() then recognises
            // the backup by its contents.
            if (::fsetxattr(kept.fd(), backupMark, mark.constData(),
                            static_cast<std::size_t>(mark.size()), 0) != 0 &&
                !marksUnsupported(errno))
                throw DbError(systemError(errno));
            // The backup must be in place and synced before the file is replaced, since it is what
            // the failure path below restores from.
            kept.renameTo(QFile::encodeName(backup));
            syncFolder(folder);
        }

        begin(AccessWriteStep::Replace);
        copy.renameTo(QFile::encodeName(path_));
        try {
            // Inside the inner try on purpose: from here on the file has already been replaced, so
            // a failure, even a requested one, must put the backup back. Doing so uses up the
            // backup, as it is renamed and not copied.
            begin(AccessWriteStep::SyncFolder);
            syncFolder(folder);
        } catch (const DbError&) {
            // The copy is in place but may not stay there: the backup, which holds the file's
            // bytes, goes back in its place.
            if (::rename(QFile::encodeName(backup).constData(),
                         QFile::encodeName(path_).constData()) != 0) {
                harmed = true;
                throw DbError(
                    u"写入“%1”时%2失败，也无法放回原来的文件；原来的内容保存在“%3”。"_s.arg(
                        path_, QString::fromUtf8(stepName(step)), backup));
            }
            ::fsync(FileDescriptor(::open(QFile::encodeName(folder).constData(),
                                          O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                        .get());
            throw;
        }
    } catch (const DbError& e) {
        // A refusal says why on its own; what failed after the checks says what it left.
        if (harmed || e.text() == rowChanged ||
            (step == AccessWriteStep::Lock && failingStep_ != step))
            throw;
        // Reached for failures after the checks, and for a requested failure of the Lock step. The
        // added sentence that the file is unchanged holds here because the one case where it is
        // not sets `harmed` and is rethrown above.
        throw DbError(u"写入“%1”时%2失败：%3\n%4"_s.arg(path_, QString::fromUtf8(stepName(step)),
                                                        e.text(), unchanged));
    }
}
