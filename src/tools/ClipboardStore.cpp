/*
 * Watches the clipboard by polling its change count, records what was copied as a list with the
 * latest in front, and keeps that list in a JSON file, with images as separate files. `start`
 * takes the present count as known, `poll` passes new content to `capture`, and `add` puts the
 * entry in front, trims the list and saves. Changes to the list go through `setItems`, which arms
 * the expiry timer again; only `load` sets the list directly. Writing to disk is a separate step,
 * so a change outlasts the program only once `save` has run.
 */
#include "tools/ClipboardStore.h"

#include <QUrl>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/Text.h"
#include "rt/Uuid.h"

namespace tools {

namespace {

// Dates in the file count seconds from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceUnixSeconds = 978307200.0;
// A history file is at most 200 items of at most 100,000 characters each.
constexpr size_t kMaxHistoryBytes = 256u << 20;

double referenceSeconds(rt::WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceUnixSeconds;
}

rt::WallTime fromReferenceSeconds(double s) {
    return rt::WallTime(std::chrono::duration_cast<rt::WallTime::duration>(
        std::chrono::duration<double>(s + kReferenceUnixSeconds)));
}

// These names are stored in the history file and `decode` compares against the same words, so
// changing one here makes saved entries unreadable unless `decode` still accepts the old one.
const char* kindName(ClipboardItem::Kind kind) {
    switch (kind) {
        case ClipboardItem::Kind::text:
            return "text";
        case ClipboardItem::Kind::link:
            return "link";
        case ClipboardItem::Kind::image:
            return "image";
        case ClipboardItem::Kind::files:
            return "files";
    }
    return "text";
}

// A name the store itself could have given an image: one plain file name
// ending in ".png", so that it can only ever point into "Images".
bool isPlainPNGName(const std::string& name) {
    if (name.size() <= 4 || name.size() > 255) return false;
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
    if (name.front() == '.') return false;
    return name.compare(name.size() - 4, 4, ".png") == 0;
}

// Reads one entry of the history file, or gives nothing if a required field is missing or a field
// it reads has the wrong type. Refusing the whole entry lets `load` notice it and hold on to the
// original file contents.
std::optional<ClipboardItem> decode(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto kind = j.find("kind");
    auto text = j.find("text");
    auto date = j.find("date");
    if (id == j.end() || !id->is_string() || kind == j.end() || !kind->is_string() ||
        text == j.end() || !text->is_string() || date == j.end() || !date->is_number())
        return std::nullopt;
    ClipboardItem item;
    item.id = id->get<std::string>();
    const std::string k = kind->get<std::string>();
    if (k == "text")
        item.kind = ClipboardItem::Kind::text;
    else if (k == "link")
        item.kind = ClipboardItem::Kind::link;
    else if (k == "image")
        item.kind = ClipboardItem::Kind::image;
    else if (k == "files")
        item.kind = ClipboardItem::Kind::files;
    else
        return std::nullopt;
    item.text = text->get<std::string>();
    const double seconds = date->get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) return std::nullopt;
    item.date = fromReferenceSeconds(seconds);
    if (auto file = j.find("imageFile"); file != j.end()) {
        if (!file->is_string()) return std::nullopt;
        item.imageFile = file->get<std::string>();
    }
    if (auto paths = j.find("paths"); paths != j.end()) {
        if (!paths->is_array()) return std::nullopt;
        for (const auto& p : *paths) {
            if (!p.is_string()) return std::nullopt;
            item.paths.push_back(p.get<std::string>());
        }
    }
    return item;
}

nlohmann::ordered_json encode(const ClipboardItem& item) {
    nlohmann::ordered_json j;
    j["id"] = item.id;
    j["kind"] = kindName(item.kind);
    j["text"] = item.text;
    if (item.imageFile) j["imageFile"] = *item.imageFile;
    j["date"] = referenceSeconds(item.date);
    // Only when joining at line feeds would not give the paths back.
    if (!item.paths.empty() &&
        std::any_of(item.paths.begin(), item.paths.end(),
                    [](const std::string& p) { return p.find('\n') != std::string::npos; }))
        j["paths"] = item.paths;
    return j;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\n';
        out += parts[i];
    }
    return out;
}

