#pragma once
// A Qt core application for the length of one test: for the tests of the
// real event loop, each of which makes its own.
#include <QCoreApplication>

namespace testsupport {

class ScopedCoreApp {
public:
    ScopedCoreApp() = default;
    ScopedCoreApp(const ScopedCoreApp&) = delete;
    ScopedCoreApp& operator=(const ScopedCoreApp&) = delete;

private:
    // Qt keeps a reference to the count and the arguments: declared first.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

}  // namespace testsupport
