/*
 * Shows one cell's value in a window and moves it to and from files and back into the record. For
 * a binary cell value_ is what gets saved and applied; for others it is the text in the text box.
 * Typing or a finished load sets changed_, which apply() requires and clears after a successful
 * write. A load goes from loadFrom() through the reader's finished signal to loadFinished(), and
 * loading_ is set for just that time. The cell is held by a persistent index and a guarded
 * pointer, as rows can move and the source can go while the window is open.
 */
#include "dbui/CellViewer.h"

#include "db/TDataSet.h"
#include "dbui/CellText.h"
#include "dbui/FileKind.h"
#include "dbui/FileLoad.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int bytesPerHexLine = 16;
// The hex lines shown of a binary value: more would keep the window busy for seconds (a
// document of millions of lines) without being read by anyone.
constexpr qsizetype shownHexBytes = 256 * 1024;
constexpr int progressSteps = 1000;
constexpr int progressMilliseconds = 50;
constexpr int showProgressAfterMilliseconds = 400;

QString lengthText(qsizetype characters) {
    return u"长度：%1 个字符"_s.arg(characters);
}

// Puts 16 bytes on a line after their offset as eight hex digits, so the second line starts with
// "00000010". No bytes give an empty text; a value longer than shownHexBytes ends with a line
// telling how much of it is shown.
QString hexLines(const QByteArray& bytes) {
    const qsizetype shown = std::min(bytes.size(), shownHexBytes);
    QString text;
    // An estimate that spares regrowing: a full line takes 57 characters (line break, 8 digits,
    // space, 47 for the bytes) and 59 are reserved for it.
    text.reserve(shown * 3 + shown / bytesPerHexLine * 11);
    for (qsizetype offset = 0; offset < shown; offset += bytesPerHexLine) {
        if (offset > 0)
            text += u'\n';
        text += u"%1 "_s.arg(offset, 8, 16, QChar(u'0'));
        const QByteArray line = bytes.mid(offset, bytesPerHexLine);
        text += QString::fromLatin1(line.toHex(' '));
    }
    if (shown < bytes.size()) {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        text += u"\n……（只显示前 %1 字节，共 %2 字节）"_s.arg(chinese.toString(shown),
                                                              chinese.toString(bytes.size()));
    }
    return text;
}

} // namespace

// The source needs a data set and the index a valid column of it: both are used at once to find
// the field.
CellViewer::CellViewer(TDataSource* source, const QModelIndex& index, QWidget* parent)
    : QDialog(parent), source_(source), index_(index), size_(new QLabel(this)),
      text_(new QPlainTextEdit(this)), pictureArea_(new QScrollArea(this)),
      picture_(new QLabel(this)), load_(new QPushButton(u"从文件载入…"_s, this)),
      apply_(new QPushButton(u"应用"_s, this)) {
    setObjectName(u"CellViewer"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Window);
    const TDataSet* ds = source->DataSet();
    const Field& field = ds->field(index.column());
    setWindowTitle(u"查看单元格 - %1（第 %2 条记录）"_s.arg(field.name).arg(index.row() + 1));
    binary_ = field.storage == FieldStorage::Binary;
    // Bytes come from a file and are not typed, so they are asked about with whyNotWritable(); an
    // empty answer means the cell may be changed.
    editable_ =
        binary_ ? source->whyNotWritable(index).isEmpty() : source->whyNotEditable(index).isEmpty();

    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The hex text is only a view: a binary value is replaced by loading a file, not by typing.
    text_->setReadOnly(binary_ || !editable_);
    if (binary_)
        text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    picture_->setAlignment(Qt::AlignCenter);
    pictureArea_->setWidget(picture_);
    pictureArea_->setWidgetResizable(true);
    pictureArea_->setAlignment(Qt::AlignCenter);

    auto* save = new QPushButton(u"保存到文件…"_s, this);
    auto* close = new QPushButton(u"关闭"_s, this);
    load_->setVisible(editable_);
    apply_->setVisible(editable_);
    apply_->setEnabled(false);
    connect(save, &QPushButton::clicked, this, &CellViewer::chooseSaveFile);
    connect(load_, &QPushButton::clicked, this, &CellViewer::chooseLoadFile);
    connect(apply_, &QPushButton::clicked, this, &CellViewer::apply);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(text_, &QPlainTextEdit::textChanged, this, &CellViewer::textEdited);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(size_, 1);
    buttons->addWidget(save);
    buttons->addWidget(load_);
    buttons->addWidget(apply_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pictureArea_, 3);
    layout->addWidget(text_, 2);
    layout->addLayout(buttons);
    resize(640, 480);

    display(source->data(index, TDataSource::ValueRole));
}

