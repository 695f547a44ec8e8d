// Flood and soak of the running dashboard: the real window with its
// instruments, its listener and its datagram handler, offscreen, under a
// loopback flood of valid, short, empty, NaN/infinity and oversized datagrams.
//
// Passes when, after the flood:
// - every datagram the socket received was handled, in arrival order (each
//   payload of 4 bytes or more carries a sequence number in its time field,
//   which the dashboard never reads), and the kernel's drops on the socket
//   are read and reported, not hidden;
// - a last datagram sent after the flood is what the instruments show;
// - the GUI thread kept answering: its timer never waited 5 s or more, and
//   the instruments painted;
// - resident memory grew by less than 1 MiB after the warm-up (not judged
//   under AddressSanitizer, whose quarantine grows by design; its leak check
//   at exit stands in).
// Stall lengths and paint rates follow the machine's load, so they are
// printed, not judged.
//
// Usage: soak_flood [SECONDS]   (default 30; the warm-up comes on top)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OutGaugeFields.h"
#include "SoakWindow.h"
#include "UdpListener.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAsan = true;
#else
constexpr bool UnderAsan = false;
#endif
#else
constexpr bool UnderAsan = false;
#endif

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The kernel's count of datagrams dropped on the socket bound to port (the
// last column of /proc/net/udp), or -1 if the socket is not found.
long socketDrops(std::uint16_t port) {
    std::ifstream udp("/proc/net/udp");
    std::string line;
    std::getline(udp, line);
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(udp, line)) {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.size() < 5 || local.compare(local.size() - 5, 5, want) != 0) continue;
        std::string last, field;
        while (fields >> field) last = field;
        return std::stol(last);
    }
    return -1;
}

// Udp RcvbufErrors and InErrors of the whole machine, for the report.
std::pair<long, long> udpErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && std::getline(snmp, values)) {
        if (names.rfind("Udp:", 0) != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        long rcvbuf = -1, in = -1;
        while (n >> name && v >> value) {
            if (name == "RcvbufErrors") rcvbuf = std::stol(value);
            if (name == "InErrors") in = std::stol(value);
        }
        return {rcvbuf, in};
    }
    return {-1, -1};
}

// Length of the i-th datagram of the flood: a repeating mix of every kind.
std::size_t datagramLength(std::uint32_t i) {
    switch (i % 16) {
    case 0: return 12;                    // gear only
    case 1: return 0;                     // empty
    case 2: return 3;                     // too short for a sequence number
    case 8: return UdpListener::MaxDatagramSize + 1 + i % 700; // oversized: dropped by the listener
    case 9: return UdpListener::MaxDatagramSize; // the longest delivered
    case 10: return 300;                  // longer than the packet
    default: return 96;
    }
}

// The i-th datagram: its readings sweep past both ends of every instrument,
// and some carry NaNs, infinities or values that wrap.
std::vector<std::uint8_t> makeDatagram(std::uint32_t i) {
    const double t = i * 0.001;
    OutGaugeFields fields;
    fields.time = i;
    fields.gear = std::uint8_t(1 + i % 8);
    fields.speed = float(40 + 30 * std::sin(t));         // m/s
    fields.rpm = float(4500 + 4000 * std::sin(3 * t));
    fields.turbo = float(1.2 * std::sin(7 * t));
    if (i % 16 == 11) fields.rpm = 3e9f;                // wraps to negative
    og::Packet p = og::buildPacket(fields);
    // Raw bits: a float copy may quieten a signalling NaN.
    switch (i % 16) {
    case 3: og::putU32(p, og::RpmOffset, 0x7fc00000); break;   // NaN rpm
    case 4: og::putU32(p, og::SpeedOffset, 0x7f800000); break; // infinite speed
    case 5: og::putU32(p, og::TurboOffset, 0x7fc00000); break; // quiet NaN turbo
    case 6: og::putU32(p, og::TurboOffset, 0x7fa00000); break; // signalling NaN turbo
    case 7: og::putU32(p, og::TurboOffset, 0xff800000); break; // -infinity turbo
    default: break;
    }
    return og::sizedPayload(p, datagramLength(i));
}

// Sent once the flood has been handled, with a sequence number no flood
// datagram carries: its readings are what the window must end up showing.
constexpr std::uint32_t LastSequence = 0xFFFFFFFF;
std::vector<std::uint8_t> lastDatagram() {
    OutGaugeFields fields;
    fields.time = LastSequence;
    fields.gear = 4;
    fields.speed = 20.0f;
    fields.rpm = 3456.7f;
    fields.turbo = 0.5f;
    return og::datagram(fields);
}
// Gear 4 is third; 20 m/s is 71.99999... km/h.
const SoakWindow::Shown LastShown{"3", 3456, 3456, 71, 0.5, 3456, 71};

