#pragma once
// Extended attributes kept in a table by path, for file systems (and tests)
// without them. Main thread only.
#include <map>
#include <string>
#include <utility>

#include "platform/ExtendedAttributes.h"

namespace platform {

class SimExtendedAttributes : public ExtendedAttributes {
public:
    std::optional<size_t> size(const std::filesystem::path& file,
                               std::string_view name) const override {
        countQuery(file);
        auto it = table_.find({file.lexically_normal().string(), std::string(name)});
        if (it == table_.end()) return std::nullopt;
        return it->second.size();
    }
    bool set(const std::filesystem::path& file, std::string_view name,
             std::string_view value) override {
        table_[{file.lexically_normal().string(), std::string(name)}] = std::string(value);
        return true;
    }
    // Counts the size queries, so a test sees how often a file was looked at.
    size_t queries(const std::filesystem::path& file) const {
        auto it = queries_.find(file.lexically_normal().string());
        return it == queries_.end() ? 0 : it->second;
    }

private:
    void countQuery(const std::filesystem::path& file) const {
        ++queries_[file.lexically_normal().string()];
    }

    std::map<std::pair<std::string, std::string>, std::string> table_;
    mutable std::map<std::string, size_t> queries_;
};

}  // namespace platform