// The mode is set again because the folder may have existed with wider rights. `symlink_status`
// looks at the entry itself, so a link in the folder's place is passed over rather than having its
// target's rights changed.
void makePrivateFolder(const std::filesystem::path& folder) {
    rt::createDirectories(folder, 0700);
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)))
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
}

}  // namespace

ClipboardStore::ClipboardStore(rt::MainLoop& loop, platform::Pasteboard& pasteboard,
                               std::filesystem::path directory)
    : loop_(loop), pasteboard_(pasteboard), directory_(std::move(directory)) {
    changeCount_ = pasteboard_.changeCount();
    load();
}

ClipboardStore::~ClipboardStore() {
    expiry_.cancel();
}

const std::vector<std::string>& ClipboardStore::skippedTypes() {
    static const std::vector<std::string> types{
        "org.nspasteboard.ConcealedType",         "org.nspasteboard.TransientType",
        "org.nspasteboard.AutoGeneratedType",     "com.agilebits.onepassword",
        "de.petermaurer.TransientPasteboardType", "Pasteboard generator type",
    };
    return types;
}

// An unreadable entry, or entries beyond `maxItems`, do not stop the rest from loading, but the
// raw file is then kept in `damaged_` so that the next `save` can put it aside before overwriting
// it. The same holds for content that is not a JSON array. If the file itself cannot be read, the
// history stays empty.
void ClipboardStore::load() {
    auto file = rt::readRegularFile(directory_ / "history.json", kMaxHistoryBytes);
    if (!file.result) return;
    auto json = rt::parseJson(file.data);
    if (!json || !json->is_array()) {
        damaged_ = file.data;
        return;
    }
    std::vector<Item> items;
    bool skipped = false;
    for (const auto& entry : *json) {
        if (auto item = decode(entry)) {
            items.push_back(std::move(*item));
        } else {
            skipped = true;
        }
    }
    if (items.size() > maxItems) {
        items.resize(maxItems);
        skipped = true;
    }
    if (skipped) damaged_ = file.data;
    items_ = std::move(items);
}

// The name may come from the history file, so it is checked on each use: `copy` reads the path and
// `deleteImage` deletes it.
std::optional<std::filesystem::path> ClipboardStore::imagePath(const Item& item) const {
    if (!item.imageFile || !isPlainPNGName(*item.imageFile)) return std::nullopt;
    return imagesFolder() / *item.imageFile;
}

// Removes nothing itself: the timer armed here does, or `start` if the store is not running.
void ClipboardStore::setRetention(double seconds) {
    retention_ = seconds;
    scheduleExpiry();
}

// Calling it again while running does nothing. The change count is taken anew so that content
// copied while the store was stopped is not recorded.
void ClipboardStore::start() {
    if (*isRunning_) return;
    changeCount_ = pasteboard_.changeCount();
    refreshAccess();
    // `isRunning_` is still false here, so pruning arms no timer; the last line of this method
    // does.
    prune(loop_.wallNow());
    timer_ = loop_.every(pollInterval, lifetime_.guard([this] { poll(); }),
                         std::chrono::milliseconds(200));
    isRunning_ = true;
    scheduleExpiry();
}

void ClipboardStore::stop() {
    timer_.reset();
    expiry_.cancel();
    isRunning_ = false;
}

void ClipboardStore::poll() {
    const long count = pasteboard_.changeCount();
    if (count == changeCount_) return;
    // Stored before the checks below, so that a change passed over here is not looked at again on
    // the next tick.
    changeCount_ = count;
    // The store's own write in `copy` must not be recorded as a new entry.
    if (ownChangeCount_ && *ownChangeCount_ == count) return;
    refreshAccess();
    if (*access_ == Access::allowed) capture();
}

void ClipboardStore::refreshAccess() {
    // This desktop asks no permission before an application reads the clipboard.
    neverAsked_ = false;
    access_ = Access::allowed;
}

void ClipboardStore::requestAccess() {
    (void)pasteboard_.string();
    refreshAccess();
}

void ClipboardStore::openPrivacySettings(platform::Workspace& workspace) {
    workspace.openURL(pasteboardPrivacy);
}

