// Linked into every test that uses the test support; see BoxWatch.h.

#include "tests/support/BoxWatch.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

namespace {

class UnexpectedBoxWatch : public QObject {
public:
    explicit UnexpectedBoxWatch(QObject* parent) : QObject(parent) {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || ExpectedBoxes::active())
            return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box)
            return false;
        const QByteArray message =
            (QStringLiteral("a message box that the test did not expect showed: ") + box->text() +
             (box->detailedText().isEmpty() ? QString() : u'\n' + box->detailedText()))
                .toUtf8();
        // Outside a test function (the program's windows closing at exit) there is no test to
        // fail: the box is only reported and closed.
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qWarning("%s", message.constData());
        // Closed from its own event loop, once it runs: the code that showed it goes on as if
        // the user had closed it, and the test ends without waiting for an answer.
        QMetaObject::invokeMethod(
            box,
            [guarded = QPointer<QMessageBox>(box)] {
                if (guarded)
                    static_cast<QDialog*>(guarded.data())->reject();
            },
            Qt::QueuedConnection);
        return false;
    }
};

void watchMessageBoxes() {
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        new UnexpectedBoxWatch(application);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchMessageBoxes)
