#pragma once
// The seat's clipboard as a clipboard manager sees it (wlroots' data
// control, which sway and KWin offer): every copy a program makes, whatever
// has the focus, and copies of the application's own that every program
// can paste.
//
// - A copy whose offer has text is read through a pipe, without blocking,
//   a slice per pass of the loop, at most `OfferText::maxBytes`; a copy that
//   does not finish within 5 s, or that a newer copy replaces, is dropped.
//   `copied` fires with the text and the offer's types once it is whole.
//   Copies without text and the application's own copies (known by its
//   source, not by the types offered) are not read.
// - `setText` makes the text the seat's clipboard, offered as text; each
//   program that pastes it gets the whole text through its pipe, written
//   without blocking, until 5 s have passed.
// - `available` is false until the compositor's globals are in, while the
//   connection is lost, and on a compositor without data control: nothing
//   is then read or offered. The watch is made again on each connection.
// - Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/clipboard/ClipboardOffer.h"
#include "platform/desktop/wayland/WaylandConnection.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;

namespace platform {

class WaylandClipboard {
public:
    struct Copy {
        std::string text;
        std::vector<std::string> types;
    };

    explicit WaylandClipboard(WaylandConnection& connection);
    ~WaylandClipboard();
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    bool available() const { return device_ != nullptr; }
    // The seat's clipboard holds the application's own copy: from `setText`
    // until the compositor cancels its source (another program copied).
    bool ownsSelection() const { return current_ != nullptr; }
    // False when it is not available.
    bool setText(std::string text);

    rt::Publisher<Copy> copied() const { return copied_.publisher(); }

    struct Offer;
    struct Reading;
    struct Source;
    struct Writing;

private:
    void start();
    void stop();
    void select(Offer* offer);
    void finishReading();
    friend struct WaylandClipboardListeners;

    WaylandConnection& connection_;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    // The source of the last `setText` while the compositor keeps it.
    Source* current_ = nullptr;
    std::vector<std::unique_ptr<Offer>> offers_;
    std::unique_ptr<Reading> reading_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::vector<std::unique_ptr<Writing>> writings_;
    rt::Subject<Copy> copied_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
