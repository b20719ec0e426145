/*
 * Starts the media helper as a perl child and hands it back as a HelperLink. helperCommand
 * describes the child, perlHelperLauncher runs that command on the main loop, and ProcessLink
 * passes writes and termination on to the process it owns.
 */
#include "media/NowPlayingHelperLink.h"

namespace media {

// Each step dies with DynaLoader's message if it fails, so a library without the symbol ends the
// child. The library path comes after the -e text, which makes it $ARGV[0].
const char* const kHelperLoaderScript =
    "use DynaLoader;\n"
    "my $lib = DynaLoader::dl_load_file($ARGV[0], 0) or die DynaLoader::dl_error();\n"
    "my $main = DynaLoader::dl_find_symbol($lib, \"tobrel_now_playing_main\") or die "
    "DynaLoader::dl_error();\n"
    "DynaLoader::dl_install_xsub(\"main::run\", $main);\n"
    "run();";

rt::Command helperCommand(const std::filesystem::path& library,
                          const std::map<std::string, std::string>& environment) {
    rt::Command command;
    command.executable = "/usr/bin/perl";
    command.arguments = {"-e", kHelperLoaderScript, library.string()};
    for (const auto& [name, value] : environment) command.environmentChanges[name] = value;
    // Runs after the caller's variables are copied in, so an entry of the same name there is
    // overridden too.
    for (const char* name : {"PERL5OPT", "PERL5LIB", "PERLLIB", "PERL_DL_NONLAZY"})
        command.environmentChanges[name] = std::nullopt;
    command.stdinMode = rt::Stdio::pipe;
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::null;
    return command;
}

namespace {

class ProcessLink : public HelperLink {
public:
    explicit ProcessLink(std::unique_ptr<rt::Process> process) : process_(std::move(process)) {}
    bool write(std::string_view bytes) override { return process_->write(bytes); }
    void terminate() override { process_->terminate(); }

private:
    std::unique_ptr<rt::Process> process_;
};

}  // namespace

HelperLauncher perlHelperLauncher(rt::MainLoop& loop, std::map<std::string, std::string> environment) {
    return [&loop, environment = std::move(environment)](
               const std::filesystem::path& library, HelperEvents events) -> std::unique_ptr<HelperLink> {
        rt::Process::Handlers handlers;
        handlers.onStdout = std::move(events.onOutput);
        // The exit status is dropped: a crash and a normal end reach the monitor alike.
        handlers.onExit = [onExit = std::move(events.onExit)](rt::ExitStatus) { onExit(); };
        auto process = rt::Process::launch(loop, helperCommand(library, environment), std::move(handlers));
        if (!process) return nullptr;
        return std::make_unique<ProcessLink>(std::move(process));
    };
}

}  // namespace media
