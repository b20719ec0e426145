// Another application's window for the drag-and-drop tests: a plain Qt
// window at the place its arguments give that, when pressed, drags the files
// they name (as text/uri-list, the way file managers offer files) with the
// desktop's drag-and-drop. It prints "ready" once it shows and then how the
// drag ended ("copied" or "ignored"), and keeps running.
//
//   velka_drag_source X Y FILE...
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QRasterWindow>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

class DragSource : public QRasterWindow {
public:
    QList<QUrl> files;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(40, 120, 60));
    }
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !announced_) {
            announced_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(files);
        drag->setMimeData(mime);
        const Qt::DropAction result = drag->exec(Qt::CopyAction);
        std::printf("%s\n", result == Qt::CopyAction ? "copied" : "ignored");
        std::fflush(stdout);
        // The target reads the files after the drop, from this process: it
        // keeps running (as a file manager would) until the test ends it.
    }

private:
    bool announced_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velka_drag_source X Y FILE...\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    DragSource window;
    for (int i = 3; i < argc; ++i) window.files.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 200, 150);
    window.show();
    return application.exec();
}
