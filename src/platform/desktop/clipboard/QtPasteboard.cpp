/*
 * Reads and sets the desktop's clipboard through Qt's global clipboard object, which each call
 * asks afresh, so no content is held here. The one state kept is a counter, raised from Qt's
 * change signal. `types` builds its list from the same MIME data that `string`, `fileURLs` and
 * `pngData` read.
 */
#include "platform/desktop/clipboard/QtPasteboard.h"

#include "platform/desktop/clipboard/ClipboardOffer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QUrl>

namespace platform {

namespace {

QClipboard* clipboard() {
    return QGuiApplication::clipboard();
}

QByteArray bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

struct QtPasteboard::Counter {
    // Receiver of the signal connection: Qt drops the connection when this object is destroyed, so
    // the lambda's raw pointer to the counter is not used after it.
    QObject context;
    long count = 0;
};

QtPasteboard::QtPasteboard() : counter_(std::make_unique<Counter>()) {
    QObject::connect(clipboard(), &QClipboard::dataChanged, &counter_->context,
                     [c = counter_.get()] { ++c->count; });
}

// Defined here, where `Counter` is a complete type, as its unique_ptr needs for deletion.
QtPasteboard::~QtPasteboard() = default;

long QtPasteboard::changeCount() const {
    return counter_->count;
}

long QtPasteboard::clearContents() {
    clipboard()->clear();
    // The clear is in this number only if Qt has already emitted its change signal.
    return counter_->count;
}

bool QtPasteboard::setString(std::string_view text) {
    clipboard()->setText(QString::fromUtf8(bytes(text)));
    return true;
}

std::optional<std::string> QtPasteboard::string() const {
    const QMimeData* data = clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::vector<std::string> QtPasteboard::types() const {
    std::vector<std::string> types;
    const QMimeData* data = clipboard()->mimeData();
    if (!data) return types;
    if (data->hasText()) types.push_back(kPasteboardTypeString);
    // Goes by local paths, not by `hasUrls`: a list of web links alone is not listed as files.
    if (!fileURLs().empty()) types.push_back(kPasteboardTypeFileURL);
    if (data->hasImage() || data->hasFormat("image/png")) types.push_back(kPasteboardTypePNG);
    for (const QString& format : data->formats()) {
        types.push_back(format.toStdString());
        // The hint is listed under its own name and, in addition, as the concealed type.
        if (format == QLatin1String(ClipboardOffer::passwordManagerHint)) types.push_back(ClipboardOffer::concealedType);
    }
    return types;
}

std::vector<std::string> QtPasteboard::fileURLs() const {
    std::vector<std::string> paths;
    const QMimeData* data = clipboard()->mimeData();
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

std::optional<std::string> QtPasteboard::pngData() const {
    const QMimeData* data = clipboard()->mimeData();
    if (!data) return std::nullopt;
    if (data->hasFormat("image/png")) {
        // The bytes offered as PNG are passed on unchanged; when they come out empty, the image Qt
        // decodes is encoded as PNG instead.
        QByteArray png = data->data("image/png");
        if (!png.isEmpty()) return png.toStdString();
    }
    QImage image = clipboard()->image();
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return png.toStdString();
}

bool QtPasteboard::setFileURLs(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data->setUrls(urls);
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard()->setMimeData(data);
    return true;
}

bool QtPasteboard::setPNG(std::string_view png) {
    // Decoded before the clipboard is touched: bytes that are no PNG image return false and leave
    // its content as it was.
    QImage image = QImage::fromData(bytes(png), "PNG");
    if (image.isNull()) return false;
    auto* data = new QMimeData;
    data->setImageData(image);
    // The original bytes go along with the decoded image, so a reader that asks for PNG needs no
    // second encoding.
    data->setData("image/png", bytes(png));
    clipboard()->setMimeData(data);
    return true;
}

}  // namespace platform
