#pragma once

#include <QPlainTextEdit>

// A multi-line text box that tells about every key before handling it itself.
class KeyMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

signals:
    // Emitted before the box handles the key, so the box still receives it afterwards.
    void keyPressed(int key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
