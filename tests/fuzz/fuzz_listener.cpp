// The listener's receive path: a real listener on a loopback port receives the
// fuzz input as datagrams and hands them to a queue served here, as the GUI
// thread would. Every datagram that fits the 8192-byte buffer must arrive
// whole, once and in order; a longer one must
// vanish without disturbing the ones after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "HandoffQueue.h"
#include "UdpListener.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Datagrams not yet read stay in the socket's receive buffer (about 208 KiB by
// default on Linux, counting each datagram's overhead); a flush before this
// much is outstanding keeps the kernel from dropping any.
constexpr std::size_t OutstandingLimit = 64 * 1024;

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "fuzz_listener: %s\n", what);
    abort();
}

struct Loopback {
    HandoffQueue queue;
    UdpListener listener{queue};
    int sender = -1;
    std::uint64_t flushes = 0;
    std::vector<Bytes> received;

    Loopback() {
        listener.setBroadcastEnabled(true);
        listener.setDatagramHandler([this](DatagramBuffer& data) {
            Bytes payload(data.size());
            if (data.read(payload.data(), payload.size()) != payload.size())
                fail("the payload is not read whole from its start");
            received.push_back(std::move(payload));
        });
        listener.start();
        if (!listener.isActive()) fail("not listening after the start");

        sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listener.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sender < 0 || connect(sender, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            fail("sender socket");
    }

    void send(const Bytes& payload) {
        if (::send(sender, payload.data(), payload.size(), 0) != ssize_t(payload.size())) fail("send");
    }

    // Sends a marker no fuzz input can be expected to hit and serves the queue
    // until it has arrived; a lost or stuck delivery ends the run.
    void flush(std::vector<Bytes>& expected) {
        std::string text = "tachyboard fuzz flush " + std::to_string(++flushes);
        Bytes marker(text.begin(), text.end());
        send(marker);
        expected.push_back(marker);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool late = false;
        queue.serveUntil(
            [&] {
                if (!received.empty() && received.back() == marker) return true;
                late = std::chrono::steady_clock::now() > deadline;
                return late;
            },
            std::chrono::milliseconds(50));
        if (late) fail("the marker datagram did not arrive within 20 s");
    }
};

Loopback* loopback = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    loopback = new Loopback; // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& l = *loopback;
    l.received.clear();
    std::vector<Bytes> expected;
    std::size_t outstanding = 0;
    for (const auto& payload : splitDatagrams(data, size, 16)) {
        std::size_t cost = payload.size() + 1024;
        if (outstanding + cost > OutstandingLimit) {
            l.flush(expected);
            outstanding = 0;
        }
        l.send(payload);
        outstanding += cost;
        if (payload.size() <= UdpListener::MaxDatagramSize) expected.push_back(payload);
    }
    l.flush(expected);
    if (l.received != expected) {
        fprintf(stderr, "fuzz_listener: sent %zu deliverable datagrams, %zu delivered\n", expected.size(),
                l.received.size());
        fail("deliveries differ from the datagrams sent");
    }
    return 0;
}
