#pragma once
// The preview mode: every surface the application draws, written as PNG
// images into one folder from fixed samples, headless. The menu-bar grid,
// the status menus, the island states, the floating island; one progress
// line per group on `err`, and one line on `out` when done.
//
// Environment (read as the run reaches each group):
// - VELKA_PREVIEW_TILE_BACKGROUNDS "1": the hub's tiles draw their backgrounds;
// - VELKA_PREVIEW_ONLY: comma-separated name prefixes of the island states
//   (and of "ada-havada-…") to draw; empty pieces dropped; absent: all;
// - VELKA_PREVIEW_PLAIN "1": island states without the backdrop;
// - VELKA_PREVIEW_SCALE: pixels per point of the island states (2 unless a
//   number).
//
// Only the files it names are written (atomically: a link in their place is
// replaced, never followed); nothing else in the folder is touched.
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ui {
class LayoutResult;
}

namespace preview {

struct PreviewExporter {
    PreviewExporter() = delete;

    // Told of every island image as it is drawn: its file name and the tree
    // laid out for it (what the picture shows).
    using Drawn = std::function<void(const std::string& file, const ui::LayoutResult& layout)>;

    // 0 when done (a single image that cannot be drawn is left out); 2 when
    // the folder cannot be made or written, said on `err`.
    static int run(const std::filesystem::path& folder, std::ostream& out, std::ostream& err,
                   Drawn drawn = {});

    // The island states `only` selects ("" selects none; absent selects all).
    static bool selected(const std::string& name, const std::optional<std::string>& only);
    // The pixels-per-point of a VELKA_PREVIEW_SCALE value (2 unless a number).
    static double scaleFrom(const char* value);
};

}  // namespace preview
