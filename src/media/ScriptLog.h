#pragma once
// How a script run is logged, the same for every media script: a failure to
// start, a failure with its exit status and error text, or success, each
// with the script's first line. The lines are Turkish and never translated.
#include <optional>
#include <string>

#include "platform/ScriptRunner.h"

namespace media {

// The part of a script before its first newline, empty lines skipped; the
// whole text when it has no non-empty line.
std::string firstScriptLine(const std::string& source);

// Logs the outcome; `logSuccess` false logs only failures. Returns the
// standard output on success, none otherwise.
std::optional<std::string> logScriptOutcome(const platform::ScriptResult& result,
                                            const std::string& source, bool logSuccess);

}  // namespace media
