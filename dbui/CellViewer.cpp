#include "dbui/CellViewer.h"

#include "db/TDataSet.h"
#include "dbui/CellText.h"
#include "dbui/RecordActions.h"
#include "dbui/TDataSource.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int bytesPerHexLine = 16;

QString lengthText(qsizetype characters) {
    return u"长度：%1 个字符"_s.arg(characters);
}

QString hexLines(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size() * 3 + bytes.size() / bytesPerHexLine * 11);
    for (qsizetype offset = 0; offset < bytes.size(); offset += bytesPerHexLine) {
        if (offset > 0)
            text += u'\n';
        text += u"%1 "_s.arg(offset, 8, 16, QChar(u'0'));
        const QByteArray line = bytes.mid(offset, bytesPerHexLine);
        text += QString::fromLatin1(line.toHex(' '));
    }
    return text;
}

} // namespace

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
    editable_ =
        binary_ ? source->whyNotWritable(index).isEmpty() : source->whyNotEditable(index).isEmpty();

    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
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

void CellViewer::display(const QVariant& value) {
    value_ = value;
    const QSignalBlocker quiet(text_);
    if (binary_) {
        const QByteArray bytes = value.toByteArray();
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
    return !pictureArea_->isHidden() && !picture_->pixmap().isNull();
}

QString CellViewer::sizeText() const {
    return size_->text();
}

QString CellViewer::shownText() const {
    return text_->toPlainText();
}

void CellViewer::textEdited() {
    if (binary_)
        return;
    changed_ = true;
    apply_->setEnabled(true);
    size_->setText(lengthText(text_->toPlainText().size()));
}

bool CellViewer::saveTo(const QString& path) {
    QSaveFile file(path);
    const QByteArray bytes = binary_ ? value_.toByteArray() : text_->toPlainText().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        RecordActions::showError(this, u"无法写入文件 %1：%2"_s.arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool CellViewer::loadFrom(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RecordActions::showError(this, u"无法读取文件 %1：%2"_s.arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (binary_) {
        display(bytes);
        changed_ = true;
        apply_->setEnabled(true);
    } else {
        text_->setPlainText(QString::fromUtf8(bytes));
    }
    return true;
}

bool CellViewer::apply() {
    if (!source_ || !index_.isValid() || !changed_)
        return false;
    TDataSource* source = source_;
    const QModelIndex index = index_;
    const QVariant bytes = value_;
    const QString text = text_->toPlainText();
    const bool binary = binary_;
    const bool written = RecordActions::run(this, [source, index, binary, bytes, text] {
        if (!source->commitEditors())
            return;
        if (binary)
            source->setCellValue(index, bytes);
        else
            source->setCellText(index, text);
        source->DataSet()->Post();
    });
    if (written) {
        changed_ = false;
        apply_->setEnabled(false);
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
