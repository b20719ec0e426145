#pragma once
// What a person reads on an X display: a rectangle of the screen's picture,
// and the text in a picture as an OCR engine (tesseract) reads it. For
// tests that check the words a window shows, not only that it drew
// something.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/screen/ScreenImage.h"
#include "support/TestEnv.h"

extern char** environ;

namespace testsupport {

inline constexpr const char* kTextReader = "/usr/bin/tesseract";

inline bool hasTextReader() { return ::access(kTextReader, X_OK) == 0; }

// The screen's picture in the rectangle (root coordinates), as the server
// shows it: windows on top included. Null when it cannot be read.
inline QImage screenImage(const std::string& display, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    return rootImage(display, x, y, width, height);
}

// The picture as the reader reads best: grey, dark text on a light ground
// (`turned`: light and dark swapped, for light text on a dark ground), four
// times enlarged so that small interface text stands some 30 pixels high.
inline QImage readablePicture(const QImage& image, bool turned) {
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return grey;
    if (turned) grey.invertPixels();
    return grey.scaled(grey.width() * 4, grey.height() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The text the reader finds in the picture as it is, or turned over.
inline std::string readTextOnce(const QImage& image, bool turned) {
    static const std::filesystem::path folder = processTempDir("velka-ocr");
    const std::filesystem::path picture = folder / "picture.png";
    if (!readablePicture(image, turned).save(QString::fromStdString(picture.string()), "PNG")) return {};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // One thread: the machine is shared with the application under test.
    std::vector<std::string> env{"OMP_THREAD_LIMIT=1"};
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "OMP_THREAD_LIMIT=", 17) != 0) env.emplace_back(*v);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string input = picture.string(), output = "-", psm = "--psm", block = "6";
    std::string program = kTextReader;
    char* argv[] = {program.data(), input.data(), output.data(), psm.data(), block.data(), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, kTextReader, &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n; spawned && (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), size_t(n));
    ::close(out[0]);
    if (spawned) ::waitpid(pid, nullptr, 0);
    std::filesystem::remove(picture);
    return text;
}

// The text the reader finds in `image`, line by line; empty when there is
// none or it cannot be read. Light text on a dark ground (the island, the
// hub) and dark text on a light one (menus, tooltips) are both read: the
// picture is read once as it is and once turned over.
inline std::string readText(const QImage& image) {
    if (image.isNull() || !hasTextReader()) return {};
    return readTextOnce(image, true) + "\n" + readTextOnce(image, false);
}

// Whether `text` holds `words`, spaces and line breaks aside (the reader
// may split "64%" into "64 %").
inline std::string squeezedText(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch))) out += ch;
    return out;
}
inline bool readsAs(const std::string& text, const std::string& words) {
    return squeezedText(text).find(squeezedText(words)) != std::string::npos;
}
// Whether the text, spaces and line breaks aside, has a match of `pattern`
// (for a separator such as "·" that the reader takes for "-" or "+").
inline bool readsLike(const std::string& text, const std::string& pattern) {
    return std::regex_search(squeezedText(text), std::regex(pattern));
}

}  // namespace testsupport
