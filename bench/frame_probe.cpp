// Black-box frame probe: watches a window's pixel updates through the X
// DAMAGE extension while it forwards a drive to the window's program, so
// both ends are stamped on one clock (CLOCK_MONOTONIC) in one process.
//
//   frame_probe (--pid PID | --window ID) [--listen PORT] [--forward PORT]
//               [--cell X,Y,W,H] [--end-after-ms MS] [--timeout-s S]
//               [--lone 1] [--scale S]
//
// It receives datagrams on 127.0.0.1:--listen (4001), stamps each one and
// sends it on at once to 127.0.0.1:--forward (4000). It prints "ready" when it
// watches the window and takes datagrams, and one JSON line when the drive
// has ended (no datagram for --end-after-ms, 1000), at --timeout-s (60) or on
// SIGTERM/SIGINT:
//   fps          frames a second while the needles move: damage bursts in the
//                time whose datagrams changed speed, rpm or turbo, from 0.5 s
//                after the first datagram to the last
//   latency_ms   per gear change (a datagram whose gear byte differs from the
//                one before): forwarding it -> the first damage on the gear
//                cell (--cell, window coordinates) whose pixels plainly
//                differ from the cell's before the change; with p50/p90/max. A failed
//                grab of the cell never counts as shown (failed_grabs); without
//                a picture from before, the first damage counts (unchecked).
// With --lone 1 the drive is lone datagrams, each after the window has been
// idle a while, and the line also holds "lone": per datagram, the time from
// forwarding it to the first damage on each instrument's rectangle (the
// dashboards' shared layout, times --scale, which defaults to the window's
// height over 320), -1 for none before the next datagram, and how long
// before it the window had last been damaged (idle_ms).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_stats.h"
#include "xfind.h"

namespace {

// A repaint reaches the X server as a few image uploads sent back to back
// (one per rectangle of the repainted region), whose damage arrives within
// tens of microseconds; frames are at least 10 ms apart even at 100 a second.
// A gap of 2 ms therefore splits frames and never merges two.
constexpr std::int64_t BurstGapNs = 2000000;
constexpr std::int64_t EdgeNs = 500000000;           // start of the drive left out of the frame count
constexpr std::int64_t ChangeGiveUpNs = 500000000;   // a gear change not shown by then counts as unseen

volatile std::sig_atomic_t stopRequested = 0;
extern "C" void onSignal(int) { stopRequested = 1; }
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // a failed grab returns no image

// A new glyph, not rendering noise: the same gear drawn again (from a cache
// or straight) may differ by a few levels here and there, while a changed
// glyph turns at least one whole segment, hundreds of pixels, on or off.
bool differs(const std::vector<char>& a, const std::vector<char>& b) {
    if (a.size() != b.size()) return true;
    std::size_t strong = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 64) ++strong;
    return strong >= 30;
}

// Where both dashboards put their instruments, in window coordinates at
// scale factor 1. The turbo dial's corner overlaps the rpm dial's: a damage
// there counts for both.
struct Instrument {
    const char* name;
    XRectangle rect;
};
constexpr Instrument Instruments[] = {
    {"gear", {208, 80, 57, 73}},        {"rpm_needle", {0, 40, 177, 161}},   {"speed_needle", {296, 40, 185, 169}},
    {"turbo_needle", {160, 176, 153, 145}}, {"rpm_digits", {24, 264, 108, 40}}, {"speed_digits", {344, 264, 108, 40}},
    {"rpm_bar", {0, 0, 481, 17}},
};
constexpr std::size_t InstrumentCount = sizeof Instruments / sizeof Instruments[0];

