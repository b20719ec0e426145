// What a window costs that does nothing but follow music: a black pill at the
// top of the screen with a small turning disc and four level bars, redrawn 30
// times a second as two small damaged patches through Qt's own backing store.
// scripts/cpu runs it in place of the application (VELKA_CPU_BARE=1), on the
// same desktop, beside the same player: the least any Qt window showing the
// music at that rate costs there. It writes how many times it has painted to
// the file BARE_WINDOW_PAINTS names, about once a second.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 240, kHeight = 38;
const QRect kDisc(8, 5, 28, 28), kBars(196, 6, 36, 26);

class Pill : public QWidget {
public:
    Pill() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
        setAttribute(Qt::WA_TranslucentBackground);
        resize(kWidth, kHeight);
        clock_.start();
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        const char* file = std::getenv("BARE_WINDOW_PAINTS");
        connect(timer, &QTimer::timeout, this, [this, path = std::string(file ? file : "")] {
            update(kDisc);
            update(kBars);
            // On a wake it has anyway, not one of its own.
            if (!path.empty() && ++ticks_ % 30 == 0) {
                if (FILE* f = std::fopen(path.c_str(), "w")) {
                    std::fprintf(f, "%llu\n", paints_);
                    std::fclose(f);
                }
            }
        });
        timer->start(33);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints_;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
        p.fillPath(pill, Qt::black);
        const double s = double(clock_.elapsed()) / 1000;
        p.setPen(Qt::NoPen);
        p.save();
        p.translate(22, 19);
        p.rotate(std::fmod(s * 120, 360));
        p.setBrush(QColor(200, 80, 60));
        p.drawEllipse(QPointF(0, 0), 13, 13);
        p.setBrush(Qt::black);
        p.drawRect(QRectF(-2, -13, 4, 8));
        p.restore();
        p.setBrush(QColor(230, 230, 230));
        for (int i = 0; i < 4; ++i) {
            const double h = 4 + 18 * (0.5 + 0.5 * std::sin(s * (5 + i) + i));
            p.drawRoundedRect(QRectF(200 + i * 8, 19 - h / 2, 4, h), 2, 2);
        }
    }

private:
    QElapsedTimer clock_;
    unsigned long long paints_ = 0, ticks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Pill pill;
    const QRect screen = QApplication::primaryScreen()->geometry();
    pill.move(screen.x() + (screen.width() - kWidth) / 2, screen.y());
    pill.show();
    return QApplication::exec();
}
