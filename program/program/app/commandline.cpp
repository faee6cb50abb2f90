// The command line, read without a display: every mistake is found here.
#include "program/app/commandline.h"

#include "kit/still/formats.h"
#include "kit/video/videoencoder.h"

#include <utility>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The longest a --seconds recording may be: a day (the frame limit ends any
// recording after 26 minutes anyway).
constexpr long MAX_SECONDS = 24 * 60 * 60;

// Accepts an optional minus sign and decimal digits, nothing else, within min and max. *value is
// written only on success, so callers must check the result first.
bool ParseInteger(const std::string& text, long long min, long long max, long long* value)
{
    // The longest 32-bit number, "-2147483648", has 11 characters. Stopping at 12 also keeps
    // strtoll far from its own limits.
    if (text.empty() || text.size() > 12)
        return false;
    size_t start = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits, and the loop below would let it pass.
    if (start == text.size())
        return false;
    // strtoll would skip leading blanks and take a plus sign, so the characters are checked first:
    // " 2" and "+2" are refused.
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = parsed;
    return true;
}

bool EndsWithGif(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    // Lowers only A to Z and asks no locale, so "R.GIF" is taken the same way everywhere.
    for (char& c : end)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // size() - 5 is the character before ".gif". In "dir/.gif" that is the slash at 3, so the file
    // has no name and is refused. For a bare ".gif" the subtraction wraps round to npos, which is
    // also what the search returns when there is no slash, so that is refused too.
    return end == ".gif" && path.find_last_of("/\\") != path.size() - 5;
}

// A recording's file: a GIF, or a video format this build writes (a name that is
// only the extension names no file).
bool IsRecordingName(const std::string& path)
{
    VideoFormat format;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // The dot must not come first in the file's name. In "dir/.webm" the slash is at 3 and the dot
    // at 4, and 4 > 3 + 1 is false, so it names no file.
    const bool hasStem = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    // The order matters: format has no value of its own, so it may be read only after
    // VideoFormatOfPath has recognised the extension.
    return EndsWithGif(path) || (hasStem && VideoFormatOfPath(path, format) && VideoFormatAvailable(format));
}

// ".gif" and the extensions of the video formats this build writes.
std::string RecordingExtensions()
{
    std::string list = ".gif";
    // Asks VideoFormatAvailable just as IsRecordingName does, so the usage text and the error
    // messages list the same formats the parser accepts. An extension added in one place needs the
    // other too.
    for (const auto& [format, ext] : {std::pair{VideoFormat::WEBM, ".webm"}, std::pair{VideoFormat::MP4, ".mp4"},
                                      std::pair{VideoFormat::WEBP, ".webp"}})
        if (VideoFormatAvailable(format))
            list += std::string(" ") + ext;
    return list;
}

// Starts from a fresh CommandLine, so options read before the mistake don't reach the caller.
CommandLine Bad(std::string error)
{
    CommandLine command;
    command.action = CommandLine::BAD_USAGE;
    command.error = std::move(error);
    return command;
}

}  // namespace

std::optional<RegionArg> ParseRegion(const std::string& text)
{
    // Starts with one empty part, and each comma opens another. "1,,3,4" therefore yields four
    // parts with an empty second one, which ParseInteger refuses; a comma at the end is caught the
    // same way.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() != 4)
        return std::nullopt;
    // Wider than the result so that the sums below can't overflow: 2147483000 + 1000 = 2147484000
    // is more than INT32_MAX and is refused, where 32-bit arithmetic would overflow.
    long long v[4];
    // The first two numbers are a position and may be negative; the last two are a size and start
    // at 1.
    for (int i = 0; i < 4; ++i)
        if (!ParseInteger(parts[i], i < 2 ? INT32_MIN : 1, INT32_MAX, &v[i]))
            return std::nullopt;
    // The far edge must be a coordinate too.
    if (v[0] + v[2] > INT32_MAX || v[1] + v[3] > INT32_MAX)
        return std::nullopt;
    return RegionArg{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                     static_cast<int32_t>(v[3])};
}