bool overlaps(const XRectangle& a, const XRectangle& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct LoneRound {
    std::int64_t t = 0;
    std::int64_t idleNs = -1;  // since the damage before it; -1 if the window had none yet
    std::int64_t first[InstrumentCount];
};

struct Datagram {
    std::int64_t t;
    bool moves;  // speed, rpm or turbo differ from the datagram before
};

struct GearChange {
    std::int64_t t = 0;
    std::int64_t firstDamage = -1, shown = -1;
    std::vector<char> before;  // the cell's pixels just before the change; empty if the grab failed
};

class Probe {
public:
    Probe(Display* d, Window w, XRectangle cell) : d_(d), w_(w), cell_(cell) {}

    void watchInstruments(double scale) {
        lone_ = true;
        for (std::size_t i = 0; i < InstrumentCount; ++i) {
            const XRectangle& r = Instruments[i].rect;
            rects_[i] = XRectangle{short(r.x * scale), short(r.y * scale), (unsigned short)(r.width * scale + 0.5),
                                   (unsigned short)(r.height * scale + 0.5)};
        }
    }

    std::vector<char> grabCell() {
        std::vector<char> out;
        if (XImage* img = XGetImage(d_, w_, cell_.x, cell_.y, cell_.width, cell_.height, AllPlanes, ZPixmap)) {
            out.assign(img->data, img->data + std::size_t(img->bytes_per_line) * img->height);
            XDestroyImage(img);
        }
        return out;
    }

    // Stamps every queued X event; call whenever the connection may hold some.
    void drainX(int damageEvent) {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            const std::int64_t t = bench::nowNs();
            if (e.type != damageEvent) continue;
            damage_.push_back(t);
            const XRectangle& a = reinterpret_cast<XDamageNotifyEvent*>(&e)->area;
            if (overlaps(a, cell_)) onCellDamage(t);
            if (lone_ && !loneRounds_.empty())
                for (std::size_t i = 0; i < InstrumentCount; ++i)
                    if (loneRounds_.back().first[i] < 0 && overlaps(a, rects_[i])) loneRounds_.back().first[i] = t;
        }
    }

    // One datagram from the drive: stamped, forwarded at once.
    void forward(int out, const std::uint8_t* p, std::size_t n, int damageEvent) {
        const bool hasGear = n > 10, hasNeedles = n >= 24;
        const bool gearChanged = hasGear && haveLast_ && p[10] != lastGear_;
        if (gearChanged) {
            resolvePending();
            GearChange c;
            c.before = grabCell();
            // Every damage the server made before the change is stamped before it.
            XSync(d_, False);
            drainX(damageEvent);
            changes_.push_back(std::move(c));
        }
        if (lone_) {
            // Damage already made counts for the datagram before.
            XSync(d_, False);
            drainX(damageEvent);
        }
        send(out, p, n, 0);
        const std::int64_t t = bench::nowNs();
        if (lone_) {
            LoneRound r;
            r.t = t;
            r.idleNs = damage_.empty() ? -1 : t - damage_.back();
            std::fill(std::begin(r.first), std::end(r.first), -1);
            loneRounds_.push_back(r);
        }
        if (gearChanged) {
            changes_.back().t = t;
            pending_ = true;
        }
        const bool moves = hasNeedles && (!haveLast_ || std::memcmp(p + 12, lastNeedles_, 12) != 0);
        datagrams_.push_back({t, moves});
        if (hasGear) lastGear_ = p[10];
        if (hasNeedles) std::memcpy(lastNeedles_, p + 12, 12);
        haveLast_ = true;
    }

    void resolvePending() { pending_ = false; }
    void giveUpLateChange(std::int64_t now) {
        if (pending_ && now - changes_.back().t > ChangeGiveUpNs) pending_ = false;
    }
    bool started() const { return !datagrams_.empty(); }
    std::int64_t lastDatagram() const { return datagrams_.back().t; }

    void printJson(std::FILE* f) const {
        // Frames: bursts of damage.
        std::vector<std::int64_t> frames;
        for (std::size_t i = 0; i < damage_.size(); ++i)
            if (i == 0 || damage_[i] - damage_[i - 1] > BurstGapNs) frames.push_back(damage_[i]);
        // Frames a second while the needles move.
        double movingNs = 0;
        long counted = 0;
        std::int64_t from = 0, to = 0;
        if (datagrams_.size() > 1) {
            from = datagrams_.front().t + EdgeNs;
            to = datagrams_.back().t;
            for (std::size_t i = 0; i + 1 < datagrams_.size(); ++i) {
                if (!datagrams_[i].moves) continue;
                const std::int64_t a = std::max(from, datagrams_[i].t), b = std::min(to, datagrams_[i + 1].t);
                if (b > a) movingNs += double(b - a);
            }
            for (std::int64_t t : frames) {
                if (t < from || t >= to) continue;
                // The frame belongs to the datagrams just before it.
                auto it = std::upper_bound(datagrams_.begin(), datagrams_.end(), t,
                                           [](std::int64_t v, const Datagram& g) { return v < g.t; });
                const std::size_t j = std::size_t(it - datagrams_.begin()) - 1;
                if (datagrams_[j].moves || (j > 0 && datagrams_[j - 1].moves)) ++counted;
            }
        }
        std::vector<double> latency, firstDamage;
        long unseen = 0;
        for (const GearChange& c : changes_) {
            if (c.shown >= 0) latency.push_back((c.shown - c.t) / 1e6);
            else ++unseen;
            if (c.firstDamage >= 0) firstDamage.push_back((c.firstDamage - c.t) / 1e6);
        }
        auto list = [](const std::vector<double>& v) {
            std::string s = "[";
            char buf[32];
            for (std::size_t i = 0; i < v.size(); ++i) {
                std::snprintf(buf, sizeof buf, "%s%.3f", i ? ", " : "", v[i]);
                s += buf;
            }
            return s + "]";
        };
        const double p50 = rank(latency, 0.5), p90 = rank(latency, 0.9);
        const double mx = latency.empty() ? -1 : *std::max_element(latency.begin(), latency.end());
        std::fprintf(f,
                     "{\"window\": %lu, \"datagrams\": %zu, \"damage_events\": %zu, \"frames_total\": %zu, "
                     "\"span_s\": %.3f, \"moving_s\": %.3f, \"frames\": %ld, \"fps\": %.2f, "
                     "\"gear_changes\": %zu, \"unseen\": %ld, \"latency_ms\": %s, \"first_damage_ms\": %s, "
                     "\"p50_ms\": %.3f, \"p90_ms\": %.3f, \"max_ms\": %.3f, \"failed_grabs\": %ld, "
                     "\"unchecked\": %ld",
                     w_, datagrams_.size(), damage_.size(), frames.size(), (to - from) / 1e9, movingNs / 1e9,
                     counted, movingNs > 0 ? counted / (movingNs / 1e9) : 0.0, changes_.size(), unseen,
                     list(latency).c_str(), list(firstDamage).c_str(), p50, p90, mx, failedGrabs_, unchecked_);
        if (lone_) printLone(f);
        std::fputs("}\n", f);
        std::fflush(f);
    }

private:
    void printLone(std::FILE* f) const {
        std::fprintf(f, ", \"lone\": {\"instruments\": [");
        for (std::size_t i = 0; i < InstrumentCount; ++i)
            std::fprintf(f, "%s\"%s\"", i ? ", " : "", Instruments[i].name);
        std::fprintf(f, "], \"rects\": [");
        for (std::size_t i = 0; i < InstrumentCount; ++i)
            std::fprintf(f, "%s[%d, %d, %d, %d]", i ? ", " : "", rects_[i].x, rects_[i].y, rects_[i].width,
                         rects_[i].height);
        std::fprintf(f, "], \"rounds\": [");
        for (std::size_t k = 0; k < loneRounds_.size(); ++k) {
            const LoneRound& r = loneRounds_[k];
            std::fprintf(f, "%s{\"idle_ms\": %.3f, \"first_damage_ms\": [", k ? ", " : "",
                         r.idleNs < 0 ? -1.0 : r.idleNs / 1e6);
            for (std::size_t i = 0; i < InstrumentCount; ++i)
                std::fprintf(f, "%s%.3f", i ? ", " : "", r.first[i] < 0 ? -1.0 : (r.first[i] - r.t) / 1e6);
            std::fprintf(f, "]}");
        }
        std::fprintf(f, "]}");
    }

    // Nearest rank; -1 for no samples.
    static double rank(std::vector<double> v, double p) {
        if (v.empty()) return -1;
        std::sort(v.begin(), v.end());
        std::size_t i = std::size_t(p * v.size() + 0.999999);
        return v[std::min(v.size() - 1, i ? i - 1 : 0)];
    }

    void onCellDamage(std::int64_t t) {
        if (!pending_) return;
        GearChange& c = changes_.back();
        if (c.firstDamage < 0) c.firstDamage = t;
        // A whole-window repaint that was under way when the datagram went out
        // damages the cell with the old gear; only changed pixels show the new one.
        if (!c.before.empty()) {
            const std::vector<char> now = grabCell();
            if (now.empty()) ++failedGrabs_;
            if (now.empty() || !differs(now, c.before)) return;
        } else {
            ++unchecked_;  // no picture of the cell before: the first damage counts
        }
        c.shown = t;
        pending_ = false;
    }

    Display* d_;
    Window w_;
    XRectangle cell_;
    std::vector<std::int64_t> damage_;
    std::vector<Datagram> datagrams_;
    std::vector<GearChange> changes_;
    long failedGrabs_ = 0, unchecked_ = 0;
    bool pending_ = false, haveLast_ = false, lone_ = false;
    XRectangle rects_[InstrumentCount] = {};
    std::vector<LoneRound> loneRounds_;
    std::uint8_t lastGear_ = 0, lastNeedles_[12] = {};
};

