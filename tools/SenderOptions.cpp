/*
 * Parses the sender's command line into SenderOptions and builds the single datagram of the once
 * command. parseArguments() takes the command first, then walks the remaining arguments, checks
 * that each option belongs to that command and hands its text to the number parsers. Bad input of
 * any kind ends in a UsageError that quotes or names the culprit. Speed, rpm and turbo travel as
 * bit patterns from parseSingle() or parseSpeed() through OnceSettings to oncePayload(), which
 * writes them into the packet without passing them through a float field.
 */
#include "SenderOptions.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Succeeds only if the number uses up the whole text: "12x", " 12", "+12" and an empty text fail,
// as does a value too large for T.
template <typename T>
bool parseWhole(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// from_chars takes no leading plus, so one is removed first. It does accept "inf" and "nan", which
// the isfinite test turns down; parseSingle() handles those words before it gets here.
bool parseReal(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && std::isfinite(value);
}

// Parses as long long and checks the range before narrowing to T. Converted first, a port of 65536
// would wrap to 0 and hide the mistake. The caller's min and max must therefore fit in T.
template <typename T>
T wholeIn(std::string_view option, std::string_view text, long long min, long long max) {
    long long v = 0;
    if (!parseWhole(text, v) || v < min || v > max)
        throw UsageError(std::string(option) + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + std::string(text) + "'");
    return T(v);
}

// The range is tested while the value is still a double, because converting one beyond the float
// range is undefined. 1e39 is refused here.
std::uint32_t singleFromReal(double v, std::string_view text) {
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        throw UsageError("'" + std::string(text) + "' is out of the single-precision range");
    return og::floatBits(float(v));
}

}  // namespace

// Tries the special words first, then raw hex bits, then a decimal number, all without regard to
// case.
std::uint32_t parseSingle(std::string_view text) {
    const std::string t = lower(text);
    if (t == "nan" || t == "+nan" || t == "qnan") return 0x7FC00000u;
    if (t == "-nan" || t == "-qnan") return 0xFFC00000u;
    // A signalling NaN has the top fraction bit clear, but some other fraction bit must be set or
    // the pattern would mean infinity.
    if (t == "snan" || t == "+snan") return 0x7FA00000u;
    if (t == "-snan") return 0xFFA00000u;
    if (t == "inf" || t == "+inf" || t == "infinity") return 0x7F800000u;
    if (t == "-inf" || t == "-infinity") return 0xFF800000u;
    if (t.size() > 2 && t.starts_with("0x")) {
        std::uint32_t bits = 0;
        std::string_view hex(t);
        hex.remove_prefix(2);
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        // The length test is needed besides the overflow check: nine digits with leading zeros,
        // such as 0x000000001, would still fit in 32 bits.
        if (ec != std::errc() || end != hex.data() + hex.size() || hex.size() > 8)
            throw UsageError("'" + std::string(text) + "' is not a 32-bit pattern (0x and up to 8 hex digits)");
        return bits;
    }
    double v = 0;
    if (!parseReal(t, v))
        throw UsageError("'" + std::string(text) + "' is not a number (nor nan, snan, inf, -inf or 0xBITS)");
    return singleFromReal(v, text);
}

// With a km/h suffix the number must be finite and is divided by 3.6, so "36km/h" gives the bits
// of 10.0. Without one, everything parseSingle() knows is allowed, NaNs and raw bits included.
std::uint32_t parseSpeed(std::string_view text) {
    const std::string t = lower(text);
    for (std::string_view unit : {"km/h", "kmh", "kph"}) {
        // The text must be longer than the unit, so a bare "kmh" is not taken as a speed with an
        // empty number; it falls through to parseSingle(), which rejects it.
        if (t.size() > unit.size() && t.ends_with(unit)) {
            std::string_view number(t);
            number.remove_suffix(unit.size());
            double kmh = 0;
            if (!parseReal(number, kmh)) throw UsageError("'" + std::string(text) + "' is not a speed in km/h");
            return singleFromReal(kmh / 3.6, text);
        }
    }
    std::string_view number(t);
    if (t.size() > 3 && t.ends_with("m/s")) number.remove_suffix(3);
    return parseSingle(number);
}

