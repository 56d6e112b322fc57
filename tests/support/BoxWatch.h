#pragma once

#include <QCoreApplication>
#include <QVariant>

// Every test with windows watches the message boxes that show (BoxWatch.cpp, linked into each
// test): one that the test did not ask for fails the running test at once, with its text, and
// is closed, instead of waiting for an answer until QtTest gives up on the test.
//
// While an ExpectedBoxes lives, the boxes that show are the test's own to answer (as
// UiDriver::MessageBoxAnswerer does, which holds one).
class ExpectedBoxes {
public:
    ExpectedBoxes() { adjust(1); }
    ~ExpectedBoxes() { adjust(-1); }
    ExpectedBoxes(const ExpectedBoxes&) = delete;
    ExpectedBoxes& operator=(const ExpectedBoxes&) = delete;

    static bool active() { return count() > 0; }

private:
    // Kept on the application object, which every window test has exactly one of.
    static constexpr const char* property = "quorlinExpectedBoxes";
    static int count() {
        const QCoreApplication* application = QCoreApplication::instance();
        return application ? application->property(property).toInt() : 0;
    }
    static void adjust(int by) {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->setProperty(property, count() + by);
    }
};