std::string describe(const SoakWindow::Shown& s) {
    char text[200];
    snprintf(text, sizeof text, "gear \"%s\", bar %d, needles %g rpm %g km/h %g turbo, digits %g rpm %g km/h",
             s.gear.c_str(), s.bar, s.rpmNeedle, s.kmhNeedle, s.turboNeedle, s.rpmDigits, s.kmhDigits);
    return text;
}

std::uint32_t sequence(const std::uint8_t* head) {
    return og::getU32(std::span<const std::uint8_t>(head, 4), og::TimeOffset);
}

// Checks each handled datagram against the flood's order as it comes, so the
// check itself keeps no growing log. A datagram the kernel dropped shows as a
// gap, counted as missing.
struct OrderCheck {
    std::uint32_t next = 0; // index of the next datagram expected
    long handled = 0, missing = 0, outOfOrder = 0;

    void handle(const std::uint8_t* data, std::size_t size) {
        ++handled;
        for (std::uint32_t skip = 0; skip < 64; ++skip) {
            std::uint32_t i = next + skip;
            std::size_t length = datagramLength(i);
            if (length > UdpListener::MaxDatagramSize) continue;
            bool same = length == size;
            if (same && size >= 4) same = sequence(data) == i;
            if (same) {
                for (std::uint32_t j = next; j < i; ++j) missing += datagramLength(j) <= UdpListener::MaxDatagramSize;
                next = i + 1;
                return;
            }
        }
        ++outOfOrder;
    }
    // Deliverable datagrams among the first `sent`.
    static long deliverable(std::uint32_t sent) {
        long n = 0;
        for (std::uint32_t i = 0; i < sent; ++i) n += datagramLength(i) <= UdpListener::MaxDatagramSize;
        return n;
    }
};

class PaintCounter : public QObject {
public:
    std::atomic<long> paints{0};
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int floodSeconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const auto warmup = 5s;

    OrderCheck order; // GUI thread only
    std::atomic<long> handledCount{0};
    bool lastHandled = false; // GUI thread only
    SoakWindow window([&](const std::uint8_t* data, std::size_t size) {
        if (size >= 4 && sequence(data) == LastSequence) {
            lastHandled = true;
            return;
        }
        order.handle(data, size);
        handledCount.store(order.handled, std::memory_order_release);
    });
    const std::uint16_t port = window.port();
    PaintCounter painter;
    window.watchPaints(&painter);

