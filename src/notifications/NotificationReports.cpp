/*
 * Writes plain-text reports on the structure of the notification database, with lengths and shapes
 * in place of message texts. dumpSkeleton() takes one snapshot: path, table definitions, counts
 * and the newest records of one messenger. SkeletonWatch looks for rows above the last id it saw,
 * round after round, and rewrites its file until a deadline; watchSkeleton() runs it on a loop of
 * its own and blocks until it has finished. Both describe a record through skeleton(), which
 * decodes the property list and lets walk() turn it into indented lines.
 */
#include "notifications/NotificationReports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "notifications/ReferenceDate.h"
#include "rt/Files.h"
#include "rt/LocaleFormat.h"
#include "rt/QtMainLoop.h"
#include "rt/Text.h"

namespace notifications {

namespace {

constexpr std::string_view undecodable = "<çözülemedi>";
constexpr std::string_view kLastReportRecordQuery = "SELECT max(rec_id) AS last FROM record";
constexpr std::string_view tablesQuery =
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name";
constexpr std::string_view countQuery = "SELECT count(*) AS n, max(rec_id) AS last FROM record";
// The condition on a.identifier also drops records without an app row, despite the LEFT JOIN. LIKE
// ignores the case of ASCII letters.
constexpr std::string_view messengerQuery =
    "SELECT r.rec_id, r.app_id, a.identifier, r.presented, r.delivered_date, r.data\n"
    "FROM record r LEFT JOIN app a ON a.app_id = r.app_id WHERE a.identifier LIKE '%whatsapp%' "
    "ORDER BY r.rec_id DESC LIMIT 6";
// Without a condition on the app, a record whose app row is missing is still listed, with "-" as
// its identifier.
constexpr std::string_view watchQuery =
    "SELECT r.rec_id, a.identifier, r.data FROM record r LEFT JOIN app a ON a.app_id = r.app_id\n"
    "WHERE r.rec_id > ?1 ORDER BY r.rec_id";

std::string printed(double d) {
    return rt::formatRoundTrip(d);
}

// A date in ISO 8601 (UTC, whole seconds) while a wall time can hold it; a
// date beyond that prints as its seconds since 2001.
std::string printedDate(double sinceReference) {
    const double unixSeconds = sinceReference + referenceDateUnixSeconds;
    // Checked before the conversion, because NaN, infinities and far dates have no wall time to
    // convert to.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 9.2e9)
        return printed(sinceReference);
    return rt::formatISO8601UTC(dateFromReference(sinceReference));
}

// Blobs appear by size only, but text is printed whole, so pass only columns that hold no message
// text.
std::string printed(const SqlValue& v) {
    struct Visitor {
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return printed(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::vector<uint8_t>& b) const {
            return "<veri " + std::to_string(b.size()) + " bayt>";
        }
    };
    return std::visit(Visitor{}, v);
}

std::string printedOrDash(const SqlRow& row, std::string_view column) {
    const auto* v = row.find(column);
    return v ? printed(*v) : "-";
}

// `format` must contain exactly one conversion for a double; the compiler cannot check it through
// the parameter. With "%.2f" the longest result is 309 digits, sign, point, two decimals and the
// terminator, 314 bytes, which the buffer holds.
std::string formatFixed(const char* format, double value) {
    char buf[400];  // "%.0f" of the largest double needs 309 digits
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Trailing slashes go first, because a path that ends in one has no file name and so no extension:
// "/x/photo.png/" gives "png". A name that ends in a bare dot gives an empty string.
std::string pathExtension(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto ext = std::filesystem::path(path).extension().string();
    return ext.size() > 1 ? ext.substr(1) : std::string();
}

// The attachment line: where the file lies and what it is, never its name.
std::string attachmentShape(const std::string& path) {
    const std::string place = path.find("usernoted/attachments") != std::string::npos
                                  ? "usernoted ekleri"
                                  : "başka klasör";
    const bool readable = ::access(path.c_str(), R_OK) == 0;
    // Size -1 and creation 0 remain in the line when statx fails or the file system does not
    // supply the value.
    int64_t size = -1;
    double created = 0;
    struct statx sx {};
    // Size and creation time describe a symbolic link itself, while the access() check above
    // follows it. The mask is tested field by field because not every file system records a birth
    // time.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_SIZE) size = static_cast<int64_t>(sx.stx_size);
        if (sx.stx_mask & STATX_BTIME)
            created = static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9 -
                      referenceDateUnixSeconds;
    }
    return "<yol (" + place + "), uzantı ." + pathExtension(path) +
           ", okunur: " + (readable ? "true" : "false") + ", " + std::to_string(size) +
           " bayt, oluşturma " + formatFixed("%.0f", created) + ">";
}

// Identifier shape: every number character becomes "9", every letter "a"; a
// character is judged by its first code point.
std::string shapeOf(std::string_view s, size_t limit) {
    // Example: "AB12-c9" becomes "aa99-a9". Other characters stay, so the separators of an
    // identifier remain visible. The limit counts whole characters, so the cut does not split one.
    std::string out;
    for (const auto& character : rt::graphemes(rt::graphemePrefix(s, limit))) {
        const auto points = rt::utf8ToUtf32(character);
        const char32_t first = points.empty() ? U'\0' : points.front();
        if (rt::isNumber(first)) {
            out += '9';
        } else if (rt::isLetter(first)) {
            out += 'a';
        } else {
            out += character;
        }
    }
    return out;
}

// Appends one line for a plain value; a dictionary gets an opening and a closing line around its
// entries, and each level indents by two spaces.
void walk(const platform::PlistValue& value, const std::string& key, int depth,
          std::vector<std::string>& out) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (const auto* dict = value.dictionary()) {
        out.push_back(indent + key + ": {");
        for (const auto& [k, v] : *dict) walk(v, k, depth + 1, out);
        out.push_back(indent + "}");
        return;
    }
    if (const auto* array = value.array()) {
        out.push_back(indent + key + ": [" + std::to_string(array->size()) + "]");
        // Only the first three entries are shown, while the line above gives the full count: an
        // array of 10 prints "[10]" and then #0 to #2.
        for (size_t i = 0; i < std::min<size_t>(array->size(), 3); ++i)
            walk((*array)[i], "#" + std::to_string(i), depth + 1, out);
        return;
    }
    if (const auto* s = value.string()) {
        // The key decides how much of a string is shown: identifiers by shape, attachment paths by
        // location and kind, three keys in full. Any other key falls through to the last branch,
        // which gives only the length. Add a key to the branch that prints in full only if it
        // cannot carry message text.
        const auto lower = rt::lowercased(key);
        if (lower == "thre" || lower.find("iden") != std::string::npos) {
            out.push_back(indent + key + " = <biçim " + shapeOf(*s, 48) + ">");
        } else if (lower == "pat") {
            out.push_back(indent + key + " = " + attachmentShape(*s));
        } else if (lower == "app" || lower == "cate" || lower == "uti") {
            out.push_back(indent + key + " = " + *s);
        } else {
            out.push_back(indent + key + " = <metin " + std::to_string(rt::graphemeCount(*s)) +
                          ">");
        }
        return;
    }
    if (const auto* data = value.data()) {
        out.push_back(indent + key + " = <veri " + std::to_string(data->size()) + " bayt>");
        return;
    }
    // Both stay empty for a value of none of the kinds tested below, which then prints as an empty
    // text with "()".
    std::string text, type;
    if (const auto* i = value.integer()) {
        text = std::to_string(*i), type = "Int";
    } else if (const auto* d = value.real()) {
        text = printed(*d), type = "Double";
    } else if (const auto* b = value.boolean()) {
        text = *b ? "true" : "false", type = "Bool";
    } else if (const auto* date = value.date()) {
        text = printedDate(date->sinceReference), type = "Date";
    } else if (const auto* uid = value.uid()) {
        text = std::to_string(uid->value), type = "UID";
    }
    out.push_back(indent + key + " = " + text + " (" + type + ")");
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

void writeReport(const std::string& path, const std::vector<std::string>& lines) {
    (void)rt::writeFileAtomic(path, joined(lines));  // a failed write is ignored
}

// A row without a blob adds nothing, so only its heading line appears in the report.
void appendSkeleton(const SqlRow& row, std::vector<std::string>& lines) {
    if (const auto* data = row.blob("data")) {
        auto skel = NotificationStore::skeleton(*data);
        lines.insert(lines.end(), std::make_move_iterator(skel.begin()),
                     std::make_move_iterator(skel.end()));
    }
}

}  // namespace

// Data that does not decode gives one marker line instead of an empty list, so the record still
// shows in the report. The tree starts at depth 1 to sit indented under the record's heading.
std::vector<std::string> NotificationStore::skeleton(std::span<const uint8_t> data) {
    auto root = platform::decodePropertyList(data);
    if (!root) return {std::string(undecodable)};
    std::vector<std::string> lines;
    walk(*root, "data", 1, lines);
    return lines;
}

void NotificationStore::dumpSkeleton(const std::string& path) const {
    std::vector<std::string> lines;
    const auto url = databaseURL();
    lines.push_back("yol: " + (url ? url->string() : std::string("yok")));
    auto db = open();
    // The report is written even then, so its reader finds the path that was tried and the reason
    // for the missing rest.
    if (!db) {
        lines.emplace_back("açılamadı (Tam Disk Erişimi?)");
        writeReport(path, lines);
        return;
    }
    for (const auto& row : rows(db.get(), tablesQuery)) {
        const auto* name = row.text("name");
        const auto* sql = row.text("sql");
        lines.push_back("tablo " + (name ? *name : std::string()) + ": " +
                        (sql ? *sql : std::string()));
    }
    for (const auto& row : rows(db.get(), countQuery))
        lines.push_back("kayıt sayısı: " + printedOrDash(row, "n") +
                        ", son rec_id: " + printedOrDash(row, "last"));
    for (const auto& row : rows(db.get(), messengerQuery)) {
        lines.push_back("— kayıt " + printedOrDash(row, "rec_id") +
                        " app=" + printedOrDash(row, "identifier") +
                        " presented=" + printedOrDash(row, "presented") +
                        " delivered=" + printedOrDash(row, "delivered_date"));
        appendSkeleton(row, lines);
    }
    writeReport(path, lines);
}

SkeletonWatch::SkeletonWatch(rt::MainLoop& loop, NotificationStore store, std::string path,
                             double seconds)
    : loop_(loop), store_(std::move(store)), path_(std::move(path)), seconds_(seconds) {}

// Takes the current maximum as the baseline, so only records written afterwards are reported. When
// the database cannot be opened, the watch finishes at once and writes no file.
void SkeletonWatch::start() {
    auto db = store_.open();
    if (!db) {
        finished_ = true;
        return;
    }
    const auto rows = NotificationStore::rows(db.get(), kLastReportRecordQuery);
    if (!rows.empty()) {
        if (const auto* last = rows.front().integer("last")) last_ = *last;
    }
    // Closed before the waiting begins; each round opens a connection of its own, so none is held
    // in between.
    db.reset();
    // A period that no clock can hold is as good as "for ever"; NaN and
    // negative periods end at once.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    // NaN is handled first because std::clamp would return it unchanged. A period of -5 becomes
    // -1, which puts the deadline in the past, and infinity becomes `longest`.
    const double period = std::isnan(seconds_) ? 0 : std::clamp(seconds_, -1.0, longest);
    deadline_ = loop_.now() + rt::seconds(period);
    next();
}

// Either schedules one more round or ends the watch. Each round calls this when it is done, so
// rounds do not overlap. The deadline is tested before the wait, so the last round may run up to
// one interval after it and still picks up late records.
void SkeletonWatch::next() {
    if (loop_.now() < deadline_) {
        pending_ = loop_.after(roundInterval, [this] { round(); });
        return;
    }
    lines_.emplace_back("bitti");
    write();
    // Set after the last write, so the file is already closed off with its end line when
    // finished() turns true.
    finished_ = true;
}

void SkeletonWatch::round() {
    // A failed open only skips this round: `last_` stays, and the next round asks for the same
    // rows again.
    if (auto db = store_.open()) {
        const int64_t params[] = {last_};
        const auto rows = NotificationStore::rows(db.get(), watchQuery, params);
        for (const auto& row : rows) {
            // Raised from the rows actually returned and not from a separate maximum, so a row
            // that was not returned stays above the mark.
            if (const auto* id = row.integer("rec_id")) last_ = std::max(last_, *id);
            // The time printed is when the row was read, not the record's own date.
            lines_.push_back("— kayıt " + printedOrDash(row, "rec_id") +
                             " app=" + printedOrDash(row, "identifier") + " okundu " +
                             formatFixed("%.2f", secondsSinceReference(loop_.wallNow())));
            appendSkeleton(row, lines_);
        }
        // Once per round, not per record: the rows of a round were all read
        // at once, so the file is just as complete, and a burst of records
        // does not rewrite and sync a growing file once for each of them.
        if (!rows.empty()) write();
    }
    next();
}

// Replaces the file with all lines gathered since the start, so `lines_` must not be trimmed
// between rounds.
void SkeletonWatch::write() const {
    writeReport(path_, lines_);
}

// Returns 0 whatever was found; a database that cannot be opened shows in the report, not in the
// result.
int runNotifDump(const NotificationStore& store, const std::string& outPath) {
    store.dumpSkeleton(outPath);
    return 0;
}

void NotificationStore::watchSkeleton(const std::string& path, double seconds) const {
    // The watch waits on a main loop; a report process has no application
    // object yet, so it makes a bare one for the loop's timers.
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process, so an existing one is used as it is.
    if (!QCoreApplication::instance()) {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // as long as the object does.
        static int argc = 1;
        static char name[] = "velkanotch";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Declared after `app` and before `watch`, so destruction runs from the watch over the loop to
    // the application that its timers need.
    rt::QtMainLoop loop;
    SkeletonWatch watch(loop, *this, path, seconds);
    watch.start();
    // One wait lasts at most 24 hours, so it is repeated for longer periods. A watch that finished
    // inside start() skips the wait altogether.
    while (!watch.finished())
        (void)loop.runUntil([&] { return watch.finished(); }, std::chrono::hours(24));
}

int runNotifDbWatch(const NotificationStore& store, const std::string& outPath,
                    std::optional<double> seconds) {
    // Without a given period the watch runs for 300 seconds, five minutes.
    store.watchSkeleton(outPath, seconds.value_or(300.0));
    return 0;
}

}  // namespace notifications
