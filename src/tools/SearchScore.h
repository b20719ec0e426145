#pragma once
// How well a text (an application name, a command title or keyword, a pane
// title, a shortcut name) matches what the user typed, and how often each
// search result was run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DefaultsStore;
}

namespace tools {

// A text folded for matching (case and diacritics in "en", "ı" as "i") and
// cut into characters (grapheme clusters). Scoring folds both sides on
// every call; a caller that scores many texts against one query folds the
// query once with this.
struct FoldedText {
    explicit FoldedText(std::string_view raw);
    std::string text;
    std::vector<std::string_view> chars;  // views into `text`
    bool plainAscii = false;               // ASCII without CR: one byte is one character
    FoldedText(const FoldedText&) = delete;
    FoldedText& operator=(const FoldedText&) = delete;
};

namespace SearchScore {

// The match score of `text` for `query`, higher is better, or nothing when
// it does not match. Scores: 1000 equal; 800...899 prefix (shorter texts
// higher); 750 a word begins with the query; 650 the initials begin with it
// (two or more characters); 450 contained; 200 an in-order subsequence
// (three or more characters).
std::optional<int> score(std::string_view text, std::string_view query);
std::optional<int> score(std::string_view text, const FoldedText& query);

}  // namespace SearchScore

// Run counts of search results, kept in the user defaults under
// "searchUsage" as a dictionary from result id to count. Every call reads
// the stored value again (the standard store); one value that is not an integer makes the whole
// dictionary count as empty.
class SearchUsage {
public:
    explicit SearchUsage(platform::DefaultsStore& defaults) : defaults_(defaults) {}

    static constexpr const char* key = "searchUsage";

    // 10 x min(count, 20): 0...200.
    int boost(const std::string& id) const;
    // The ids with the highest counts, highest first; equal counts in id
    // order, so the list is the same on every call.
    std::vector<std::string> top(size_t limit) const;
    // Adds one to the id's count and stores the dictionary.
    void record(const std::string& id);

private:
    platform::DefaultsStore& defaults_;
};

}  // namespace tools
