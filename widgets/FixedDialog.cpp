/*
 * Sets up small dialogs of fixed size that stay on top, with the pixel-sized font and the buttons
 * they use.
 */
#include "widgets/FixedDialog.h"

#include <QPushButton>

using namespace Qt::StringLiterals;

QFont designedFont(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setPixelSize(pixelHeight);
    return font;
}

// CustomizeWindowHint switches off the default title bar hints, so the wanted ones are listed one
// by one.
FixedDialog::FixedDialog(const QString& caption, QSize clientSize, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
    setWindowTitle(caption);
    setFixedSize(clientSize);
    setFont(designedFont(u"MS Sans Serif"_s, 11));
}

QPushButton* dialogButton(QWidget* parent, const QString& name, const QString& text, QRect place) {
    auto* button = placed(new QPushButton(text, parent), name, place);
    // Qt makes push buttons inside a dialog auto-default unless told otherwise.
    button->setAutoDefault(false);
    return button;
}
