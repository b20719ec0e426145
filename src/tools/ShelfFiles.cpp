#include "tools/ShelfFiles.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

namespace tools {

std::optional<std::filesystem::path> localFilePath(std::string_view url) {
    if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
    if (url.front() == '/') return std::filesystem::path(url);
    // A file name is bytes, not necessarily UTF-8: bytes past ASCII are kept
    // as they are by encoding them before the URL is read, and the path is
    // decoded back to bytes, never through text.
    QByteArray encoded;
    encoded.reserve(static_cast<qsizetype>(url.size()));
    for (const unsigned char c : url) {
        if (c < 0x80) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += "0123456789ABCDEF"[c >> 4];
            encoded += "0123456789ABCDEF"[c & 15];
        }
    }
    const QUrl u = QUrl::fromEncoded(encoded);
    if (!u.isValid() || u.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
    // A host other than this machine would come out of QUrl as "//host/...",
    // a path that Linux reads as "/host/..." here.
    const QString host = u.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
    if (u.port() != -1 || !u.userInfo().isEmpty()) return std::nullopt;
    const std::string path =
        QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    // "file:////host/share/f" names another host in its path, as Windows
    // writes a network share.
    if (path.starts_with("//")) return std::nullopt;
    return std::filesystem::path(path);
}

FileIdentity fileIdentity(const std::filesystem::path& path) {
    // Through links: the file a link names is that file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return {st.st_dev, st.st_ino, {}};
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return {0, 0, std::move(normal)};
}

std::optional<std::vector<std::filesystem::path>> shelfAfterDrop(
    const std::vector<std::filesystem::path>& current, const std::vector<std::string>& urls,
    size_t limit) {
    struct Hash {
        size_t operator()(const FileIdentity& id) const {
            return std::hash<std::string>()(id.normalPath.native()) ^
                   (std::hash<uint64_t>()(id.device) * 31 + std::hash<uint64_t>()(id.inode));
        }
    };
    std::unordered_set<FileIdentity, Hash> seen;
    for (const auto& p : current) seen.insert(fileIdentity(p));
    std::vector<std::filesystem::path> added;
    for (const auto& url : urls) {
        if (added.size() >= limit) break;
        auto path = localFilePath(url);
        // One drop may name a file twice (several providers for one file,
        // or "./a" beside "a").
        if (!path || !seen.insert(fileIdentity(*path)).second) continue;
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
