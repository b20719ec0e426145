#pragma once
// What another application's drag hands over at a drop on one of our
// windows, read without waiting on it.
//
// The toolkit reads a drag's data by asking its source and blocking until it
// answers (seconds, for a source that never does), and it does so whenever
// the data is touched, hovering included. Here:
//
// - Hovering goes by the types a drag offers (the toolkit knows them from
//   the drag's start and asks nobody); its data is never touched then.
// - At the drop, `readX11DropFiles` asks the source once, through a display
//   connection of our own, and waits for the answer while the event loop
//   goes on running: timers, sockets, drawing and input carry on. A source
//   that has not answered within the limit ends the read without files.
// - The drop's time stamp, which the source is asked with, comes from the
//   drop message itself: `watchX11Drops` notes the drop messages other
//   clients send to our windows just before the toolkit delivers them.
//
// Main thread only. Nothing of this is used off an X display.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Starts noting the drops other X clients send (once per application;
// nothing when the toolkit is not on X).
void watchX11Drops();

// The time stamp of the drop another X client has just sent to `window`,
// forgotten once taken; none when the drop being delivered did not come
// over X from another client (a drag within the application, say).
std::optional<uint32_t> takeX11Drop(uint32_t window);

// The largest list of dragged files read (a list longer than this is not
// one a person dragged).
inline constexpr size_t kMaxDropListBytes = 4u << 20;

// The files the source of the drop at `time` hands over as text/uri-list,
// read within `limit` (the event loop runs meanwhile, nested); none when
// it refused, did not answer in time, sent more than `kMaxDropListBytes`,
// or the display connection failed.
std::optional<std::vector<std::string>> readX11DropFiles(uint32_t time,
                                                         std::chrono::milliseconds limit);

}  // namespace ui
