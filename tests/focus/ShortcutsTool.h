#pragma once
// A stand-in for the system's shortcuts tool, a real script run as a child
// process: "list" prints the installed names, "run NAME" succeeds unless told
// to fail, "sign ... --input IN --output OUT" copies IN to OUT once it has
// been asked `signAfter` times (never when 0). Every call is recorded, one
// line of arguments separated by "|".
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace focustest {

class ShortcutsTool {
public:
    explicit ShortcutsTool(const std::filesystem::path& folder) : dir_(folder / "shortcuts-tool") {
        std::filesystem::create_directories(dir_);
        write("installed", "");
        write("run-status", "0");
        write("sign-after", "1");
        write("sign-count", "0");
        write("calls", "");
        const std::string d = dir_.string();
        write("shortcuts",
              "#!/bin/sh\n"
              "D='" +
                  d +
                  "'\n"
                  "line=''; for a in \"$@\"; do line=\"$line|$a\"; done; echo \"${line#|}\" >> "
                  "\"$D/calls\"\n"
                  "case \"$1\" in\n"
                  "list) cat \"$D/installed\" ;;\n"
                  "run) exit \"$(cat \"$D/run-status\")\" ;;\n"
                  "sign)\n"
                  "  n=$(($(cat \"$D/sign-count\") + 1)); echo $n > \"$D/sign-count\"\n"
                  "  after=$(cat \"$D/sign-after\")\n"
                  "  if [ \"$after\" -eq 0 ] || [ $n -lt \"$after\" ]; then exit 1; fi\n"
                  "  cp \"$5\" \"$7\" && echo signed ;;\n"
                  "*) exit 64 ;;\n"
                  "esac\n");
        ::chmod((dir_ / "shortcuts").c_str(), 0755);
    }

    std::filesystem::path path() const { return dir_ / "shortcuts"; }
    void setInstalled(const std::vector<std::string>& names) {
        std::string text;
        for (const auto& n : names) text += n + "\n";
        write("installed", text);
    }
    void setRunStatus(int status) { write("run-status", std::to_string(status)); }
    // Signing succeeds from the n-th attempt on (counted over all files); 0: never.
    void setSignAfter(int n) {
        write("sign-after", std::to_string(n));
        write("sign-count", "0");
    }
    std::vector<std::string> calls() const {
        std::ifstream in(dir_ / "calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    std::filesystem::path dir_;
};

}  // namespace focustest
