#pragma once
// The one Qt GUI application of a test process, made on first use on the
// offscreen platform (unless the run chose another) and kept to the end, as
// Qt wants.
#include <QGuiApplication>
#include <cstdlib>

namespace testsupport {

inline QGuiApplication& guiApp() {
    static QGuiApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "velka_test";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

}  // namespace testsupport
