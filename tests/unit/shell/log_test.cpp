// What the log lets through to a terminal: text as it was, and every byte a
// terminal would act on written out as an escape.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/log.hpp"

namespace tessarine::shell {
namespace {

struct EscapeCase {
  std::string label;
  std::string text;
  std::string shown;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class EscapeForTerminal : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForTerminal, ShowsWhatATerminalWouldActOnAsEscapes) {
  EXPECT_EQ(escape_for_terminal(GetParam().text), GetParam().shown);
  EXPECT_EQ(escape_for_terminal(GetParam().shown), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeForTerminal,
    ::testing::ValuesIn(std::vector<EscapeCase>{
        {"plain text", "refused a request", "refused a request"},
        {"letters beyond ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a title set by OSC 0", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"a clipboard write by OSC 52", "\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\"},
        {"a bare carriage return", "ok\rfake", "ok\\x0dfake"},
        {"a line break", "one\ntwo", "one\\x0atwo"},
        {"a tab and DEL", "a\tb\x7f", "a\\x09b\\x7f"},
        {"a C1 CSI in UTF-8", "\xC2\x9B" "2J", "\\xc2\\x9b2J"},
        {"a lone C1 byte", "\x9b" "2J", "\\x9b2J"},
        {"a cut sequence", "\xE2\x82", "\\xe2\\x82"},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"an encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"an escape already written stays as it is", "a\\x1b", "a\\x1b"},
        {"a NUL", std::string("a\0b", 3), "a\\x00b"},
    }));

// What the process and a program it starts write to standard error, a line
// cut short at exit included, reaches it escaped.
TEST(EscapeStandardError, PassesEveryLineThroughTheEscapes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        escape_standard_error();
        const char own[] = "own \x1b]0;title\x07 line\n";
        (void)!::write(STDERR_FILENO, own, sizeof own - 1);
        (void)!std::system("printf 'child \\033]52;c;ZXZpbA==\\007 line\\n' >&2");
        const char cut[] = "cut \r short";
        (void)!::write(STDERR_FILENO, cut, sizeof cut - 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^[^\x1b\x07\r]*own \\\\x1b]0;title\\\\x07 line\n"
      "child \\\\x1b]52;c;ZXZpbA==\\\\x07 line\n"
      "cut \\\\x0d short\n[^\x1b\x07\r]*$");
}

}  // namespace
}  // namespace tessarine::shell
