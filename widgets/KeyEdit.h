#pragma once

#include <QLineEdit>

// A one-line edit that tells about every key before handling it itself, and about clicks.
class KeyEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    // Emitted before the box handles the key, so the box still receives it afterwards.
    void keyPressed(int key);
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Enter, from the main keys or the keypad: character 13.
bool isEnterKey(int key);

// A password box that shows every character as '#' and keeps the caret where it was when
// focused, rather than selecting the text.
class PasswordEdit : public KeyEdit {
    Q_OBJECT
public:
    explicit PasswordEdit(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
