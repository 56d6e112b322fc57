/*
 * Adds key and click signals to a line edit, and builds on it a password box with its own mask
 * character and focus behaviour.
 */
#include "widgets/KeyEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProxyStyle>

void KeyEdit::keyPressEvent(QKeyEvent* event) {
    emit keyPressed(event->key());
    QLineEdit::keyPressEvent(event);
}

void KeyEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // Letting go of the button outside the box does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

bool isEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

namespace {

// QLineEdit takes its mask character from the style.
class HashMaskStyle : public QProxyStyle {
public:
    // Creates a base style by name, because a proxy takes ownership of a style object passed to it
    // and would take the application's own.
    HashMaskStyle() : QProxyStyle(QApplication::style()->name()) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'#';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

PasswordEdit::PasswordEdit(QWidget* parent) : KeyEdit(parent) {
    // A child of the box; the box holds its style through a guarded pointer.
    auto* style = new HashMaskStyle;
    // setStyle() does not take ownership, so the parent is what frees the style.
    style->setParent(this);
    setStyle(style);
    setEchoMode(QLineEdit::Password);
}

void PasswordEdit::focusInEvent(QFocusEvent* event) {
    KeyEdit::focusInEvent(event);
    // Has to follow the base handler, which selects the text when focus comes by Tab.
    deselect();
}