std::optional<RegionArg> ClipRegion(const RegionArg& region, const RegionArg& screen, bool* clipped)
{
    // Intersects the two rectangles in 64 bits, with right and bottom being the first column and
    // row outside. Region 1200,700,200,200 on a 1280 x 800 screen gives right = min(1400, 1280) =
    // 1280 and bottom = 800, which leaves 80 x 100.
    const long long left = std::max<long long>(region.x, screen.x);
    const long long top = std::max<long long>(region.y, screen.y);
    const long long right = std::min<long long>(static_cast<long long>(region.x) + region.width,
                                                static_cast<long long>(screen.x) + screen.width);
    const long long bottom = std::min<long long>(static_cast<long long>(region.y) + region.height,
                                                 static_cast<long long>(screen.y) + screen.height);
    // Rectangles that only touch share no pixel, hence <= and not <. This return leaves *clipped
    // unwritten.
    if (right <= left || bottom <= top)
        return std::nullopt;
    // The casts lose nothing: the corner is one of the two given corners, and the size is at most
    // the region's own.
    const RegionArg clip{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                         static_cast<int32_t>(bottom - top)};
    *clipped = clip.x != region.x || clip.y != region.y || clip.width != region.width || clip.height != region.height;
    return clip;
}

CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine command;
    // Remember that an option was given at all, which the checks after the loop need; a default
    // value in command would not tell.
    bool haveOutput = false, haveSeconds = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Only options with two dashes are split, at the first '=': "--output=a=b.png" names the
        // file "a=b.png". "-o=a.png" stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0) {
            if (const std::string::size_type eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        // Takes the part after '=' or else the next argument, moving i past it so that the loop
        // doesn't read it as an option. The next argument is taken whatever it looks like: "-o
        // -x.gif" names the file "-x.gif".
        auto takeValue = [&](std::string* out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        // RUN doubles as "no verb yet", so a second verb is refused, even the same one twice.
        auto setVerb = [&](CommandLine::Action verb) {
            if (command.action != CommandLine::RUN)
                return false;
            command.action = verb;
            return true;
        };

        // Returns at once with a fresh CommandLine, dropping what was read so far. A mistake
        // further left has already returned through Bad, so the first of the two decides.
        if (arg == "--help" || arg == "-h") {
            CommandLine help;
            help.action = CommandLine::HELP;
            return help;
        }
        if (arg == "--version" || arg == "-V") {
            CommandLine version;
            version.action = CommandLine::VERSION;
            return version;
        }
        // Must name each option that calls takeValue below; one left out would have its "=value"
        // form refused.
        const bool takesValue = arg == "--grab" || arg == "--record" || arg == "-o" || arg == "--output" ||
                                arg == "--seconds";
        if (inlineValue && !takesValue)
            return Bad("option '" + arg + "' takes no value");
        if (arg == "--select" || arg == "--quit") {
            if (!setVerb(arg == "--select" ? CommandLine::SELECT : CommandLine::QUIT))
                return Bad("only one of --select, --quit, --grab and --record at a time");
        } else if (arg == "--grab" || arg == "--record") {
            if (!setVerb(arg == "--grab" ? CommandLine::GRAB : CommandLine::RECORD))
                return Bad("only one of --select, --quit, --grab and --record at a time");
            std::string text;
            if (!takeValue(&text))
                return Bad(arg + " needs a region X,Y,W,H");
            const std::optional<RegionArg> region = ParseRegion(text);
            if (!region)
                return Bad("'" + text + "' is no region: X,Y,W,H in screen pixels, W and H at least 1");
            command.region = *region;
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(&command.output) || command.output.empty())
                return Bad(arg + " needs a file name");
            haveOutput = true;
        } else if (arg == "--clipboard") {
            command.clipboard = true;
        } else if (arg == "--seconds") {
            std::string text;
            long long seconds = 0;
            if (!takeValue(&text) || !ParseInteger(text, 1, MAX_SECONDS, &seconds))
                return Bad("--seconds needs a whole number of seconds from 1 to 86400");
            command.seconds = static_cast<int>(seconds);
            haveSeconds = true;
        } else if (arg == "--small") {
            command.small = true;
        } else {
            return Bad("unknown option '" + arg + "'");
        }
    }

    // Which options go together is checked only after the loop, because they may come in any
    // order: "-o s.tiff --grab 0,0,1,1" is valid.
    const bool grab = command.action == CommandLine::GRAB, record = command.action == CommandLine::RECORD;
    if (command.clipboard && !grab)
        return Bad("--clipboard goes with --grab");
    if (haveOutput && !grab && !record)
        return Bad("-o goes with --grab or --record");
    if ((haveSeconds || command.small) && !record)
        return Bad(std::string(haveSeconds ? "--seconds" : "--small") + " goes with --record");
    if (grab) {
        // Equal means both or neither was given; a grab goes to exactly one place.
        if (command.clipboard == haveOutput)
            return Bad("--grab needs either -o FILE or --clipboard");
        if (haveOutput) {
            const StillFormat* format = StillFormatOfPath(command.output);
            if (!format)
                return Bad("'" + command.output + "' has no known extension (.bmp .jpg .jpeg .png .tif .tiff .tga)");
            command.stillFormat = format->type;
        }
    }
    if (record && !haveOutput)
        return Bad("--record needs -o FILE (" + RecordingExtensions() + ")");
    if (record && !IsRecordingName(command.output))
        return Bad("'" + command.output + "' does not end in one of " + RecordingExtensions());
    // The name has passed IsRecordingName by now, so what is refused here is a video file.
    if (record && command.small && !EndsWithGif(command.output))
        return Bad("--small goes with a .gif file");
    return command;
}