// The read is stopped and its thread ended before the widgets it reports to go.
CellViewer::~CellViewer() = default;

// Shows `value` and keeps it in value_. It leaves changed_ alone, so a caller that brings in a
// new, unwritten value has to set that itself.
void CellViewer::display(const QVariant& value) {
    value_ = value;
    // Filling the text box is not an edit: unblocked, textEdited() would set changed_ and enable
    // the apply button as soon as the window opens.
    const QSignalBlocker quiet(text_);
    if (binary_) {
        const QByteArray bytes = value.toByteArray();
        // Bytes that do not decode give a null image; the picture area is then hidden and the hex
        // text stands alone.
        const QImage image = value.isNull() ? QImage() : QImage::fromData(bytes);
        picture_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
        pictureArea_->setVisible(!image.isNull());
        text_->setPlainText(hexLines(bytes));
        QString size = value.isNull() ? CellText::nullText() : u"大小：%1 字节"_s.arg(bytes.size());
        if (!image.isNull())
            size += u"，图片 %1 × %2"_s.arg(image.width()).arg(image.height());
        size_->setText(size);
    } else {
        pictureArea_->setVisible(false);
        const QString text = CellText::edit(value);
        text_->setPlainText(text);
        size_->setText(value.isNull() ? CellText::nullText() : lengthText(text.size()));
    }
}

bool CellViewer::showsPicture() const {
    // isHidden() asks about the area's own state, so the answer also holds before the window
    // itself is shown.
    return !pictureArea_->isHidden() && !picture_->pixmap().isNull();
}

QString CellViewer::sizeText() const {
    return size_->text();
}

QString CellViewer::shownText() const {
    return text_->toPlainText();
}

// Runs for typing and also for the text that loadFinished() sets, which is how a loaded text
// becomes a change to apply.
void CellViewer::textEdited() {
    if (binary_)
        return;
    changed_ = true;
    apply_->setEnabled(true);
    size_->setText(lengthText(text_->toPlainText().size()));
}