// The text as a whole must be one http or https address with a host. Blanks around it are ignored,
// but one inside makes it plain text, so a sentence that contains an address is no link.
bool ClipboardStore::isLink(const std::string& text) {
    const std::string t = rt::trimmed(text);
    for (char32_t c : rt::utf8ToUtf32(t)) {
        if (rt::isWhitespace(c)) return false;
    }
    QUrl url(QString::fromStdString(t), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// Takes the first form that applies: files, then an image that came without text, then text. The
// types to skip are tested before any content is read, and one of them is enough to drop the whole
// copy.
void ClipboardStore::capture() {
    const auto types = pasteboard_.types();
    for (const auto& t : types) {
        if (std::find(skippedTypes().begin(), skippedTypes().end(), t) != skippedTypes().end())
            return;
    }
    auto has = [&](const char* type) {
        return std::find(types.begin(), types.end(), type) != types.end();
    };
    if (auto files = pasteboard_.fileURLs(); !files.empty()) {
        add({rt::newUUID(), Item::Kind::files, joined(files), std::nullopt, loop_.wallNow(),
             files});
        return;
    }
    if ((has(platform::kPasteboardTypePNG) || has(platform::kPasteboardTypeTIFF)) &&
        !has(platform::kPasteboardTypeString)) {
        captureImage();
        return;
    }
    if (auto text = pasteboard_.string()) {
        // Cut first, so that the blank test and the link test judge the text that will be stored.
        std::string cut = rt::graphemePrefix(*text, maxTextGraphemes);
        if (rt::trimmed(cut).empty()) return;
        const auto kind = isLink(cut) ? Item::Kind::link : Item::Kind::text;
        add({rt::newUUID(), kind, std::move(cut), std::nullopt, loop_.wallNow(), {}});
    }
}

// The file is written before the entry is added, so a failed write leaves no entry pointing at a
// missing image. Empty or oversized data is dropped without an entry.
void ClipboardStore::captureImage() {
    auto png = pasteboard_.pngData();
    if (!png || png->empty() || png->size() > maxImageBytes) return;
    const std::string name = rt::newUUID() + ".png";
    makePrivateFolder(directory_);
    makePrivateFolder(imagesFolder());
    if (!std::filesystem::is_directory(imagesFolder())) return;
    if (!rt::writeFileAtomic(imagesFolder() / name, *png, 0600)) return;
    add({rt::newUUID(), Item::Kind::image, "", name, loop_.wallNow(), {}});
}

void ClipboardStore::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    scheduleExpiry();
}

// An older entry of the same kind and text gives way to the new one, which brings its own id and
// date. Images are not compared, so copying one twice gives two entries with a file each.
void ClipboardStore::add(Item item) {
    auto items = *items_;
    if (item.kind != Item::Kind::image) {
        auto same = std::find_if(items.begin(), items.end(), [&](const Item& i) {
            return i.kind == item.kind && i.text == item.text;
        });
        if (same != items.end()) {
            deleteImage(*same);
            items.erase(same);
        }
    }
    items.insert(items.begin(), std::move(item));
    if (items.size() > maxItems) {
        for (size_t i = maxItems; i < items.size(); ++i) deleteImage(items[i]);
        items.resize(maxItems);
    }
    setItems(std::move(items));
    save();
}

void ClipboardStore::deleteImage(const Item& item) {
    if (auto path = imagePath(item)) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    }
}

// Matches by id, not by content. It does not save; `deleteItem` does so afterwards, and another
// caller must too if the removal is to last.
void ClipboardStore::remove(const Item& item, bool keepImage) {
    if (!keepImage) deleteImage(item);
    auto items = *items_;
    std::erase_if(items, [&](const Item& i) { return i.id == item.id; });
    setItems(std::move(items));
}

void ClipboardStore::deleteItem(const Item& item) {
    remove(item, false);
    save();
}

