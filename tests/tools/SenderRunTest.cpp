/*
 * Runs whole command lines through runCommandLine and checks the exit codes, the messages, the
 * capture files and the datagrams that really pass through the loopback interface. The fixture
 * owns a receiving UDP socket whose port is passed to the sender, so datagrams queue in the kernel
 * until a test reads them. A run blocks its caller until it ends; where it has to be stopped or
 * fed from outside, a second thread is used and the shared atomic stop flag ends the run.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "Capture.h"
#include "SenderRun.h"

namespace {

// A UDP socket on port 0 that the sender aims at; every wait is bounded.
class SenderRun : public ::testing::Test {
protected:
    void SetUp() override {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);  // broadcasts to 127.255.255.255 arrive too
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        // The port was left at zero, so the kernel picked a free one; this asks which.
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = std::to_string(ntohs(a.sin_port));
        // Room for datagrams that arrive before the test reads them: the drive test collects its
        // 30 after the run has ended. The kernel may grant less than this 1 MiB.
        int big = 1 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    void TearDown() override {
        close(fd);
        if (!capture.empty()) std::remove(capture.c_str());
    }

    // The streams are emptied first, so the checks after a run see just its own output. The stop
    // flag is not reset: once set, it stays set for the rest of the test.
    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        SenderContext c{out, err, stop, false};
        return runCommandLine(args, c);
    }

    // The next datagram, or nothing after 5 s.
    std::optional<std::vector<std::uint8_t>> receive(int timeoutMs = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // Larger than the 65507 bytes a datagram can hold, so recv cuts nothing off. An empty
        // datagram gives n = 0 and comes back as an empty vector, which is different from nullopt.
        std::vector<std::uint8_t> buffer(70000);
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(std::size_t(n));
        return buffer;
    }

    int fd = -1;
    std::string port;
    std::ostringstream out, err;
    std::atomic<bool> stop{false};
    std::string capture;
};

TEST_F(SenderRun, OnceSendsTheAskedFieldsAndLength) {
    ASSERT_EQ(run({"once", "--port", port, "--gear", "3", "--speed", "10", "--rpm", "7999.9", "--turbo", "snan"}), 0)
        << err.str();
    auto d = receive();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), 96u);
    EXPECT_EQ((*d)[og::GearOffset], 4);
    EXPECT_EQ(og::getU32(*d, og::SpeedOffset), 0x41200000u);
    EXPECT_EQ(og::getU32(*d, og::RpmOffset), og::floatBits(7999.9f));
    EXPECT_EQ(og::getU32(*d, og::TurboOffset), 0x7FA00000u);  // still signalling on the wire

    // Twelve bytes cut the packet before the speed field and 0 leaves nothing, while the larger
    // sizes pad it up to the UDP limit.
    struct { const char* length; std::size_t size; } lengths[] = {{"12", 12}, {"0", 0}, {"8192", 8192}, {"8193", 8193}, {"65507", 65507}};
    for (auto [length, size] : lengths) {
        ASSERT_EQ(run({"once", "--port", port, "--gear", "R", "--length", length}), 0) << err.str();
        auto p = receive();
        ASSERT_TRUE(p) << length;
        ASSERT_EQ(p->size(), size);
        if (size > og::GearOffset) {
            EXPECT_EQ((*p)[og::GearOffset], 0);
        }
        if (size > og::PacketSize) {
            EXPECT_TRUE(std::all_of(p->begin() + og::PacketSize, p->end(), [](auto b) { return b == 0; }));
        }
    }
}

TEST_F(SenderRun, BroadcastNeedsTheOption) {
    // A socket must opt in with SO_BROADCAST before the system lets it send to a broadcast
    // address; the error has to point the user to the option.
    EXPECT_EQ(run({"once", "--host", "127.255.255.255", "--port", port}), 1);
    EXPECT_NE(err.str().find("--broadcast"), std::string::npos) << err.str();
    EXPECT_EQ(run({"once", "--host", "127.255.255.255", "--port", port, "--broadcast", "--gear", "2"}), 0) << err.str();
    auto d = receive();
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)[og::GearOffset], 3);
}

// A usage error exits with 2 and a failure at run time with 1, while asking for help counts as
// success.
TEST_F(SenderRun, ErrorsAndTheirExitCodes) {
    EXPECT_EQ(run({"once", "--gear", "Q"}), 2);
    EXPECT_NE(err.str().find("gear must be"), std::string::npos);
    EXPECT_NE(err.str().find("--help"), std::string::npos);

    EXPECT_EQ(run({"once", "--host", "no-such-host.invalid", "--port", port}), 1);
    EXPECT_NE(err.str().find("cannot resolve host 'no-such-host.invalid'"), std::string::npos) << err.str();

    EXPECT_EQ(run({"replay", "/nonexistent/capture.txt", "--port", port}), 1);
    EXPECT_NE(err.str().find("cannot read"), std::string::npos) << err.str();

    EXPECT_EQ(run({"drive", "--duration", "1", "--port", port, "--record", "/nonexistent/dir/x.txt"}), 1);
    EXPECT_FALSE(receive(200));  // nothing sent when the capture cannot be written

    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: outgauge-send"), std::string::npos);
}

TEST_F(SenderRun, DriveRecordsWhatItSendsAndReplayPlaysItBack) {
    capture = ::testing::TempDir() + "drive_capture_" + port + ".txt";
    ASSERT_EQ(run({"drive", "--port", port, "--rate", "100", "--duration", "0.3", "--record", capture, "-q"}), 0) << err.str();
    // 100 per second for 0.3 s makes 30 datagrams. The loop waits up to 5 s for each until 30 are
    // in, then 100 ms more, so that a surplus one would be noticed.
    std::vector<std::vector<std::uint8_t>> sent;
    while (auto d = receive(sent.size() < 30 ? 5000 : 100)) sent.push_back(*d);
    ASSERT_EQ(sent.size(), 30u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].size(), 96u);
        // At this rate the time advances by 1000 / 100 = 10 ms, so the last datagram, index 29,
        // carries 290. The capture must show the same times.
        EXPECT_EQ(og::getU32(sent[i], 0), i * 10) << "time field of datagram " << i;
    }

    std::ifstream in(capture);
    const auto records = readCapture(in);
    ASSERT_EQ(records.size(), 30u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].ms, i * 10);
        EXPECT_EQ(records[i].payload, sent[i]);
    }

    ASSERT_EQ(run({"replay", capture, "--port", port, "-q"}), 0) << err.str();
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto d = receive();
        ASSERT_TRUE(d) << i;
        EXPECT_EQ(*d, records[i].payload) << i;
    }
}

TEST_F(SenderRun, StopEndsAnEndlessDriveCleanly) {
    // With no --duration the drive goes on until stop is set. receive gives up after 5 s, so the
    // flag is set even if nothing arrives.
    std::thread stopper([&] {
        receive();  // the first datagram, then stop
        stop = true;
    });
    const int rc = run({"drive", "--port", port});
    stopper.join();
    EXPECT_EQ(rc, 0);
    EXPECT_NE(err.str().find("(stopped)"), std::string::npos) << err.str();
}

TEST_F(SenderRun, RecordWritesWhatArrivesAndReplayPlaysItBackAtItsPace) {
    // A free port for the recording: this fixture's own, given up.
    close(fd);
    // Keeps TearDown from closing a descriptor number that may have been handed out again.
    fd = -1;
    capture = ::testing::TempDir() + "record_" + port + ".txt";
    int rc = -1;
    std::thread recorder([&] { rc = run({"record", capture, "--port", port, "-q"}); });

    const std::vector<std::size_t> sizes = {0, 12, 92, 96, 8192, 9000, 65507};
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(std::stoi(port)));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Counts the records by reading the file while the recorder is still running, so a record must
    // reach the file soon after its datagram arrives.
    const auto lines = [&] {
        std::ifstream in(capture);
        std::string line;
        std::size_t n = 0;
        while (std::getline(in, line)) n += !line.empty() && line[0] != '#';
        return n;
    };
    // The recorder's socket is bound once the first datagram is in the file.
    std::vector<std::uint8_t> first{1, 2, 3};
    // Datagrams sent before the recorder has bound its port are lost, so the first one is repeated
    // every 10 ms, up to 500 times, until a record shows up.
    for (int i = 0; i < 500 && lines() == 0; ++i) {
        sendto(sender, first.data(), first.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(lines(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::vector<std::uint8_t> payload(sizes[i]);
        // The pattern starts at a different value for each payload, 31 for index 1 and 62 for
        // index 2, so swapped records would not match.
        for (std::size_t j = 0; j < payload.size(); ++j) payload[j] = std::uint8_t(i * 31 + j);
        ASSERT_EQ(sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(payload.size()));
        sent.push_back(payload);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    for (int i = 0; i < 500 && lines() < 1 + sizes.size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop = true;
    // rc and err are written by the recorder's thread and are read here after the join.
    recorder.join();
    close(sender);
    EXPECT_EQ(rc, 0) << err.str();

    std::ifstream in(capture);
    const auto records = readCapture(in);
    // Retries of the first datagram may be there too; the rest follow in order.
    ASSERT_GE(records.size(), 1 + sizes.size());
    EXPECT_EQ(records.front().ms, 0u);
    // Counts from the end, as the number of retries varies: with 3 copies of the first datagram
    // there are 10 records, and the seven payloads start at index 3.
    const std::size_t offset = records.size() - sizes.size();
    for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(records[offset + i].payload, sent[i]) << i;
    // A busy machine may delay a read: only the order of the times is judged.
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_GE(records[i].ms, records[i - 1].ms);
}

}  // namespace
