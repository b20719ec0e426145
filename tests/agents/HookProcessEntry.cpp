// Lets the test executable act as the hook process: started with
// "--agent-hook" anywhere in its arguments, it runs the hook before any test
// machinery exists and ends there, as the application's entry does.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "agents/AgentHook.h"

namespace {

struct HookProcessEntry {
    HookProcessEntry() {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            arguments.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] == "--agent-hook") agents::AgentHook::run(arguments, i);
        }
    }
};

const HookProcessEntry entry;

}  // namespace
