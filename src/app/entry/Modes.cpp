#include "app/entry/Modes.h"

#include <QApplication>

#include "app/FocusOutline.h"
#include "app/Services.h"
#include "notifications/NotificationReports.h"
#include "notifications/NotificationStore.h"
#include "rt/Files.h"
#include "rt/QtMainLoop.h"

namespace entry {

namespace {

int focusDump(const app::Invocation& inv) {
    const auto folder = app::FocusOutline::databaseFolder(app::services().folders->home());
    // A failed write is not reported: the mode only describes what it read.
    (void)rt::writeFileAtomic(*inv.value, app::FocusOutline::report(folder));
    return 0;
}

notifications::NotificationStore notificationStore() {
    return notifications::NotificationStore::forPlatform(*app::services().system, *app::services().folders);
}

int notifDump(const app::Invocation& inv) { return notifications::runNotifDump(notificationStore(), *inv.value); }

int notifDbWatch(const app::Invocation& inv) {
    return notifications::runNotifDbWatch(notificationStore(), *inv.value, inv.seconds);
}

}  // namespace

std::vector<app::EntryMode> modes() {
    auto table = app::entryModes();
    app::wire(table, "--focus-dump", focusDump);
    app::wire(table, "--notif-dump", notifDump);
    app::wire(table, "--notif-db-watch", notifDbWatch);
    return table;
}

int runMenuBarApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    // An accessory application: no window of its own keeps it alive.
    QApplication::setQuitOnLastWindowClosed(false);
    rt::QtMainLoop loop;
    application.exec();
    return 0;
}

}  // namespace entry
