/*
 * Runs one command of the sender and turns its outcome into an exit status. runCommandLine parses
 * the arguments, runSender picks the command and opens the sending socket, and drive, replay and
 * record each run a loop that ends when its work is done, its time is up or the context's stop
 * flag is set. The loops keep time by the steady clock, so a change of the system time does not
 * disturb them. Progress goes to the context's err, which leaves out free for a recorded capture.
 * Socket errors thrown inside a loop travel up to runSender, which prints them.
 */
#include "SenderRun.h"

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "Capture.h"
#include "DriveModel.h"
#include "UdpReceiver.h"
#include "UdpSender.h"

namespace {
using Clock = std::chrono::steady_clock;

// Sleeps until due in short slices, so a stop request is seen quickly.
// Returns false when stopped.
bool sleepUntil(Clock::time_point due, const std::atomic<bool>& stop) {
    for (;;) {
        // The flag is tested before the clock, so a stop wins even when due has already passed and
        // a loop running late would not sleep at all.
        if (stop.load()) return false;
        auto now = Clock::now();
        if (now >= due) return true;
        // Taking the smaller value keeps the last slice from overshooting: with 250 ms left the
        // sleeps are 100, 100 and 50 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
    }
}

// At most one progress line a second.
class Progress {
public:
    Progress(SenderContext& c, bool quiet) : c_(c), quiet_(quiet), next_(Clock::now() + std::chrono::seconds(1)) {}
    bool due() const { return !quiet_ && Clock::now() >= next_; }
    void show(const std::string& line) {
        // Counted from now and not from the old next_, so a loop held up for several seconds
        // prints one line afterwards, not one for each second missed.
        next_ = Clock::now() + std::chrono::seconds(1);
        shown_ = true;
        // The carriage return goes back to the start of the line, and the escape sequence clears
        // what a longer earlier text left behind the new one.
        if (c_.progressInPlace) c_.err << "\r" << line << "\x1b[K" << std::flush;
        else c_.err << "outgauge-send: " << line << std::endl;
    }
    void finish(const std::string& summary) {
        // Wipes the rewritten line, so that no part of it remains beside the summary or, when
        // quiet, on the terminal.
        if (shown_ && c_.progressInPlace) c_.err << "\r\x1b[K";
        if (!quiet_) c_.err << "outgauge-send: " << summary << std::endl;
    }

private:
    SenderContext& c_;
    bool quiet_;
    Clock::time_point next_;
    bool shown_ = false;
};

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

const char* gearName(int gear) {
    static const char* names[] = {"R", "N", "1", "2", "3", "4", "5", "6"};
    // R is gear -1 and N is gear 0, hence the shift by one. The table covers -1 to 6, and the
    // index is not checked.
    return names[gear + 1];
}

int drive(const SenderOptions& o, SenderContext& c, UdpSender& sender) {
    std::unique_ptr<std::ofstream> record;
    if (!o.record.empty()) {
        record = std::make_unique<std::ofstream>(o.record, std::ios::out | std::ios::trunc);
        if (!*record) {
            c.err << "outgauge-send: cannot write '" << o.record << "': " << std::strerror(errno) << "\n";
            return 1;
        }
        writeCaptureHeader(*record);
    }
    DriveModel car;
    Progress progress(c, o.quiet);
    const double step = 1.0 / o.rate;
    // Rounded up, so a part of an interval still gets its packet. The small subtraction absorbs
    // floating-point noise: 0.07 s at 100 a second multiplies to 7.000000000000001, which would
    // otherwise give 8 packets and not 7. Without a duration the loop runs until stopped.
    const std::uint64_t count = o.duration ? std::uint64_t(std::ceil(*o.duration * o.rate - 1e-9)) : UINT64_MAX;
    auto start = Clock::now();
    std::uint64_t skipped = 0, sent = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Whole milliseconds of the schedule, so a capture replays at the same pace.
        const std::uint64_t ms = i * 1000 / std::uint64_t(o.rate);
        auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * step));
        // A delay of up to a second is made up: the due times already passed need no sleep, so at
        // 50 a second a pause of half a second is followed by about 25 packets in a row. Beyond
        // that start moves forward, which shifts all later due times with it.
        if (Clock::now() - due > std::chrono::seconds(1)) {
            // Far behind (the machine was suspended): carry on from now instead of a burst.
            start += Clock::now() - due;
            ++skipped;
            due = Clock::now();
        }
        if (!sleepUntil(due, c.stop)) break;
        // Built before car.step, so the first packet shows the car as constructed, at time 0. The
        // packet's time is cut to 32 bits and wraps after about 49 days, while the capture gets
        // the full value.
        const auto payload = og::buildPacket(car.fields(std::uint32_t(ms)));
        sender.send(payload);
        ++sent;
        if (record) {
            writeCaptureRecord(*record, ms, payload);
            // Once a second, so a capture cut short by a kill keeps most of the drive.
            if (i % std::uint64_t(o.rate) == std::uint64_t(o.rate) - 1) record->flush();
        }
        car.step(step);
        if (progress.due()) {
            std::ostringstream line;
            line << sent << " sent, " << seconds(Clock::now() - start) << ", lap " << car.laps() + 1 << ", gear "
                 << gearName(car.gear()) << ", " << int(car.rpm()) << " rpm, " << int(car.speed() * 3.6) << " km/h";
            progress.show(line.str());
        }
    }
    if (record) {
        record->flush();
        // A stream keeps its error state once a write has failed, so this one test after the flush
        // covers the whole drive.
        if (!*record) {
            c.err << "outgauge-send: writing '" << o.record << "' failed\n";
            return 1;
        }
    }
    progress.finish(std::to_string(sent) + " datagrams sent to " + sender.destination() + " in " +
                    seconds(Clock::now() - start) + (c.stop.load() ? " (stopped)" : ""));
    return 0;
}

