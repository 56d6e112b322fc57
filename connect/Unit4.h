/*
 * Declares a small form with one text field and two buttons, whose slots start the connection or
 * hide the form.
 */
#pragma once

#include "connect/ConnectSequence.h"
#include "widgets/FixedDialog.h"

class KeyEdit;
class QLabel;
class QPushButton;

// The ODBC data source connection dialog.
class TForm4 : public FixedDialog {
    Q_OBJECT
public:
    explicit TForm4(ConnectingWindow& window, QWidget* parent = nullptr);

    QLabel* const Label1;
    KeyEdit* const Edit1;
    QPushButton* const Button1;
    QPushButton* const Button2;

public slots:
    void Button1Click();
    void Button2Click();
    void Edit1KeyPress(int key);

private:
    // Held by reference, so the window must outlive the dialog.
    ConnectingWindow& window_;
};
