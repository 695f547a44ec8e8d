// Reference for start-up, memory and idle: the least a Qt 6 Widgets program
// with one 480x320 window does. It prints the monotonic time of its first
// painted frame and quits, or with --stay keeps running.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "bench_stats.h"

namespace {
// Stamps the first paint of the watched window once the event loop is back,
// that is after the frame has been painted and flushed.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(bool quit) : quit_(quit) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [this] {
                std::printf("first_paint_ns %lld\n", static_cast<long long>(bench::nowNs()));
                std::fflush(stdout);
                if (quit_) QCoreApplication::quit();
            });
        }
        return false;
    }
private:
    bool quit_;
    bool seen_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("minimal");
    w.resize(480, 320);
    FirstPaint probe(!stay);
    w.installEventFilter(&probe);
    w.show();
    return app.exec();
}
