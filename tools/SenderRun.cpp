#include "SenderRun.h"

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "Capture.h"
#include "DriveModel.h"
#include "UdpSender.h"

namespace {
using Clock = std::chrono::steady_clock;

// Sleeps until due in short slices, so a stop request is seen quickly.
// Returns false when stopped.
bool SleepUntil(Clock::time_point due, const std::atomic<bool>& stop) {
    for (;;) {
        if (stop.load()) return false;
        auto now = Clock::now();
        if (now >= due) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
    }
}

// At most one progress line a second.
class Progress {
public:
    Progress(SenderContext& c, bool quiet) : c_(c), quiet_(quiet), next_(Clock::now() + std::chrono::seconds(1)) {}
    bool Due() const { return !quiet_ && Clock::now() >= next_; }
    void Show(const std::string& line) {
        next_ = Clock::now() + std::chrono::seconds(1);
        shown_ = true;
        if (c_.ProgressInPlace) c_.Err << "\r" << line << "\x1b[K" << std::flush;
        else c_.Err << "outgauge-send: " << line << std::endl;
    }
    void Finish(const std::string& summary) {
        if (shown_ && c_.ProgressInPlace) c_.Err << "\r\x1b[K";
        if (!quiet_) c_.Err << "outgauge-send: " << summary << std::endl;
    }

private:
    SenderContext& c_;
    bool quiet_;
    Clock::time_point next_;
    bool shown_ = false;
};

std::string Seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

const char* GearName(int gear) {
    static const char* names[] = {"R", "N", "1", "2", "3", "4", "5", "6"};
    return names[gear + 1];
}

int Drive(const SenderOptions& o, SenderContext& c, UdpSender& sender) {
    std::unique_ptr<std::ofstream> record;
    if (!o.Record.empty()) {
        record = std::make_unique<std::ofstream>(o.Record, std::ios::out | std::ios::trunc);
        if (!*record) {
            c.Err << "outgauge-send: cannot write '" << o.Record << "': " << std::strerror(errno) << "\n";
            return 1;
        }
        WriteCaptureHeader(*record);
    }
    DriveModel car;
    Progress progress(c, o.Quiet);
    const double step = 1.0 / o.Rate;
    const std::uint64_t count = o.Duration ? std::uint64_t(std::ceil(*o.Duration * o.Rate - 1e-9)) : UINT64_MAX;
    auto start = Clock::now();
    std::uint64_t skipped = 0, sent = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Whole milliseconds of the schedule, so a capture replays at the same pace.
        const std::uint64_t ms = i * 1000 / std::uint64_t(o.Rate);
        auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i * step));
        if (Clock::now() - due > std::chrono::seconds(1)) {
            // Far behind (the machine was suspended): carry on from now instead of a burst.
            start += Clock::now() - due;
            ++skipped;
            due = Clock::now();
        }
        if (!SleepUntil(due, c.Stop)) break;
        const auto payload = og::BuildPacket(car.Fields(std::uint32_t(ms)));
        sender.Send(payload);
        ++sent;
        if (record) {
            WriteCaptureRecord(*record, ms, payload);
            // Once a second, so a capture cut short by a kill keeps most of the drive.
            if (i % std::uint64_t(o.Rate) == std::uint64_t(o.Rate) - 1) record->flush();
        }
        car.Step(step);
        if (progress.Due()) {
            std::ostringstream line;
            line << sent << " sent, " << Seconds(Clock::now() - start) << ", lap " << car.Laps() + 1 << ", gear "
                 << GearName(car.Gear()) << ", " << int(car.Rpm()) << " rpm, " << int(car.Speed() * 3.6) << " km/h";
            progress.Show(line.str());
        }
    }
    if (record) {
        record->flush();
        if (!*record) {
            c.Err << "outgauge-send: writing '" << o.Record << "' failed\n";
            return 1;
        }
    }
    progress.Finish(std::to_string(sent) + " datagrams sent to " + sender.Destination() + " in " +
                    Seconds(Clock::now() - start) + (c.Stop.load() ? " (stopped)" : ""));
    return 0;
}

int Replay(const SenderOptions& o, SenderContext& c, UdpSender& sender) {
    std::vector<CaptureRecord> records;
    try {
        if (o.ReplayFile == "-") {
            records = ReadCapture(std::cin);
        } else {
            std::ifstream in(o.ReplayFile);
            if (!in) {
                c.Err << "outgauge-send: cannot read '" << o.ReplayFile << "': " << std::strerror(errno) << "\n";
                return 1;
            }
            records = ReadCapture(in);
        }
    } catch (const CaptureError& e) {
        c.Err << "outgauge-send: " << o.ReplayFile << ": " << e.what() << "\n";
        return 1;
    }
    Progress progress(c, o.Quiet);
    const auto start = Clock::now();
    std::size_t sent = 0;
    for (const CaptureRecord& r : records) {
        if (!SleepUntil(start + std::chrono::milliseconds(r.Ms), c.Stop)) break;
        sender.Send(r.Payload);
        ++sent;
        if (progress.Due())
            progress.Show(std::to_string(sent) + " of " + std::to_string(records.size()) + " sent, " +
                          Seconds(Clock::now() - start));
    }
    progress.Finish(std::to_string(sent) + " of " + std::to_string(records.size()) + " datagrams sent to " +
                    sender.Destination() + " in " + Seconds(Clock::now() - start) +
                    (sent < records.size() ? " (stopped)" : ""));
    return 0;
}
}  // namespace

int RunSender(const SenderOptions& o, SenderContext& c) {
    if (o.Command == SenderCommand::Help) {
        c.Out << HelpText();
        return 0;
    }
    try {
        UdpSender sender(o.Host, o.Port, o.Broadcast);
        switch (o.Command) {
            case SenderCommand::Drive: return Drive(o, c, sender);
            case SenderCommand::Replay: return Replay(o, c, sender);
            case SenderCommand::Once: sender.Send(OncePayload(o.Once)); return 0;
            case SenderCommand::Help: break;
        }
    } catch (const SendError& e) {
        c.Err << "outgauge-send: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

int RunCommandLine(const std::vector<std::string>& args, SenderContext& c) {
    SenderOptions options;
    try {
        options = ParseArguments(args);
    } catch (const UsageError& e) {
        c.Err << "outgauge-send: " << e.what() << "\nTry 'outgauge-send --help'.\n";
        return 2;
    }
    return RunSender(options, c);
}
