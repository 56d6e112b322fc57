#include "app/Forms.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The name, not the display name: Qt would append a display name to every window's caption.
    QApplication::setApplicationName(u"Quorlin - By  Marrowick"_s);
    const Forms forms = createForms();
    return QApplication::exec();
}
