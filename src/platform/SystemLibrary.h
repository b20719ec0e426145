#pragma once
// A system library opened when it is first needed instead of linked, its
// functions resolved into slots of the caller's.
//
// - `open` opens the file by its name as the loader finds it (local: its
//   names stay out of the libraries opened after it) and fills every slot;
//   empty on success, the library then staying open for the process; else
//   why not, every slot left null and the library closed again.
// - Any thread; callers keep their own once-only guard.
#include <initializer_list>
#include <string>

namespace platform::systemlibrary {

struct Function {
    const char* name;
    void** slot;
};

// A slot for a function pointer of any type (the loader's own idiom).
template <class F>
Function function(const char* name, F& slot) {
    return {name, reinterpret_cast<void**>(&slot)};
}

std::string open(const char* file, std::initializer_list<Function> functions);

}  // namespace platform::systemlibrary
