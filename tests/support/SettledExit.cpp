// Linked into the tests of the sanitizer build only.
//
// At exit LeakSanitizer stops every thread of the process to scan their stacks. A thread that is
// ending at that moment can crash it ("Tracer caught signal 11"): Qt's threads are detached, so
// waiting for one (as Qt does for its pooled painting threads when the application ends) returns
// before the thread is gone, and a worker thread may still be closing its connection. The leak
// check runs last among the exit handlers; this one, registered after it, runs before it and
// waits a bounded time until the test's main thread is the only one left.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

long threadCount() {
    std::error_code error;
    const std::filesystem::directory_iterator tasks("/proc/self/task", error);
    return error ? 1 : std::distance(tasks, std::filesystem::directory_iterator());
}

void waitForOtherThreads() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

[[maybe_unused]] const int registered = std::atexit(waitForOtherThreads);

} // namespace