bool CellViewer::saveTo(const QString& path) {
    // The saved file takes the place of what was there: never of a device, a FIFO or a
    // directory.
    if (const QString why = FileKind::whyNotRegular(path, true); !why.isEmpty()) {
        RecordActions::showError(this, why + u"，不能保存到这里。"_s);
        return false;
    }
    QSaveFile file(path);
    // Text is saved as shown, with edits not yet applied, in UTF-8; a NULL cell gives an empty
    // file.
    const QByteArray bytes = binary_ ? value_.toByteArray() : text_->toPlainText().toUtf8();
    // The bytes go to a temporary file that takes the target's place only in commit(), so a
    // failure before that leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        RecordActions::showError(this, u"无法写入文件 %1：%2"_s.arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool CellViewer::loadFrom(const QString& path) {
    if (loading_)
        return false;
    if (const QString refusal = FileLoad::refusal(path, loadLimit); !refusal.isEmpty()) {
        RecordActions::showError(this, refusal);
        return false;
    }
    // At least 1, because the progress is divided by it and an empty file has size 0.
    const qint64 size = std::max<qint64>(QFileInfo(path).size(), 1);
    loading_ = std::make_unique<FileLoad>(path, loadLimit);
    auto* progress = new QProgressDialog(u"正在载入 %1……"_s.arg(QFileInfo(path).fileName()),
                                         u"停止"_s, 0, progressSteps, this);
    loadProgress_ = progress;
    progress->setObjectName(u"LoadProgress"_s);
    progress->setWindowTitle(u"从文件载入"_s);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(showProgressAfterMilliseconds);
    // Reaching the maximum must neither close nor reset the window: the load is over when the
    // reader says so, and loadFinished() then deletes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    auto* tick = new QTimer(progress);
    connect(tick, &QTimer::timeout, progress, [this, progress, size] {
        // With 8 MB of 32 MB read this gives 250 of 1000 steps. The bound matters for a file that
        // grows after its size was taken.
        if (loading_)
            progress->setValue(static_cast<int>(
                std::min<qint64>(loading_->bytesRead() * progressSteps / size, progressSteps)));
    });
    tick->start(progressMilliseconds);
    // Only the reader is told here; buttons and progress window are put back in loadFinished(), as
    // after any other ending.
    connect(progress, &QProgressDialog::canceled, this, [this] {
        if (loading_)
            loading_->stop();
    });
    // Queued, so that loadFinished() runs from the window's event loop and not inside a signal of
    // the object it destroys. Connected before start(), so that even a very short read is not
    // missed.
    connect(loading_.get(), &FileLoad::finished, this, &CellViewer::loadFinished,
            Qt::QueuedConnection);
    load_->setEnabled(false);
    apply_->setEnabled(false);
    loading_->start();
    return true;
}

void CellViewer::loadFinished() {
    if (!loading_)
        return;
    // Taken out of the member first: isLoading() is then false when loadEnded() is emitted, and a
    // listener may start the next load at once. The reader itself lives until this method returns.
    const std::unique_ptr<FileLoad> load = std::move(loading_);
    delete std::exchange(loadProgress_, nullptr);
    load_->setEnabled(true);
    // Edits made before the load can still be applied after a stop or a failure.
    apply_->setEnabled(changed_);
    if (load->stopped()) {
        emit loadEnded(false);
        return;
    }
    if (const QString failure = load->failure(); !failure.isEmpty()) {
        RecordActions::showError(this, failure);
        emit loadEnded(false);
        return;
    }
    const QByteArray bytes = load->bytes();
    if (binary_) {
        display(bytes);
        changed_ = true;
        apply_->setEnabled(true);
    } else {
        // Not through display(), whose signal blocker would keep textEdited() from marking the
        // change and counting the new length.
        text_->setPlainText(QString::fromUtf8(bytes));
    }
    emit loadEnded(true);
}

bool CellViewer::apply() {
    if (!source_ || !index_.isValid() || !changed_)
        return false;
    TDataSource* source = source_;
    const QModelIndex index = index_;
    // The values to write are copied up front, so what goes into the cell does not depend on
    // members that may change while the data set works.
    const QVariant bytes = value_;
    const QString text = text_->toPlainText();
    const bool binary = binary_;
    const bool written = RecordActions::run(this, [source, index, binary, bytes, text] {
        if (!source->commitEditors())
            return;
        // Bytes go in as they are; text takes the same setCellText() as text typed in the grid, so
        // both are accepted or refused alike.
        if (binary)
            source->setCellValue(index, bytes);
        else
            source->setCellText(index, text);
        source->DataSet()->Post();
    });
    if (written) {
        changed_ = false;
        apply_->setEnabled(false);
        // Read back from the source, so that the window shows the value the record now holds and
        // not the text as typed.
        display(source->data(index, TDataSource::ValueRole));
    }
    return written;
}

void CellViewer::chooseSaveFile() {
    const QString path = QFileDialog::getSaveFileName(this, u"保存到文件"_s);
    if (!path.isEmpty())
        saveTo(path);
}

void CellViewer::chooseLoadFile() {
    const QString path = QFileDialog::getOpenFileName(this, u"从文件载入"_s);
    if (!path.isEmpty())
        loadFrom(path);
}
