#include "tools/ShelfFiles.h"

#include <QUrl>
#include <functional>
#include <string>
#include <unordered_set>

namespace tools {

std::optional<std::filesystem::path> localFilePath(std::string_view url) {
    if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
    if (url.front() == '/') return std::filesystem::path(url);
    const QUrl u(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())));
    if (!u.isValid() || u.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // A host other than this machine would come out of QUrl as "//host/...",
    // a path that Linux reads as "/host/..." here.
    const QString host = u.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (u.port() != -1 || !u.userInfo().isEmpty()) return std::nullopt;
    const std::string path = u.path(QUrl::FullyDecoded).toStdString();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(path);
}

std::optional<std::vector<std::filesystem::path>> shelfAfterDrop(
    const std::vector<std::filesystem::path>& current, const std::vector<std::string>& urls,
    size_t limit) {
    // Paths equal as paths ("/a//b" and "/a/b") are one file. Hashed by
    // their parts, the root as one value: the library's own hash tells "/"
    // from "//", which compare equal.
    struct Hash {
        size_t operator()(const std::filesystem::path& p) const {
            size_t h = 0;
            for (const auto& part : p)
                h = h * 31 + (part.has_root_directory() ? 1 : std::hash<std::string>()(part.native()));
            return h;
        }
    };
    std::unordered_set<std::filesystem::path, Hash> seen(current.begin(), current.end());
    std::vector<std::filesystem::path> added;
    for (const auto& url : urls) {
        if (added.size() >= limit) break;
        auto path = localFilePath(url);
        // One drop may name a file twice (several providers for one file).
        if (!path || !seen.insert(*path).second) continue;
        added.push_back(std::move(*path));
    }
    if (added.empty()) return std::nullopt;
    for (const auto& p : current) {
        if (added.size() >= limit) break;
        added.push_back(p);
    }
    return added;
}

}  // namespace tools