// The order protects the user's data: unreadable old contents go to their own file first, and
// history.json is replaced only if that succeeded. On failure `damaged_` stays set, so the next
// call tries again, and the list lives on in memory.
void ClipboardStore::save() {
    makePrivateFolder(directory_);
    bool ok = std::filesystem::is_directory(directory_);
    if (ok && damaged_) {
        // Entries this build could not read stay available to the user.
        ok = bool(rt::writeFileAtomic(directory_ / "history.damaged.json", *damaged_, 0600));
        if (ok) damaged_.reset();
    }
    if (ok) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& item : *items_) array.push_back(encode(item));
        // Text that is not valid UTF-8 gets replacement characters; with its default setting
        // `dump` would throw.
        ok = bool(rt::writeFileAtomic(
            directory_ / "history.json",
            array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600));
    }
    if (!ok) app::Log::write("pano: geçmiş kaydedilemedi");
}

// Puts an entry back on the clipboard and moves it to the front of the history. The result tells
// whether the write succeeded; the move happens either way, except for an image that cannot be
// read, which returns before anything changes.
bool ClipboardStore::copy(const Item& item) {
    std::optional<std::string> png;
    if (item.kind == Item::Kind::image) {
        // Read before clearing: a missing file must not cost the user the
        // clipboard's current content.
        auto path = imagePath(item);
        if (path) {
            auto file = rt::readRegularFile(*path, maxImageBytes);
            if (file.result) png = std::move(file.data);
        }
        if (!png) {
            app::Log::write("pano: görsel bulunamadı");
            return false;
        }
    }
    pasteboard_.clearContents();
    bool written = false;
    switch (item.kind) {
        case Item::Kind::text:
        case Item::Kind::link:
            written = pasteboard_.setString(item.text);
            break;
        case Item::Kind::image:
            written = pasteboard_.setPNG(*png);
            break;
        case Item::Kind::files: {
            std::vector<std::string> paths = item.paths;
            if (paths.empty()) {
                size_t from = 0;
                while (from <= item.text.size()) {
                    size_t end = item.text.find('\n', from);
                    if (end == std::string::npos) end = item.text.size();
                    if (end > from) paths.push_back(item.text.substr(from, end - from));
                    from = end + 1;
                }
            }
            written = pasteboard_.setFileURLs(paths);
            break;
        }
    }
    // Read after the write, so that both fields hold the count the write led to and `poll` sees
    // nothing new.
    ownChangeCount_ = pasteboard_.changeCount();
    changeCount_ = *ownChangeCount_;
    auto items = *items_;
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end() && it != items.begin()) {
        // The entry keeps its id and date, so copying it again does not prolong its retention.
        Item moved = *it;
        items.erase(it);
        items.insert(items.begin(), std::move(moved));
        setItems(std::move(items));
        save();
    }
    return written;
}

// Image files go first, since their names are known only from the list.
void ClipboardStore::clear() {
    for (const auto& item : *items_) deleteImage(item);
    setItems({});
    save();
}

// Expired means strictly older than the retention. With nothing expired it returns before touching
// the list, which spares a write to disk.
void ClipboardStore::prune(rt::WallTime now) {
    auto expired = [&](const Item& i) {
        return std::chrono::duration<double>(now - i.date).count() > retention_;
    };
    if (std::none_of(items_->begin(), items_->end(), expired)) return;
    auto items = *items_;
    for (const auto& i : items) {
        if (expired(i)) deleteImage(i);
    }
    std::erase_if(items, expired);
    setItems(std::move(items));
    save();
}

void ClipboardStore::scheduleExpiry() {
    expiry_.cancel();
    if (!*isRunning_ || items_->empty()) return;
    rt::WallTime oldest = items_->front().date;
    // Every date is compared because the order does not tell the age: `copy` moves an old entry to
    // the front with its old date.
    for (const auto& i : *items_) oldest = std::min(oldest, i.date);
    // Just past the instant the oldest item stops being within retention.
    const auto due = oldest +
                     std::chrono::duration_cast<rt::WallTime::duration>(
                         std::chrono::duration<double>(retention_)) +
                     std::chrono::milliseconds(1);
    // With a retention of 3,600 seconds, an entry from 10:00:00.000 is due at 11:00:00.001; a
    // millisecond earlier its age would only equal the limit and `prune` would keep it. Arming
    // again afterwards covers the case in which `prune` removes nothing and so never reaches
    // `setItems`.
    expiry_ = loop_.afterWall(due, lifetime_.guard([this] {
        prune(loop_.wallNow());
        scheduleExpiry();
    }));
}

}  // namespace tools
