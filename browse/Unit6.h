#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// The SQL statement window: a statement box and the buttons that run it, clear it and hide
// the window.
class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    QPlainTextEdit* const Memo1;
    QPushButton* const Button1;
    QPushButton* const Button2;
    QPushButton* const Button3;
};
