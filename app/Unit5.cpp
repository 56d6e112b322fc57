/*
 * Builds the About window, a fixed-size dialog whose constructor calls the two helpers to make a
 * picture and, below it, a read-only text, each a child of the dialog and so deleted with it by
 * Qt.
 */
#include "app/Unit5.h"

#include <QLabel>
#include <QPixmap>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

QLabel* newPicture(QWidget* parent) {
    auto* picture = placed(new QLabel(parent), u"Image1"_s, {-1, -1, 234, 208});
    picture->setPixmap(QPixmap(u":/about.jpg"_s));
    return picture;
}

QTextEdit* newText(QWidget* parent) {
    auto* memo = placed(new QTextEdit(parent), u"Memo1"_s, {0, 208, 230, 55});
    memo->setFrameShape(QFrame::NoFrame);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = memo->palette();
    palette.setColor(QPalette::Base, QColor(238, 238, 238));
    memo->setPalette(palette);
    memo->setPlainText(u"程序制作：Marrowick [marrowick.example]\n"
                       u"功能：各种数据库的连接,管理\n"
                       u"用法：用前先确认数据库连接成功!!\n"
                       u"欢迎大伙有时间到Marrowick站聊聊"_s);
    // The CJK font's own line spacing would not let the four lines fit the designed height.
    memo->document()->setDocumentMargin(1);
    // Four lines of 13 pixels and the two margins of 1 come to 54, within the box's height of 55.
    QTextBlockFormat lines;
    lines.setLineHeight(13, QTextBlockFormat::FixedHeight);
    // The format reaches only the blocks selected here, so this has to follow setPlainText.
    QTextCursor all(memo->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
    return memo;
}

} // namespace

TForm5::TForm5(QWidget* parent)
    : FixedDialog(u"关于本程序和Marrowick"_s, {231, 268}, parent), Image1(newPicture(this)),
      Memo1(newText(this)) {
    setObjectName(u"Form5"_s);
}
