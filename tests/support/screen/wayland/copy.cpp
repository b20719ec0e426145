// velka_wl_copy SOCKET (-n BYTES | TEXT) TYPE...: another program's copy on
// a wlroots compositor, made as the tests' one-write copier makes it (each
// paste gets the whole text from one blocking write()), for scripts that
// replay it against a running application. `-n BYTES` copies that many
// letters, a to z over and over. Says "copied" once the selection is set
// and "wrote N" when a paste it served wrote another count than the last
// (what write() returned), and serves the copy until SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/screen/OneWriteCopier.h"

namespace {

volatile sig_atomic_t stopping = 0;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOCKET (-n BYTES | TEXT) TYPE...\n", argv[0]);
        return 2;
    }
    int first = 2;
    std::string text;
    if (std::strcmp(argv[2], "-n") == 0) {
        if (argc < 5) {
            std::fprintf(stderr, "%s: -n needs a count and a type\n", argv[0]);
            return 2;
        }
        text.resize(std::strtoul(argv[3], nullptr, 10));
        for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
        first = 4;
    } else {
        text = argv[2];
        first = 3;
    }
    const std::vector<std::string> types(argv + first, argv + argc);

    struct sigaction stop {};
    stop.sa_handler = [](int) { stopping = 1; };
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    testsupport::OneWriteCopier copier(argv[1], std::move(text), types);
    if (!copier.copied()) {
        std::fprintf(stderr, "%s: no copy on %s (no compositor, seat or data control there)\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("copied\n");
    std::fflush(stdout);
    ssize_t told = 0;
    while (!stopping) {
        ::usleep(100000);
        const ssize_t wrote = copier.wrote();
        if (wrote != told) {
            std::printf("wrote %zd\n", wrote);
            std::fflush(stdout);
            told = wrote;
        }
    }
    return 0;
}
