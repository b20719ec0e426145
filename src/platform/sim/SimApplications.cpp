#include "platform/sim/SimApplications.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStringList>

#include "platform/sim/SimWorkspace.h"

namespace platform {

namespace {

constexpr int kIconPixels = 128;

// The theme's icon for the first name it has, else a plain tile.
// Qt looks for themes only where its platform integration says; headless
// (offscreen) that is nowhere on disk, so the desktop's own icon folders are
// added, and the desktop's default theme stands in when none is chosen.
void useDesktopIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    const QString list = dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share")
                                        : QString::fromLocal8Bit(dirs);
    for (const QString& dir : list.split(':', Qt::SkipEmptyParts)) {
        const QString icons = dir + "/icons";
        if (!paths.contains(icons)) paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
        QIcon::setThemeName("Adwaita");
}

QImage iconImage(const SimApplication& app) {
    for (const std::string& name : app.iconNames) {
        const QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
        if (icon.isNull()) continue;
        // A theme may only have small sizes; the icon is kept at one size.
        const QImage image = icon.pixmap(kIconPixels, kIconPixels).toImage();
        if (!image.isNull())
            return image.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio,
                                Qt::SmoothTransformation);
    }
    QImage tile(kIconPixels, kIconPixels, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(8, 8, kIconPixels - 16, kIconPixels - 16), 26, 26);
    p.fillPath(shape, QColor(96, 104, 118));
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, kIconPixels, kIconPixels), Qt::AlignCenter,
               QString::fromStdString(app.name.substr(0, 1)));
    return tile;
}

// Qt keeps every theme icon it loaded, at its file's own size, for the life
// of the process (~4 MB for the sample applications' icons), though they
// are needed once, to write the icon files. Announcing the theme's folders
// again makes the kept icons find their files anew at their next look-up,
// which lets go of the pictures they hold; so does the pixmap cache, which
// holds them at the size drawn.
void forgetThemeIcons(const std::vector<SimApplication>& apps) {
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
    for (const SimApplication& app : apps)
        for (const std::string& name : app.iconNames)
            (void)QIcon::fromTheme(QString::fromStdString(name));
    QPixmapCache::clear();
}

}  // namespace

const std::vector<SimApplication>& sampleApplications() {
    static const std::vector<SimApplication> apps = {
        {"com.apple.finder", "Finder", {"system-file-manager", "folder"}},
        {"com.apple.MobileSMS", "Messages", {"internet-chat", "mail-message-new"}},
        {"com.apple.mail", "Mail", {"mail-client", "mail-send-receive", "emblem-mail"}},
        {"com.apple.iCal", "Calendar", {"x-office-calendar", "appointment-new"}},
        {"com.apple.Music", "Music", {"multimedia-player", "audio-x-generic"}},
        {"com.apple.Safari", "Safari", {"web-browser", "internet-web-browser"}},
        {"com.spotify.client", "Spotify", {"audio-x-generic"}},
        {"com.apple.Terminal", "Terminal", {"utilities-terminal"}},
        {"com.apple.FaceTime", "FaceTime", {"camera-web", "camera-video"}},
        {"com.apple.weather", "Weather", {"weather-clear"}},
        {"com.apple.systempreferences", "System Settings", {"preferences-system"}},
        {"com.apple.TV", "TV", {"video-display", "tv"}},
        {"com.apple.podcasts", "Podcasts", {"audio-input-microphone", "multimedia-player"}},
        {"com.apple.Notes", "Notes", {"accessories-text-editor"}},
        {"com.apple.calculator", "Calculator", {"accessories-calculator"}},
        {"com.google.Chrome", "Google Chrome", {"web-browser"}},
        {"com.microsoft.VSCode", "Visual Studio Code", {"accessories-text-editor"}},
        {"com.googlecode.iterm2", "iTerm", {"utilities-terminal"}},
    };
    return apps;
}

const SimApplication* sampleApplication(const std::string& bundleIdentifier) {
    for (const SimApplication& app : sampleApplications()) {
        if (app.bundleIdentifier == bundleIdentifier) return &app;
    }
    return nullptr;
}

void installSampleApplications(SimWorkspace& workspace, const std::filesystem::path& iconFolder) {
    std::error_code ec;
    // Drawing needs a GUI application; the report modes run without one.
    const bool hasGui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (hasGui) std::filesystem::create_directories(iconFolder, ec);
    const bool gui = hasGui && std::filesystem::is_directory(iconFolder, ec);
    if (gui) useDesktopIconTheme();
    bool drew = false;
    for (const SimApplication& app : sampleApplications()) {
        workspace.install(app.bundleIdentifier, app.location(), app.name);
        if (!gui) continue;
        const auto file = iconFolder / (app.bundleIdentifier + ".png");
        if (!std::filesystem::is_regular_file(file, ec)) {
            drew = true;
            if (!iconImage(app).save(QString::fromStdString(file.string()), "PNG")) continue;
        }
        workspace.setIcon(app.location(), file);
    }
    if (drew) forgetThemeIcons(sampleApplications());
}

std::optional<int> launchSampleApplication(SimWorkspace& workspace,
                                           const std::string& bundleIdentifier) {
    if (auto running = workspace.runningApplications(bundleIdentifier); !running.empty())
        return running.front().pid;
    const SimApplication* app = sampleApplication(bundleIdentifier);
    if (!app) return std::nullopt;
    return workspace.launch(
        {0, app->bundleIdentifier, app->name, app->location(), ActivationPolicy::regular});
}

}  // namespace platform