// Forward gears move up by one to make room for reverse and neutral: "1" gives 2 and "254" gives
// 255, the most a byte holds. "0" is refused, as neutral is written N.
std::uint8_t parseGear(std::string_view text) {
    const std::string t = lower(text);
    if (t == "r") return 0;
    if (t == "n") return 1;
    unsigned g = 0;
    if (!parseWhole(t, g) || g < 1 || g > 254)
        throw UsageError("gear must be R, N or 1 to 254, not '" + std::string(text) + "'");
    return std::uint8_t(g + 1);
}

std::vector<std::uint8_t> oncePayload(const OnceSettings& once) {
    OutGaugeFields f;
    f.time = once.time;
    f.car = once.car;
    f.flags = og::FlagTurbo | og::FlagKm | og::FlagBar;
    f.gear = once.gear;
    f.id = once.id;
    og::Packet p = og::buildPacket(f);
    // Must come between building and sizing: buildPacket() has just put zeros in these three
    // places, and sizing may cut some of them off. A length of 16, for example, keeps the speed
    // but loses rpm and turbo.
    og::putReadingBits(p, once.speedBits, once.rpmBits, once.turboBits);
    return og::sizedPayload(p, once.length);
}

// The command has to come first and match exactly; options and the file name may follow in any
// order. When an option is repeated, the last value wins.
SenderOptions parseArguments(const std::vector<std::string>& args) {
    SenderOptions o;
    if (args.empty()) throw UsageError("no command given: drive, once, replay or record");
    const std::string& command = args[0];
    // A new SenderOptions already has Help as its command, so it can be returned unchanged.
    if (command == "-h" || command == "--help" || command == "help") return o;
    if (command == "drive") o.command = SenderCommand::Drive;
    else if (command == "once") o.command = SenderCommand::Once;
    else if (command == "replay") o.command = SenderCommand::Replay;
    else if (command == "record") o.command = SenderCommand::Record;
    else throw UsageError("unknown command '" + command + "': expected drive, once, replay or record");

    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits "--name=value" at the first '=', so the value may contain more of them. Short
        // options have no such form: "-q=1" ends as an unknown option.
        if (name.starts_with("--") && name.find('=') != std::string::npos) {
            inlineValue = name.substr(name.find('=') + 1);
            name = name.substr(0, name.find('='));
        }
        // Without an inline value this consumes the next argument by moving the loop's i, so call
        // it at most once per option. The next argument is taken even if it starts with a dash,
        // which lets "--turbo -0.5" work. An inline value may be empty, as in "--host=", and then
        // nothing further is consumed.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
            return args[++i];
        };
        // Rejects forms such as "--quiet=yes" instead of ignoring the value.
        auto flag = [&] {
            if (inlineValue) throw UsageError(name + " takes no value");
        };
        // If or_ is left out, the comparison with the empty optional is true for every command, so
        // c alone decides.
        auto only = [&](SenderCommand c, std::optional<SenderCommand> or_ = std::nullopt) {
            if (o.command != c && o.command != or_) throw UsageError("'" + name + "' is not an option of " + command);
        };
        // A recording listens: it has no destination.
        auto sending = [&] {
            if (o.command == SenderCommand::Record) throw UsageError("'" + name + "' is not an option of " + command);
        };

        // Help wins at once and later arguments are not looked at, but an error in an earlier one
        // has already been thrown.
        if (name == "-h" || name == "--help") { flag(); o.command = SenderCommand::Help; return o; }
        else if (name == "--host") { sending(); o.host = value(); if (o.host.empty()) throw UsageError("--host must not be empty"); }
        else if (name == "--port") o.port = wholeIn<std::uint16_t>(name, value(), 1, 65535);
        else if (name == "--broadcast") { sending(); flag(); o.broadcast = true; }
        else if (name == "-q" || name == "--quiet") { flag(); o.quiet = true; }
        else if (name == "--rate") { only(SenderCommand::Drive); o.rate = wholeIn<int>(name, value(), 1, 1000); }
        else if (name == "--duration") {
            only(SenderCommand::Drive, SenderCommand::Record);
            std::string v = value();
            double d = 0;
            // Zero, negative values and anything above ten million seconds are refused; NaN and
            // infinity already fail in parseReal().
            if (!parseReal(v, d) || d <= 0 || d > 1e7)
                throw UsageError("--duration must be a number of seconds above 0, not '" + v + "'");
            o.duration = d;
        }
        else if (name == "--record") { only(SenderCommand::Drive); o.record = value(); if (o.record.empty()) throw UsageError("--record needs a file name"); }
        else if (name == "--gear") { only(SenderCommand::Once); o.once.gear = parseGear(value()); }
        else if (name == "--speed") { only(SenderCommand::Once); o.once.speedBits = parseSpeed(value()); }
        else if (name == "--rpm") { only(SenderCommand::Once); o.once.rpmBits = parseSingle(value()); }
        else if (name == "--turbo") { only(SenderCommand::Once); o.once.turboBits = parseSingle(value()); }
        else if (name == "--length") { only(SenderCommand::Once); o.once.length = wholeIn<std::size_t>(name, value(), 0, og::MaxPayload); }
        else if (name == "--time") { only(SenderCommand::Once); o.once.time = wholeIn<std::uint32_t>(name, value(), 0, 0xFFFFFFFFll); }
        else if (name == "--car") {
            only(SenderCommand::Once);
            std::string car = value();
            // Checked here because fixedText() would silently cut a longer name. Exactly four
            // characters fill the field and leave no terminating zero.
            if (car.size() > 4) throw UsageError("--car takes at most 4 characters, not '" + car + "'");
            o.once.car = og::fixedText<4>(car);
        }
        else if (name == "--id") { only(SenderCommand::Once); o.once.id = wholeIn<std::int32_t>(name, value(), INT32_MIN, INT32_MAX); }
        else if (name.starts_with("-") && name != "-") throw UsageError("unknown option '" + name + "'");
        else if (o.command == SenderCommand::Replay && o.replayFile.empty()) o.replayFile = name;
        else if (o.command == SenderCommand::Record && o.recordFile.empty()) o.recordFile = name;
        else throw UsageError("unexpected argument '" + name + "'");
    }
    // Can be checked only after the loop, since the file name may stand behind the options. A lone
    // "-" counts as a file name.
    if (o.command == SenderCommand::Replay && o.replayFile.empty()) throw UsageError("replay needs a capture file");
    if (o.command == SenderCommand::Record && o.recordFile.empty()) throw UsageError("record needs a file to write");
    return o;
}

