#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>

class QPushButton;

// A font as the windows were designed with it: a family and a character height in pixels.
QFont designedFont(const QString& family, int pixelHeight);

// Names a member of a window and puts it where the window's design has it.
template <typename W> W* placed(W* widget, const QString& name, QRect place) {
    widget->setObjectName(name);
    widget->setGeometry(place);
    return widget;
}

// The program's small windows: a fixed client area, a caption bar with only the system menu
// and the close box, kept above the other windows, never modal. Closing one hides it.
class FixedDialog : public QDialog {
    Q_OBJECT
public:
    FixedDialog(const QString& caption, QSize clientSize, QWidget* parent);
};

// A push button that Enter does not press on its own: in these windows only particular boxes
// pass Enter on to a button.
QPushButton* dialogButton(QWidget* parent, const QString& name, const QString& text, QRect place);