    // A GUI-thread timer: its largest gap after the warm-up says whether the
    // thread ever stopped serving its loop.
    QElapsedTimer sinceTick;
    long largestGapMs = 0;
    bool measuring = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (measuring) largestGapMs = std::max<long>(largestGapMs, sinceTick.elapsed());
        sinceTick.restart();
    });
    tick.start(10);
    sinceTick.start();

    // The sender keeps only a few datagrams waiting in the socket's buffer
    // beyond those handled, so the flood runs as fast as the dashboard takes
    // it without overrunning the kernel's buffer; drops are still read and
    // reported.
    std::atomic<bool> stopSending{false};
    std::atomic<std::uint32_t> sent{0};
    std::atomic<long> sendErrors{0};
    const auto [rcvbufBefore, inErrorsBefore] = udpErrors();
    std::thread sender([&] {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        long deliverable = 0;
        const auto end = Clock::now() + warmup + std::chrono::seconds(floodSeconds) + 60s; // hard bound
        for (std::uint32_t i = 0; !stopSending && Clock::now() < end; ++i) {
            while (deliverable - handledCount.load(std::memory_order_acquire) > 16 && !stopSending)
                std::this_thread::sleep_for(20us);
            const std::vector<std::uint8_t> p = makeDatagram(i);
            if (sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(p.size())) {
                ++sendErrors; // counted as sent: the check below then reports it missing
            }
            deliverable += p.size() <= UdpListener::MaxDatagramSize;
            sent = i + 1;
        }
        close(fd);
    });

    // Its own loop: quitting the application would close the window first.
    QEventLoop flood;
    long residentAfterWarmup = 0, residentPeak = 0, paintsAfterWarmup = 0;
    const auto warmupMs = std::chrono::duration_cast<std::chrono::milliseconds>(warmup);
    QTimer::singleShot(warmupMs, [&] {
        residentAfterWarmup = residentBytes();
        paintsAfterWarmup = painter.paints;
        measuring = true;
        sinceTick.restart();
    });
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (measuring) residentPeak = std::max(residentPeak, residentBytes());
    });
    sample.start(500);
    QTimer::singleShot(warmupMs + std::chrono::seconds(floodSeconds), [&] {
        measuring = false;
        stopSending = true;
        flood.quit();
    });
    flood.exec();
    sender.join();

    // Let the last datagrams of the flood through (bounded: a lost one is
    // counted below), then send the last datagram and wait until it is shown.
    const long deliverable = OrderCheck::deliverable(sent);
    const auto drainEnd = Clock::now() + 60s;
    while (order.handled + order.missing < deliverable && Clock::now() < drainEnd)
        app.processEvents(QEventLoop::AllEvents, 10);
    const auto lastSent = Clock::now();
    {
        const std::vector<std::uint8_t> last = lastDatagram();
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(fd, last.data(), last.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(last.size()))
            ++sendErrors;
        close(fd);
    }
    const auto answerLimit = 30s;
    while (!lastHandled && Clock::now() < lastSent + answerLimit) app.processEvents(QEventLoop::AllEvents, 10);
    const long answerMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastSent).count();
    const SoakWindow::Shown shown = window.showing();
    const long drops = socketDrops(port);
    const long residentEnd = residentBytes();
    residentPeak = std::max(residentPeak, residentEnd);
    window.close();
    const auto [rcvbufAfter, inErrorsAfter] = udpErrors();
    // Datagrams at the end of the flood that never came count as missing too.
    for (std::uint32_t i = order.next; i < sent; ++i) order.missing += datagramLength(i) <= UdpListener::MaxDatagramSize;

    bool ok = true;
    auto fail = [&](const std::string& what) {
        fprintf(stderr, "FAIL: %s\n", what.c_str());
        ok = false;
    };
    if (order.outOfOrder) fail(std::to_string(order.outOfOrder) + " datagrams handled out of order or twice");
    if (drops < 0) fail("the listener's socket was not found in /proc/net/udp");
    if (order.missing > std::max(drops, 0L))
        fail(std::to_string(order.missing) + " datagrams received by the socket were not handled");
    if (order.handled + order.missing != deliverable) fail("handled and missing datagrams do not add up");
    if (!lastHandled)
        fail("the last datagram was not handled within " + std::to_string(answerLimit.count()) + " s");
    else if (!(shown == LastShown))
        fail("the instruments show " + describe(shown) + ", not the last datagram's " + describe(LastShown));
    // A freeze, not a slow frame: far above any pause a loaded machine, under
    // AddressSanitizer too, gives a healthy program.
    const long gapLimitMs = 5000;
    if (largestGapMs >= gapLimitMs) fail("the GUI thread stopped answering for " + std::to_string(largestGapMs) + " ms");
    const long paints = painter.paints - paintsAfterWarmup;
    if (paints < 1) fail("the instruments never painted after the warm-up");
    const long growth = residentPeak - residentAfterWarmup;
    if (!UnderAsan && growth >= 1024 * 1024)
        fail("resident memory grew by " + std::to_string(growth) + " bytes after the warm-up");

    const double seconds = floodSeconds + double(warmup.count());
    printf("soak: %d s flood after %lld s warm-up, to 127.0.0.1:%u\n", floodSeconds,
           static_cast<long long>(warmup.count()), unsigned(port));
    printf("soak: sent %u datagrams (%ld fit the buffer, %ld send errors), handled %ld (%.0f/s), missing %ld\n",
           sent.load(), deliverable, sendErrors.load(), order.handled, order.handled / seconds, order.missing);
    printf("soak: kernel drops on the socket %ld; machine-wide Udp RcvbufErrors +%ld, InErrors +%ld\n", drops,
           rcvbufAfter - rcvbufBefore, inErrorsAfter - inErrorsBefore);
    printf("soak: largest GUI timer gap %ld ms (a freeze at %ld ms); %ld instrument paints after warm-up (%.0f/s)\n",
           largestGapMs, gapLimitMs, paints, paints / double(floodSeconds));
    printf("soak: the last datagram was shown %ld ms after it was sent\n", answerMs);
    printf("soak: resident %ld KiB after warm-up, peak %ld KiB, growth %ld KiB%s\n", residentAfterWarmup / 1024,
           residentPeak / 1024, growth / 1024, UnderAsan ? " (not judged under AddressSanitizer)" : "");
    printf("soak: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
