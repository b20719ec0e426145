#pragma once
// The now-playing monitor's line to its helper process, behind a small seam
// so that tests can stand in for the process on the virtual clock.
//
// The real launcher starts "/usr/bin/perl -e <loader> <library>" with stdin
// and stdout on pipes and stderr on the null device. The child gets the
// application's environment without the variables that make perl load code
// from elsewhere (PERL5OPT, PERL5LIB, PERLLIB, PERL_DL_NONLAZY): the helper
// runs inside that perl, and a module slipped in through them would run with
// its access to the media system.
//
// Guarantees: events arrive on the main loop, never inside the launch call;
// `onExit` comes once, last. A write to a helper that has gone away fails
// quietly.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"
#include "rt/Process.h"

namespace media {

class HelperLink {
public:
    virtual ~HelperLink() = default;
    virtual bool write(std::string_view bytes) = 0;
    virtual void terminate() = 0;
};

struct HelperEvents {
    std::function<void(std::string_view)> onOutput;
    std::function<void()> onExit;
};

// Starts a helper for the library; null when the launch fails.
using HelperLauncher = std::function<std::unique_ptr<HelperLink>(
    const std::filesystem::path& library, HelperEvents events)>;

// The five-line loader script perl runs (252 bytes, no final newline).
extern const char* const kHelperLoaderScript;

// The command the real launcher runs for a library; `environment` is set
// in the child's besides.
rt::Command helperCommand(const std::filesystem::path& library,
                          const std::map<std::string, std::string>& environment = {});

// The real launcher: a perl child on the loop.
HelperLauncher perlHelperLauncher(rt::MainLoop& loop,
                                  std::map<std::string, std::string> environment = {});

}  // namespace media
