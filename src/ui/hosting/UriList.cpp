/*
 * Cuts the list at line feeds and keeps, in list order, the lines that QUrl takes as valid local
 * file URLs.
 */
#include "ui/hosting/UriList.h"

#include <QByteArray>
#include <QUrl>

namespace ui {

std::vector<std::string> localFileUrls(std::string_view uriList) {
    std::vector<std::string> files;
    size_t start = 0;
    while (start < uriList.size()) {
        size_t end = uriList.find('\n', start);
        if (end == std::string_view::npos) end = uriList.size();
        // Trimming also takes off the carriage return that a CRLF list leaves at the end of the
        // line.
        const QByteArray line =
            QByteArray(uriList.data() + start, qsizetype(end - start)).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isValid() && url.isLocalFile())
            files.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }
    return files;
}

}  // namespace ui