std::string UsageText()
{
    // Put together on each call, because the list of recording formats depends on what
    // VideoFormatAvailable answers.
    return "Usage: tarnwick [--select | --quit]\n"
           "       tarnwick --grab X,Y,W,H (-o FILE | --clipboard)\n"
           "       tarnwick --record X,Y,W,H -o FILE [--seconds N] [--small]\n"
           "       tarnwick --help | --version\n"
           "Captures a region of the screen to the clipboard, an image file or an\n"
           "animated GIF. Without options it runs in the system tray, where\n"
           "Alt+Shift+A selects the region.\n"
           "\n"
           "  --select              open the selection overlay of the running instance\n"
           "                        (starting one first if none runs), as Alt+Shift+A does\n"
           "  --quit                end the running instance as its Quit does; a recording\n"
           "                        it is making is finished first\n"
           "  --grab X,Y,W,H        capture the region once, without a window: to FILE, in\n"
           "                        the format its extension names (.bmp .jpg .jpeg .png\n"
           "                        .tif .tiff .tga), or to the clipboard\n"
           "  --record X,Y,W,H      record the region with the cursor every 80 ms into\n"
           "                        FILE until N seconds have passed, Ctrl+C, SIGTERM\n"
           "                        or the frame limit; FILE's extension names the format\n"
           "                        (" + RecordingExtensions() + ")\n"
           "  -o, --output FILE     the file to write (replaced only by a whole file)\n"
           "  --clipboard           put the grab on the clipboard (PNG and BMP)\n"
           "  --seconds N           stop a recording after N seconds\n"
           "  --small               smaller GIF: only what changed in each frame (lossless)\n"
           "  -h, --help            print this text and exit\n"
           "  -V, --version         print the version and exit\n"
           "\n"
           "X,Y is the region's top-left corner and W,H its size, in screen pixels; a\n"
           "region partly off the screen is cut to it.\n"
           "Exit status: 0 done, 1 the work failed (the reason is on stderr), 2 bad usage.\n";
}
