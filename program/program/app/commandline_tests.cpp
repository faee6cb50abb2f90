// The command line: what each argument list asks for, and every way of
// getting it wrong.
#include "program/app/commandline.h"
#include "kit/video/videoencoder.h"

#include "kit/ximage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<const char*> args;  // after the program's name
    CommandLine::Action action;
    // BAD_USAGE: a piece of the reason; otherwise "x,y,w,h output format clipboard seconds small".
    const char* expect;
};

// GoogleTest finds this function through the type's namespace and uses it to show the parameter;
// without it a failure would print the struct as raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

// Puts every field but action and error into one string, so an option that sets something it
// shouldn't shows up in any case that expects success. An empty output leaves two spaces in a row,
// as in "0,0,0,0  0 - 0 -".
std::string Summary(const CommandLine& c)
{
    return std::to_string(c.region.x) + "," + std::to_string(c.region.y) + "," + std::to_string(c.region.width) + "," +
           std::to_string(c.region.height) + " " + c.output + " " + std::to_string(c.stillFormat) + " " +
           (c.clipboard ? "clip" : "-") + " " + std::to_string(c.seconds) + " " + (c.small ? "small" : "-");
}

// The number after the file name is stillFormat: 4 for a.png, 3 for a.JPG, 0 where no still image
// is named. help_after_a_verb expects an all-zero region because the parser drops what it read
// before --help. grab_overflow has four valid numbers, but 2147483000 + 1000 passes INT32_MAX;
// grab_huge has only 11 digits and so passes the length check, and it is the range that refuses
// it.
const CommandCase COMMAND_CASES[] = {
    // Good.
    {"none", {}, CommandLine::RUN, "0,0,0,0  0 - 0 -"},
    {"help", {"--help"}, CommandLine::HELP, "0,0,0,0  0 - 0 -"},
    {"h", {"-h"}, CommandLine::HELP, "0,0,0,0  0 - 0 -"},
    {"version", {"--version"}, CommandLine::VERSION, "0,0,0,0  0 - 0 -"},
    {"V", {"-V"}, CommandLine::VERSION, "0,0,0,0  0 - 0 -"},
    {"help_first", {"--help", "--bogus"}, CommandLine::HELP, "0,0,0,0  0 - 0 -"},
    {"help_after_a_verb", {"--grab", "1,2,3,4", "--help"}, CommandLine::HELP, "0,0,0,0  0 - 0 -"},
    {"select", {"--select"}, CommandLine::SELECT, "0,0,0,0  0 - 0 -"},
    {"quit", {"--quit"}, CommandLine::QUIT, "0,0,0,0  0 - 0 -"},
    {"grab_png", {"--grab", "10,20,30,40", "-o", "a.png"}, CommandLine::GRAB, "10,20,30,40 a.png 4 - 0 -"},
    {"grab_inline", {"--grab=10,20,30,40", "--output=x/a.JPG"}, CommandLine::GRAB, "10,20,30,40 x/a.JPG 3 - 0 -"},
    {"grab_output_first", {"-o", "s.tiff", "--grab", "0,0,1,1"}, CommandLine::GRAB, "0,0,1,1 s.tiff 6 - 0 -"},
    {"grab_negative_origin", {"--grab", "-1280,-5,100,50", "-o", "a.bmp"}, CommandLine::GRAB,
     "-1280,-5,100,50 a.bmp 1 - 0 -"},
    {"grab_tga", {"--grab", "0,0,2,2", "-o", "a.tga"}, CommandLine::GRAB, "0,0,2,2 a.tga 7 - 0 -"},
    {"grab_clipboard", {"--grab", "1,2,3,4", "--clipboard"}, CommandLine::GRAB, "1,2,3,4  0 clip 0 -"},
    {"record", {"--record", "0,0,640,400", "-o", "r.gif"}, CommandLine::RECORD, "0,0,640,400 r.gif 0 - 0 -"},
    {"record_all", {"--record", "5,6,7,8", "-o", "R.GIF", "--seconds", "2", "--small"}, CommandLine::RECORD,
     "5,6,7,8 R.GIF 0 - 2 small"},
    {"record_dash_file", {"--record", "5,6,7,8", "-o", "-x.gif"}, CommandLine::RECORD, "5,6,7,8 -x.gif 0 - 0 -"},
    // Bad.
    {"bogus", {"--bogus"}, CommandLine::BAD_USAGE, "unknown option '--bogus'"},
    {"plain_word", {"capture"}, CommandLine::BAD_USAGE, "unknown option 'capture'"},
    {"prefix_of_help", {"--hel"}, CommandLine::BAD_USAGE, "unknown option '--hel'"},
    {"first_decides", {"--bogus", "--help"}, CommandLine::BAD_USAGE, "unknown option '--bogus'"},
    {"two_verbs", {"--select", "--quit"}, CommandLine::BAD_USAGE, "only one of"},
    {"value_on_flag", {"--select=now"}, CommandLine::BAD_USAGE, "takes no value"},
    {"grab_no_region", {"--grab"}, CommandLine::BAD_USAGE, "needs a region"},
    {"grab_three_numbers", {"--grab", "1,2,3", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_five_numbers", {"--grab", "1,2,3,4,5", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_empty_width", {"--grab", "1,2,0,4", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_negative_size", {"--grab", "1,2,3,-4", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_words", {"--grab", "a,b,c,d", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_spaces", {"--grab", "1, 2,3,4", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_empty_field", {"--grab", "1,,3,4", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_overflow", {"--grab", "2147483000,0,1000,1", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_huge", {"--grab", "0,0,99999999999,1", "-o", "a.png"}, CommandLine::BAD_USAGE, "is no region"},
    {"grab_nowhere", {"--grab", "1,2,3,4"}, CommandLine::BAD_USAGE, "either -o FILE or --clipboard"},
    {"grab_both", {"--grab", "1,2,3,4", "-o", "a.png", "--clipboard"}, CommandLine::BAD_USAGE, "either"},
    {"grab_unknown_extension", {"--grab", "1,2,3,4", "-o", "a.webp"}, CommandLine::BAD_USAGE, "no known extension"},
    {"grab_gif", {"--grab", "1,2,3,4", "-o", "a.gif"}, CommandLine::BAD_USAGE, "no known extension"},
    {"grab_no_extension", {"--grab", "1,2,3,4", "-o", "png"}, CommandLine::BAD_USAGE, "no known extension"},
    {"output_missing", {"--grab", "1,2,3,4", "-o"}, CommandLine::BAD_USAGE, "-o needs a file name"},
    {"output_empty", {"--grab", "1,2,3,4", "--output="}, CommandLine::BAD_USAGE, "needs a file name"},
    {"clipboard_alone", {"--clipboard"}, CommandLine::BAD_USAGE, "--clipboard goes with --grab"},
    {"output_alone", {"-o", "a.png"}, CommandLine::BAD_USAGE, "-o goes with"},
    {"select_with_output", {"--select", "-o", "a.png"}, CommandLine::BAD_USAGE, "-o goes with"},
    {"seconds_on_grab", {"--grab", "1,2,3,4", "-o", "a.png", "--seconds", "2"}, CommandLine::BAD_USAGE,
     "--seconds goes with --record"},
    {"small_on_grab", {"--grab", "1,2,3,4", "-o", "a.png", "--small"}, CommandLine::BAD_USAGE, "--small goes with"},
    {"record_no_output", {"--record", "1,2,3,4"}, CommandLine::BAD_USAGE, "--record needs -o FILE (.gif"},
    {"record_png", {"--record", "1,2,3,4", "-o", "a.png"}, CommandLine::BAD_USAGE, "does not end in one of .gif"},
    {"record_bare_extension", {"--record", "1,2,3,4", "-o", "dir/.gif"}, CommandLine::BAD_USAGE, "does not end in"},
    {"record_bare_video_extension", {"--record", "1,2,3,4", "-o", "dir/.webm"}, CommandLine::BAD_USAGE, "does not end in"},
    {"seconds_zero", {"--record", "1,2,3,4", "-o", "a.gif", "--seconds", "0"}, CommandLine::BAD_USAGE,
     "whole number of seconds"},
    {"seconds_fraction", {"--record", "1,2,3,4", "-o", "a.gif", "--seconds", "1.5"}, CommandLine::BAD_USAGE,
     "whole number"},
    {"seconds_missing", {"--record", "1,2,3,4", "-o", "a.gif", "--seconds"}, CommandLine::BAD_USAGE, "whole number"},
    {"seconds_too_long", {"--record", "1,2,3,4", "-o", "a.gif", "--seconds", "86401"}, CommandLine::BAD_USAGE,
     "whole number"},
};

// The parameter carries both the input and the expected answer, so a new case needs only a new row
// in COMMAND_CASES.
class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, AsksForWhatTheArgumentsSay)
{
    // The parser starts at argv[1], so a program name must stand in front or the first argument of
    // each case would be skipped.
    std::vector<const char*> argv = {"tarnwick"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    // The parser's reason is printed on a mismatch, which tells at once why a good command line
    // was refused.
    EXPECT_EQ(command.action, GetParam().action) << command.error;
    // Refusals are compared by a piece of the message only, so its wording may change around that
    // piece. What else the result holds is not looked at here.
    if (GetParam().action == CommandLine::BAD_USAGE)
        EXPECT_NE(command.error.find(GetParam().expect), std::string::npos) << command.error;
    else
        EXPECT_EQ(Summary(command), GetParam().expect);
}

// Names each test after its row, as in
// Arguments/CommandLineTest.AsksForWhatTheArgumentsSay/grab_png, so one case can be run alone with
// a filter.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(COMMAND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The video formats are taken where this build writes them (MP4 on Windows only
// where the system has an H.264 encoder), and named in the text that lists what
// --record takes.
TEST(CommandLine, RecordTakesTheVideoExtensionsThisBuildWrites)
{
#ifdef TARNWICK_WITH_VIDEO
    // WebM and WebP come with the build's own libraries, everywhere.
    EXPECT_TRUE(VideoFormatAvailable(VideoFormat::WEBM));
    EXPECT_TRUE(VideoFormatAvailable(VideoFormat::WEBP));
#endif
    // One name is in upper case and one has a directory, so the recognition of extensions is tried
    // on more than plain names.
    const struct {
        const char* file;
        VideoFormat format;
        const char* ext;
    } cases[] = {{"r.webm", VideoFormat::WEBM, ".webm"}, {"R.MP4", VideoFormat::MP4, ".mp4"},
                 {"d/r.webp", VideoFormat::WEBP, ".webp"}};
    for (const auto& c : cases) {
        const char* argv[] = {"tarnwick", "--record", "0,0,64,40", "-o", c.file};
        const CommandLine command = ParseCommandLine(5, argv);
        // The expectation follows the same question the parser asks. The test thus holds on builds
        // with and without a format: where it is missing, the same command line must be refused.
        const bool available = VideoFormatAvailable(c.format);
        EXPECT_EQ(command.action, available ? CommandLine::RECORD : CommandLine::BAD_USAGE) << c.file;
        if (available) {
            EXPECT_EQ(command.output, c.file);
            const char* small[] = {"tarnwick", "--record", "0,0,64,40", "-o", c.file, "--small"};
            // The same arguments were accepted just above, so --small alone must cause this
            // refusal.
            const CommandLine refused = ParseCommandLine(6, small);
            EXPECT_EQ(refused.action, CommandLine::BAD_USAGE) << c.file;
            EXPECT_NE(refused.error.find("--small goes with a .gif"), std::string::npos) << refused.error;
        }
        const char* png[] = {"tarnwick", "--record", "0,0,64,40", "-o", "a.png"};
        // A .png is never a recording, so this command line fails on every build and its message
        // lists the extensions that would do.
        const std::string listed = ParseCommandLine(5, png).error;
        EXPECT_EQ(listed.find(c.ext) != std::string::npos, available) << listed;
        // The usage text must agree with the error message: an extension is named in both or in
        // neither.
        EXPECT_EQ(UsageText().find(c.ext) != std::string::npos, available);
    }
}

TEST(CommandLine, RegionsAreClippedToTheScreen)
{
    const RegionArg screen{0, 0, 1280, 800};
    // The regions that miss the screen lie right against it: one starts at column 1280, the first
    // outside; one ends at row -40 + 40 = 0; and the widest ends at column -2147483647 +
    // 2147483647 = 0. For -10,-20,30,40 the far edges are 20 and 20, so 20 x 20 pixels remain.
    const struct {
        RegionArg region;
        bool onScreen;
        RegionArg clip;
        bool clipped;
    } cases[] = {
        {{10, 20, 30, 40}, true, {10, 20, 30, 40}, false},
        {{0, 0, 1280, 800}, true, {0, 0, 1280, 800}, false},
        {{1200, 700, 200, 200}, true, {1200, 700, 80, 100}, true},
        {{-10, -20, 30, 40}, true, {0, 0, 20, 20}, true},
        {{1280, 0, 10, 10}, false, {}, false},
        {{0, -40, 10, 40}, false, {}, false},
        {{-2147483647, 0, 2147483647, 10}, false, {}, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so the check below fails if ClipRegion
        // leaves it unwritten.
        bool clipped = !c.clipped;
        const std::optional<RegionArg> clip = ClipRegion(c.region, screen, &clipped);
        // An ASSERT and not an EXPECT, because the lines below read the value and must not run on
        // an empty optional.
        ASSERT_EQ(clip.has_value(), c.onScreen) << c.region.x << "," << c.region.y;
        // Nothing more to compare: with no part on the screen ClipRegion returns before it sets
        // clipped.
        if (!clip)
            continue;
        EXPECT_EQ(clipped, c.clipped);
        EXPECT_EQ(clip->x, c.clip.x);
        EXPECT_EQ(clip->y, c.clip.y);
        EXPECT_EQ(clip->width, c.clip.width);
        EXPECT_EQ(clip->height, c.clip.height);
    }
    // A screen whose origin is not 0 (monitors left of the primary one).
    bool clipped = false;
    // The region spans columns -1500 to -1100 and the screen starts at -1280, so -1100 + 1280 =
    // 180 columns remain. Code that cut at 0 instead of at the screen's own origin would find
    // nothing here.
    const std::optional<RegionArg> left = ClipRegion({-1500, 10, 400, 10}, {-1280, 0, 2560, 800}, &clipped);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->x, -1280);
    EXPECT_EQ(left->width, 180);
    EXPECT_TRUE(clipped);
}

TEST(CommandLine, UsageNamesEveryOptionAndEndsInALineFeed)
{
    const std::string usage = UsageText();
    EXPECT_EQ(usage.rfind("Usage: tarnwick", 0), 0u);
    // Looks for the long spellings only; a new option has to be added here by hand to be covered.
    for (const char* option : {"--help", "--version", "--select", "--quit", "--grab", "--record", "--clipboard",
                               "--seconds", "--small", "--output"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // Without the line feed a shell prompt would follow on the last line of the text.
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
