#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    std::fprintf(stdout, "usage: %s [--agent-hook KIND | --preview DIR | --demo [FILE] | --show-settings | ...]\n",
                 argv[0]);
    return 0;
}
