// The command line: what each argument list asks for.
#include "program/app/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandCase {
    const char* name;
    std::vector<const char*> args;  // after the program's name
    CommandLine::Action action;
    const char* unknown;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase COMMAND_CASES[] = {
    {"none", {}, CommandLine::RUN, ""},
    {"help", {"--help"}, CommandLine::HELP, ""},
    {"h", {"-h"}, CommandLine::HELP, ""},
    {"version", {"--version"}, CommandLine::VERSION, ""},
    {"V", {"-V"}, CommandLine::VERSION, ""},
    {"bogus", {"--bogus"}, CommandLine::UNKNOWN, "--bogus"},
    {"plain_word", {"capture"}, CommandLine::UNKNOWN, "capture"},
    {"prefix_of_help", {"--hel"}, CommandLine::UNKNOWN, "--hel"},
    {"first_decides", {"--bogus", "--help"}, CommandLine::UNKNOWN, "--bogus"},
    {"help_first", {"--help", "--bogus"}, CommandLine::HELP, ""},
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLineTest, AsksForWhatTheArgumentsSay)
{
    std::vector<const char*> argv = {"tarnwick"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine command = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(command.action, GetParam().action);
    EXPECT_EQ(command.unknown, GetParam().unknown);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTest, ::testing::ValuesIn(COMMAND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, UsageNamesBothOptionsAndEndsInALineFeed)
{
    const std::string usage = UsageText();
    EXPECT_EQ(usage.rfind("Usage: tarnwick", 0), 0u);
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
