// Which X window manager runs, by the name it gives itself, and whether it is
// the one whose docks give way to fullscreen windows.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/screen/PrivateXServer.h"
#include "ui/hosting/x11/X11Desktop.h"

using ui::X11Desktop;

namespace {

// Tests two calls of X11Desktop: one decides from a manager name and a desktop string whether
// docks are lowered, the other reads the manager's name from an X server. The decision is pure, so
// a table of rows drives it without a server. The reading runs against a private X server, where
// the fixture plays the manager by setting properties on the root and on a window of its own. Each
// test there writes properties first and then calls read(), which waits for the server before
// asking for the name.
struct DockCase {
    const char* name;
    const char* manager;
    const char* currentDesktop;
    bool lowers;
};

void PrintTo(const DockCase& row, std::ostream* out) {
    *out << row.name;
}

class DocksUnderFullscreen : public testing::TestWithParam<DockCase> {};

TEST_P(DocksUnderFullscreen, FollowTheManagersNameElseTheSessionsDesktop) {
    EXPECT_EQ(X11Desktop::lowersDocksUnderFullscreen(GetParam().manager, GetParam().currentDesktop),
              GetParam().lowers);
}

// With no manager name the desktop string decides, and containing the text GNOME is not enough:
// "ubuntu:GNOME" counts, "GNOME-Flashback" does not. Row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Managers, DocksUnderFullscreen,
    testing::Values(DockCase{"BareMutter", "Mutter", "", true},
                    DockCase{"GnomeShell", "GNOME Shell", "", true},
                    DockCase{"ShellOnMutter", "Mutter(Budgie)", "Budgie:GNOME", true},
                    // The manager's own word wins over the session's.
                    DockCase{"WestonUnderAGnomeName", "Weston WM", "GNOME", false},
                    DockCase{"KWin", "KWin", "KDE", false},
                    DockCase{"UnnamedOnGnome", "", "GNOME", true},
                    DockCase{"UnnamedOnUbuntu", "", "ubuntu:GNOME", true},
                    DockCase{"UnnamedOnGnomeClassic", "", "GNOME-Classic:GNOME", true},
                    DockCase{"UnnamedOnAnotherDesktop", "", "GNOME-Flashback", false},
                    DockCase{"UnnamedNowhere", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

class WindowManagerName : public testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "no Xvfb";
        c_ = xcb_connect(server_.display().c_str(), nullptr);
        // xcb_connect returns a non-null object even when it fails, so the error state has to be
        // asked for.
        ASSERT_FALSE(xcb_connection_has_error(c_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    void TearDown() override {
        // TearDown also runs after a skip, when c_ is still null.
        if (c_) xcb_disconnect(c_);
    }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    uint32_t window() {
        const uint32_t id = xcb_generate_id(c_);
        // Never mapped: the window exists only to carry properties. An input-only window must have
        // depth 0, which XCB_COPY_FROM_PARENT gives here.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        return id;
    }
    void check(uint32_t on, uint32_t names) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, on, atom("_NET_SUPPORTING_WM_CHECK"),
                            XCB_ATOM_WINDOW, 32, 1, &names);
    }
    void name(uint32_t on, const std::string& text) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, on, atom("_NET_WM_NAME"),
                            atom("UTF8_STRING"), 8, uint32_t(text.size()), text.data());
    }
    // What the manager's name reads as once the changes above are in.
    std::string read() {
        // Property changes are only queued; the server handles a connection's requests in order,
        // so this reply means they are done.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return X11Desktop::windowManagerName(c_, root_);
    }

    testsupport::PrivateXServer server_;
    xcb_connection_t* c_ = nullptr;
    uint32_t root_ = 0;
};

TEST_F(WindowManagerName, IsTheCheckWindowsOwnNameOnlyWhileItNamesItself) {
    EXPECT_EQ(read(), "") << "no manager";
    const uint32_t manager = window();
    name(manager, "Mutter");
    check(root_, manager);
    EXPECT_EQ(read(), "") << "a check window that does not name itself";
    check(manager, manager);
    EXPECT_EQ(read(), "Mutter");

    // A manager gone leaves the root naming a window that is no more.
    xcb_destroy_window(c_, manager);
    EXPECT_EQ(read(), "");
    // Asking about a destroyed window is a protocol error, which leaves the connection usable.
    EXPECT_FALSE(xcb_connection_has_error(c_));
}

TEST_F(WindowManagerName, IsCutAtItsCapAndNeedsItsType) {
    const uint32_t manager = window();
    check(root_, manager);
    check(manager, manager);
    name(manager, std::string(10000, 'M'));
    EXPECT_EQ(read(), std::string(256, 'M'));

    // A name of another type (STRING) is not the manager's UTF-8 name.
    const std::string text = "Mutter";
    // Replacing swaps type and value together, so the long name is gone and only the type can make
    // the result empty.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, manager, atom("_NET_WM_NAME"), XCB_ATOM_STRING,
                        8, uint32_t(text.size()), text.data());
    EXPECT_EQ(read(), "");
}

}  // namespace