int replay(const SenderOptions& o, SenderContext& c, UdpSender& sender) {
    std::vector<CaptureRecord> records;
    try {
        if (o.replayFile == "-") {
            // The capture is read completely before the first datagram goes out: a malformed line
            // is reported with nothing sent, and the total is known for the progress text.
            records = readCapture(std::cin);
        } else {
            std::ifstream in(o.replayFile);
            if (!in) {
                c.err << "outgauge-send: cannot read '" << o.replayFile << "': " << std::strerror(errno) << "\n";
                return 1;
            }
            records = readCapture(in);
        }
    } catch (const CaptureError& e) {
        c.err << "outgauge-send: " << o.replayFile << ": " << e.what() << "\n";
        return 1;
    }
    Progress progress(c, o.quiet);
    const auto start = Clock::now();
    std::size_t sent = 0;
    for (const CaptureRecord& r : records) {
        // Each due time is counted from start, not from the previous datagram, so small delays do
        // not add up over a long capture.
        if (!sleepUntil(start + std::chrono::milliseconds(r.ms), c.stop)) break;
        sender.send(r.payload);
        ++sent;
        if (progress.due())
            progress.show(std::to_string(sent) + " of " + std::to_string(records.size()) + " sent, " +
                          seconds(Clock::now() - start));
    }
    progress.finish(std::to_string(sent) + " of " + std::to_string(records.size()) + " datagrams sent to " +
                    sender.destination() + " in " + seconds(Clock::now() - start) +
                    (sent < records.size() ? " (stopped)" : ""));
    return 0;
}
// Each line is written whole as its datagram arrives, so a stop or a kill
// leaves a file that replays.
int record(const SenderOptions& o, SenderContext& c) {
    UdpReceiver receiver(o.port);
    std::unique_ptr<std::ofstream> file;
    if (o.recordFile != "-") {
        file = std::make_unique<std::ofstream>(o.recordFile, std::ios::out | std::ios::trunc);
        if (!*file) {
            c.err << "outgauge-send: cannot write '" << o.recordFile << "': " << std::strerror(errno) << "\n";
            return 1;
        }
    }
    std::ostream& out = file ? *file : c.out;
    writeCaptureHeader(out);
    out << "# recorded from UDP port " << o.port << "\n" << std::flush;

    Progress progress(c, o.quiet);
    const auto start = Clock::now();
    const auto end = o.duration ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*o.duration))
                                : Clock::time_point::max();
    std::optional<Clock::time_point> first;
    std::uint64_t count = 0;
    while (!c.stop.load()) {
        const auto now = Clock::now();
        if (now >= end) break;
        // At most 100 ms, so the stop flag is looked at often, and less when the end is near.
        // Rounding up to whole milliseconds matters: a rest of 0.4 ms cut to 0 would make the loop
        // spin without waiting.
        const auto wait = std::min<Clock::duration>(end - now, std::chrono::milliseconds(100));
        const auto payload = receiver.receive(std::chrono::ceil<std::chrono::milliseconds>(wait));
        if (payload) {
            const auto arrival = Clock::now();
            // Times count from the first datagram, not from the start of listening, so a replay
            // begins at once however long the recording waited.
            if (!first) first = arrival;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - *first).count();
            writeCaptureRecord(out, std::uint64_t(ms), *payload);
            out.flush();
            ++count;
        }
        // Tested on passes without a datagram too, so a header that could not be written ends the
        // run before anything arrives.
        if (!out) {
            c.err << "outgauge-send: writing '" << o.recordFile << "' failed\n";
            return 1;
        }
        if (progress.due())
            progress.show(std::to_string(count) + " recorded from UDP port " + std::to_string(o.port) + ", " +
                          seconds(Clock::now() - start));
    }
    progress.finish(std::to_string(count) + " datagrams recorded from UDP port " + std::to_string(o.port) + " in " +
                    seconds(Clock::now() - start) + (c.stop.load() ? " (stopped)" : ""));
    return 0;
}
}  // namespace

int runSender(const SenderOptions& o, SenderContext& c) {
    if (o.command == SenderCommand::Help) {
        c.out << helpText();
        return 0;
    }
    try {
        // Handled before the UdpSender is built, since recording needs no destination and must not
        // fail on resolving a host.
        if (o.command == SenderCommand::Record) return record(o, c);
        UdpSender sender(o.host, o.port, o.broadcast);
        switch (o.command) {
            case SenderCommand::Drive: return drive(o, c, sender);
            case SenderCommand::Replay: return replay(o, c, sender);
            case SenderCommand::Once: sender.send(oncePayload(o.once)); return 0;
            case SenderCommand::Help:
            case SenderCommand::Record: break;
        }
    } catch (const SendError& e) {
        c.err << "outgauge-send: " << e.what() << "\n";
        return 1;
    } catch (const ReceiveError& e) {
        c.err << "outgauge-send: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int runCommandLine(const std::vector<std::string>& args, SenderContext& c) {
    SenderOptions options;
    try {
        // Only the parsing is inside the try: status 2 means a bad command line, while failures of
        // the run itself give 1.
        options = parseArguments(args);
    } catch (const UsageError& e) {
        c.err << "outgauge-send: " << e.what() << "\nTry 'outgauge-send --help'.\n";
        return 2;
    }
    return runSender(options, c);
}