// The defaults and limits in this text are typed by hand, so a change to SenderOptions,
// OnceSettings or the ranges in parseArguments() has to be repeated here.
std::string helpText() {
    return R"(Usage: outgauge-send COMMAND [OPTIONS]
Sends OutGauge datagrams (the 96-byte telemetry of Live for Speed) over UDP,
to try the dashboard without the simulator, and records what a simulator sends.

Commands:
  drive                 drive laps: gears up and down, braking, a stop, reverse
                        and neutral, turbo from vacuum to boost
    --rate N            datagrams per second, 1 to 1000 (default 100, the
                        simulator's fastest)
    --duration SECONDS  stop after this long (default: until Ctrl+C)
    --record FILE       also write what is sent to a capture file
  once                  send one datagram built from these fields
    --gear G            R, N or 1 to 254 (default N)
    --speed V           m/s, or km/h with the suffix km/h (36km/h) (default 0)
    --rpm V             engine speed (default 0)
    --turbo V           turbo in bar (default 0)
                        V may also be nan, -nan, snan, inf, -inf or 0xBITS,
                        the raw bit pattern of the single
    --length N          send N bytes, 0 to 65507: shorter cuts the datagram,
                        longer pads it with zeros (default 96)
    --time MS, --car NAME, --id N   the other header fields
  replay FILE           send a capture file's datagrams at their original pace
                        (FILE - reads standard input)
  record FILE           listen and write every datagram that arrives to a
                        capture file, with its time since the first one, until
                        Ctrl+C or SIGTERM (FILE - writes standard output)
    --port PORT         the UDP port to listen on (default 4000)
    --duration SECONDS  stop after this long

Options of drive, once and replay:
  --host HOST           destination name or IPv4 address (default 127.0.0.1)
  --port PORT           destination UDP port (default 4000)
  --broadcast           allow a broadcast destination, such as 192.168.1.255
Options of every command:
  -q, --quiet           no progress line
  -h, --help            this text

Capture file: text, one datagram per line: milliseconds since the start, a
blank, the payload in hex. Blank lines and lines starting with # are ignored.

Exit status: 0 when done, also when stopped with Ctrl+C or SIGTERM; 1 when
sending or a file fails; 2 for a bad command line.
)";
}
