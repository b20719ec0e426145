#pragma once
// What the application log got since a mark, for tests that also install
// their own services (the log's file is chosen once per process, so its
// folder may belong to an earlier test's home and must be made again).
#include <filesystem>
#include <string>

#include "app/Log.h"
#include "rt/Files.h"

namespace watcherstest {

class LogSince {
public:
    LogSince() {
        std::filesystem::create_directories(app::Log::url().parent_path());
        app::Log::flush();
        mark_ = rt::readFile(app::Log::url()).value_or("").size();
    }
    std::string text() const {
        app::Log::flush();
        const std::string all = rt::readFile(app::Log::url()).value_or("");
        return all.size() > mark_ ? all.substr(mark_) : std::string();
    }

private:
    size_t mark_ = 0;
};

}  // namespace watcherstest
