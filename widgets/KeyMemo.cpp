/*
 * Reports each key press as a signal, then lets the text box handle it.
 */
#include "widgets/KeyMemo.h"

#include <QKeyEvent>

void KeyMemo::keyPressEvent(QKeyEvent* event) {
    emit keyPressed(event->key());
    QPlainTextEdit::keyPressEvent(event);
}