int udpSocket(int bindPort, int connectPort) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bindPort >= 0) {
        a.sin_port = htons(std::uint16_t(bindPort));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    } else {
        a.sin_port = htons(std::uint16_t(connectPort));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    long pid = -1;
    Window window = 0;
    int listenPort = 4001, forwardPort = 4000;
    XRectangle cell{208, 80, 57, 73};  // the gear cell of both dashboards
    std::int64_t endAfterNs = 1000000000LL, timeoutNs = 60000000000LL;
    bool lone = false;
    double scale = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--pid") pid = std::atol(v);
        else if (k == "--window") window = std::strtoul(v, nullptr, 0);
        else if (k == "--listen") listenPort = std::atoi(v);
        else if (k == "--forward") forwardPort = std::atoi(v);
        else if (k == "--end-after-ms") endAfterNs = std::atoll(v) * 1000000LL;
        else if (k == "--timeout-s") timeoutNs = std::atoll(v) * 1000000000LL;
        else if (k == "--lone") lone = std::atoi(v) != 0;
        else if (k == "--scale") scale = std::atof(v);
        else if (k == "--cell") {
            int x, y, w, h;
            if (std::sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h) != 4) return 2;
            cell = XRectangle{short(x), short(y), (unsigned short)w, (unsigned short)h};
        } else {
            std::fprintf(stderr, "frame_probe: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "frame_probe: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    int damageEvent, damageError, major, minor;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError) || !XDamageQueryVersion(d, &major, &minor)) {
        std::fprintf(stderr, "frame_probe: no DAMAGE extension\n");
        return 1;
    }
    const std::int64_t start = bench::nowNs();
    if (!window && pid > 0) {
        const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        while (!window && bench::nowNs() - start < 15000000000LL) {
            window = bench::findWindowOf(d, DefaultRootWindow(d), pidAtom, pid);
            if (!window) usleep(5000);
        }
    }
    if (!window) {
        std::fprintf(stderr, "frame_probe: no window (give --pid or --window)\n");
        return 1;
    }
    // Every damaged rectangle as it happens: no accumulation to acknowledge.
    XDamageCreate(d, window, XDamageReportRawRectangles);
    XSync(d, False);
    const int in = udpSocket(listenPort, -1), out = udpSocket(-1, forwardPort);
    if (in < 0 || out < 0) {
        std::perror("frame_probe: socket");
        return 1;
    }
    Probe probe(d, window, cell);
    if (lone) {
        if (scale <= 0) {
            XWindowAttributes wa{};
            scale = XGetWindowAttributes(d, window, &wa) && wa.height > 0 ? wa.height / 320.0 : 1.0;
        }
        probe.watchInstruments(scale);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {in, POLLIN, 0}};
    std::uint8_t buf[8192];
    while (!stopRequested) {
        probe.drainX(damageEvent + XDamageNotify);
        const std::int64_t now = bench::nowNs();
        if (now - start > timeoutNs) break;
        if (probe.started() && now - probe.lastDatagram() > endAfterNs) break;
        probe.giveUpLateChange(now);
        if (poll(fds, 2, 50) < 0) continue;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t n = recv(in, buf, sizeof buf, 0);
                if (n < 0) break;
                probe.forward(out, buf, std::size_t(n), damageEvent + XDamageNotify);
            }
        }
    }
    probe.drainX(damageEvent + XDamageNotify);
    probe.printJson(stdout);
    XCloseDisplay(d);
    return 0;
}
