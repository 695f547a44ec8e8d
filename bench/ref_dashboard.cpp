// Reference for the suite's side-by-side figures: the lean dashboard a Qt
// developer would write in an afternoon. A receiving thread hands each
// datagram to the GUI thread with a blocking queued call (the same
// synchronous, one-at-a-time hand-off as the program), three dial faces are
// drawn once into pixmaps, and a timer repaints the whole window at most 60
// times a second when something changed. The instruments stand where the
// program's do, so one frame probe setting fits both.
//
//   ref_dashboard [--port N]      listens on UDP N (4000) on all addresses
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Readings {
    int gear = 1;  // the datagram's byte: 0 R, 1 N, 2 first
    double kmh = 0, rpm = 0, turbo = 0;
    bool operator==(const Readings&) const = default;
};

float single(const std::uint8_t* p) {
    const std::uint32_t bits = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                               std::uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return std::isfinite(f) ? f : 0.0f;
}

struct Dial {
    QRect rect;
    double min, max, startDeg, sweepDeg;
    const char* caption;
};
// Where the program's dials stand, with their ranges and arcs.
const Dial Dials[3] = {{{0, 40, 177, 161}, 0, 8000, 135, 270, "RPM"},
                       {{296, 40, 185, 169}, 0, 240, 135, 270, "Km/h"},
                       {{160, 176, 153, 145}, -1, 1, 130, 165, "Bar/100"}};
const QRect GearCell(208, 80, 57, 73), RpmBar(0, 0, 481, 17), RpmDigits(24, 264, 108, 40),
    SpeedDigits(344, 264, 108, 40);

class Dashboard : public QWidget {
public:
    Dashboard() {
        setWindowTitle("ref_dashboard");
        setFixedSize(480, 320);
        setAttribute(Qt::WA_OpaquePaintEvent);
        for (int i = 0; i < 3; ++i) faces_[i] = face(Dials[i]);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Dashboard::tick);
        clock_.start();
    }

    // GUI thread, one datagram at a time.
    void take(const std::uint8_t* p, std::size_t n) {
        if (n < 24) return;
        const Readings r{p[10], single(p + 12) * 3.6, single(p + 16), single(p + 20)};
        if (r == shown_ && !dirty_) return;
        latest_ = r;
        dirty_ = true;
        if (!timer_.isActive()) arm();
    }

private:
    static constexpr std::int64_t FrameNs = 1000000000LL / 60;

    // The next slot of a 60 Hz grid after the last painted one: at most 60
    // frames a second, and at most a frame after a change.
    void arm() {
        const std::int64_t now = clock_.nsecsElapsed();
        slot_ = std::max(slot_ + 1, now / FrameNs + 1);
        timer_.start(int(std::max<std::int64_t>(0, (slot_ * FrameNs - now + 500000) / 1000000)));
    }
    void tick() {
        if (!dirty_) return;
        dirty_ = false;
        shown_ = latest_;
        repaint();
    }

    QPixmap face(const Dial& d) {
        QPixmap pm(d.rect.size() * devicePixelRatioF());
        pm.setDevicePixelRatio(devicePixelRatioF());
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = std::min(d.rect.width(), d.rect.height()) / 2.0 - 1;
        p.translate(d.rect.width() / 2.0, d.rect.height() / 2.0);
        p.setPen(QPen(QColor(0xd3, 0xd3, 0xd3), 3));
        p.setBrush(QColor(0xf0, 0xf8, 0xff));
        p.drawEllipse(QPointF(0, 0), r, r);
        QFont f("Arial Black");
        f.setPixelSize(int(r * 0.13));
        p.setFont(f);
        for (int i = 0; i <= 8; ++i) {
            const double a = qDegreesToRadians(d.startDeg + d.sweepDeg * i / 8), c = std::cos(a), s = std::sin(a);
            const double inner = i % 2 ? 0.85 : 0.8;
            p.setPen(QPen(Qt::black, i % 2 ? 1 : 2));
            p.drawLine(QPointF(c * r * 0.9, s * r * 0.9), QPointF(c * r * inner, s * r * inner));
            if (i % 2) continue;
            const QRectF box(c * r * 0.62 - 20, s * r * 0.62 - 8, 40, 16);
            p.drawText(box, Qt::AlignCenter, QString::number(d.min + (d.max - d.min) * i / 8, 'g', 4));
        }
        p.drawText(QRectF(-40, r * 0.55, 80, 20), Qt::AlignCenter, d.caption);
        return pm;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.fillRect(RpmBar, QColor(0x30, 0x30, 0x30));
        const int fill = int(RpmBar.width() * std::clamp(shown_.rpm / 8000, 0.0, 1.0));
        p.fillRect(QRect(RpmBar.topLeft(), QSize(fill, RpmBar.height())), QColor(0x30, 0xa0, 0x30));
        p.setRenderHint(QPainter::Antialiasing);
        const double values[3] = {shown_.rpm, shown_.kmh, shown_.turbo};
        for (int i = 0; i < 3; ++i) {
            const Dial& d = Dials[i];
            p.drawPixmap(d.rect.topLeft(), faces_[i]);
            const double f = std::clamp((values[i] - d.min) / (d.max - d.min), 0.0, 1.0);
            const double a = qDegreesToRadians(d.startDeg + d.sweepDeg * f);
            const double r = std::min(d.rect.width(), d.rect.height()) / 2.0 - 1;
            const QPointF c = QRectF(d.rect).center(), dir(std::cos(a), std::sin(a));
            p.setPen(QPen(QColor(0xff, 0x45, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(c - dir * r * 0.3, c + dir * r * 0.7);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(c, r * 0.12, r * 0.12);
        }
        QFont f("DejaVu Sans Mono");
        f.setBold(true);
        p.setPen(QColor(0x00, 0xff, 0x00));
        f.setPixelSize(60);
        p.setFont(f);
        const char* gears = "RN123456789";
        const QString gear =
            shown_.gear < 11 ? QString(QChar(gears[shown_.gear])) : QString::number(shown_.gear - 1);
        p.drawText(GearCell, Qt::AlignCenter, gear);
        f.setPixelSize(32);
        p.setFont(f);
        p.drawText(RpmDigits, Qt::AlignRight | Qt::AlignVCenter, QString::number(int(shown_.rpm)));
        p.drawText(SpeedDigits, Qt::AlignRight | Qt::AlignVCenter, QString::number(int(shown_.kmh)));
    }

    QPixmap faces_[3];
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t slot_ = -1;
    Readings latest_, shown_;
    bool dirty_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    int port = 4000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
    QApplication app(argc, argv);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("ref_dashboard: bind");
        return 1;
    }

    Dashboard dash;
    dash.show();

    std::atomic<bool> stop{false}, done{false};
    std::thread receiver([&] {
        std::uint8_t buf[8192];
        while (!stop.load()) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) continue;  // a shutdown wakes it with 0; stop is then set
            QMetaObject::invokeMethod(&dash, [&, n] { dash.take(buf, std::size_t(n)); },
                                      Qt::BlockingQueuedConnection);
        }
        done.store(true);
    });

    const int code = app.exec();
    // The receiving thread may be blocked in a hand-off: keep serving it until it ends.
    stop.store(true);
    shutdown(fd, SHUT_RDWR);
    QElapsedTimer waited;
    waited.start();
    while (!done.load() && waited.elapsed() < 3000) app.processEvents(QEventLoop::AllEvents, 10);
    if (!done.load()) std::_Exit(code);
    receiver.join();
    close(fd);
    return code;
}
