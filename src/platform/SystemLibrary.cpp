/*
 * Loads a library at run time and fills either all of the caller's slots or none.
 */
#include "platform/SystemLibrary.h"

#include <dlfcn.h>

namespace platform::systemlibrary {

std::string open(const char* file, std::initializer_list<Function> functions) {
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return why ? why : std::string("cannot open ") + file;
    }
    for (const Function& f : functions) {
        *f.slot = ::dlsym(handle, f.name);
        if (*f.slot) continue;
        // Slots filled before the missing name point into the library about to be closed, so all
        // are cleared.
        for (const Function& g : functions) *g.slot = nullptr;
        ::dlclose(handle);
        return std::string(file) + " has no " + f.name;
    }
    return {};
}

}  // namespace platform::systemlibrary
