#include "platform/sim/PrimaryDisplayFollower.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace platform {

struct PrimaryDisplayFollower::Impl {
    SimScreens& screens;
    // Connections made through this object end with it.
    QObject context;
    QMetaObject::Connection geometry;

    explicit Impl(SimScreens& s) : screens(s) {}

    void follow(QScreen* screen) {
        QObject::disconnect(geometry);
        if (!screen) return;
        geometry = QObject::connect(screen, &QScreen::geometryChanged, &context,
                                    [this, screen] { apply(screen); });
        apply(screen);
    }

    void apply(QScreen* screen) {
        const QRect size = screen->geometry();
        if (size.width() <= 0 || size.height() <= 0) return;
        // The primary display is the origin of the global screen space,
        // wherever Qt places it in its virtual desktop.
        screens.setMainGeometry(
            {0, 0, static_cast<double>(size.width()), static_cast<double>(size.height())},
            screen->devicePixelRatio());
    }
};

PrimaryDisplayFollower::PrimaryDisplayFollower(SimScreens& screens)
    : impl_(std::make_unique<Impl>(screens)) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    QObject::connect(app, &QGuiApplication::primaryScreenChanged, &impl_->context,
                     [impl = impl_.get()](QScreen* screen) { impl->follow(screen); });
    impl_->follow(QGuiApplication::primaryScreen());
}

PrimaryDisplayFollower::~PrimaryDisplayFollower() = default;

}  // namespace platform
