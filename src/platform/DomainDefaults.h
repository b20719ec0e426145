#pragma once
// User defaults kept as one dictionary per domain.
//
// With a folder, a domain is read from `<folder>/<domain>.json` the first time
// it is used, and after every change that alters it the whole file is
// rewritten atomically (temporary file and rename), so a crash leaves either
// the old or the new file. Without a folder the domains live in memory only.
// Changes made to the files by other processes after a domain was read are
// not seen (the application never relies on them).
//
// File format: a JSON object of key -> value. Booleans, integers, strings,
// arrays and dictionaries are plain JSON; a double is always written with a
// fraction ("2.0"), so it reads back as a double. Three forms have no JSON
// equivalent and are written as one-member tags: data bytes as
// {"$data": "<base64>"}, non-finite doubles as {"$double": "nan"|"inf"|
// "-inf"}, and strings that are not UTF-8 (file names are bytes) as
// {"$string": "<base64 of the bytes>"}. A key that begins with "$" is
// written with one more "$" in front, so no dictionary can be read back as a
// tag, and a key that is not UTF-8 as "$string:" followed by the base64 of
// its bytes. A one-member object whose key begins with a single "$" (and not
// "$string:") is always a tag, and an unknown or malformed tag is skipped;
// nulls are skipped too. Every value reads back as the bytes that were set.
//
// A file that cannot be decoded (not JSON, not an object, or nested deeper
// than `rt::kMaxJsonDepth` levels, which would exhaust the stack) reads as an
// empty domain and is replaced at the next change; so that the change cannot
// destroy what the file held, its bytes are first copied to the file's path
// with `undecodableSuffix` appended ("<domain>.json.undecodable"). A value
// that cannot be written back in a readable file (nested too deep) is
// refused: the set leaves the domain as it was.
//
// A file that is there but cannot be read (permission denied, larger than
// the cap, not a regular file, an I/O error) is never written over: the
// domain reads as empty, its changes are kept in memory for the rest of the
// run, and the refusal log says so once.
//
// Suites: any name opens except the application's own domain, the global
// domain, and names that cannot be a file name (empty, starting with ".",
// holding "/" or NUL, or longer than 200 bytes).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Defaults.h"

namespace platform {

class DomainDefaults : public Defaults {
public:
    // The global domain's name (and file stem); no suite can take it.
    static constexpr std::string_view globalDomain = ".GlobalPreferences";
    // Appended to a domain file's path for the copy of an undecodable file.
    static constexpr std::string_view undecodableSuffix = ".undecodable";

    explicit DomainDefaults(std::string applicationDomain,
                            std::optional<std::filesystem::path> folder = std::nullopt);
    ~DomainDefaults() override;
    DomainDefaults(const DomainDefaults&) = delete;
    DomainDefaults& operator=(const DomainDefaults&) = delete;

    DefaultsStore& standard() override;
    DefaultsStore& global() override;
    DefaultsStore* suite(std::string_view name) override;

    // Where a domain's file is (or would be); none without a folder.
    std::optional<std::filesystem::path> fileOf(std::string_view domain) const;

    // A domain file's text for `values`; nothing when a value nests too deep
    // to be read back. Never throws.
    static std::optional<std::string> encodeDomain(const DefaultsValue::Dictionary& values);
    // The values a domain file's text holds; nothing when it is undecodable.
    // Never throws.
    static std::optional<DefaultsValue::Dictionary> decodeDomain(std::string_view text);

protected:
    // A simulation may refuse suites that the real system would open.
    virtual bool refusesSuite(std::string_view name) const;

private:
    class Store;
    struct Domains;

    std::shared_ptr<Domains> domains_;
    std::unique_ptr<Store> standard_;
    std::unique_ptr<Store> global_;
    std::mutex suitesMutex_;
    std::map<std::string, std::unique_ptr<Store>, std::less<>> suites_;
};

}  // namespace platform
