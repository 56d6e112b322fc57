#pragma once

#include "widgets/FixedDialog.h"

class QLabel;
class QTextEdit;

// The About window: who made the program, what it is for and how to use it.
class TForm5 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    QLabel* const Image1;
    QTextEdit* const Memo1;
};
