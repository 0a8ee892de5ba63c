// Long random host streams, rich in sequence fragments, under every setting
// that changes how bytes are read: whatever arrives, the screen state stays
// inside its invariant and no sequence is left open.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "line/line.h"
#include "terminal_fixture.h"

namespace kombu::testing {
namespace {

using display::screen;

// A hex escape takes in every hex digit that follows it, so "\x1b" "7" is split to keep the 7 a
// character of its own, while "\x1bP" needs no split because P is no hex digit. The semicolon
// stands twice, which gives it 2 chances in 40.
constexpr std::array<const char*, 40> fragments{"\x1b[",    "\x1b",     "\x9b",
                                                "\x90",     "\x1bP",    "\x1b[?",
                                                "\x1b\\",   "\x9c",     ";",
                                                ";",        "0",        "1",
                                                "2",        "5",        "24",
                                                "25",       "80",       "99",
                                                "-3",       "65535",    "$}",
                                                "$~",       "\x18",     "\x1a",
                                                "\r",       "\n",       "\b",
                                                "\t",       "\x0e",     "\x0f",
                                                "\x13",     "\x11",     "0;5;1;4Q8CBB8DDD",
                                                "414243",   "\x1b" "7", "\x1b" "8",
                                                "\x1b" "c", "\x1b" "D", "\x1bM",
                                                "\xb0\xa1"};
// Whole sequences that move between the screen's states (status line, margins, row 24).
constexpr std::array<const char*, 16> sequences{"\x1b[0$}",
                                                "\x1b[1$}",
                                                "\x1b[2$~",
                                                "\x1b[0$~",
                                                "\x1b[1$~",
                                                "\x1b[25;1H",
                                                "\x1b[99;99H",
                                                "\x1b[5;10r",
                                                "\x1b[r",
                                                "\x1b[30B",
                                                "\x1b[3L",
                                                "\x1b[6n",
                                                "\x1bP0;1;0Q41424344\x1b\\",
                                                "\x1bP1;70;7Q" "4142434445464748494A4B4C\x9c",
                                                "\x1b[?7l",
                                                "\x1b[?7h"};
constexpr char finals[] = "@ABCDHfJKLMPXcghlmnrs}~";

// Joins random pieces until the length is reached. The last piece is never cut, so the result can
// run over: with length 300, a 34-byte sequence added at 299 gives 333 bytes. The generator is
// taken by reference and moves on, so successive calls give different streams.
std::string randomStream(std::mt19937& random, int length) {
    std::string out;
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<int> sequence(0, static_cast<int>(sequences.size()) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> fragment(0, static_cast<int>(fragments.size()) - 1);
    // sizeof counts the terminating NUL, 24 for 23 characters, so the last index to draw is 24 - 2
    // = 22.
    std::uniform_int_distribution<int> final(0, static_cast<int>(sizeof finals) - 2);
    while (static_cast<int>(out.size()) < length) {
        // Of twelve equal draws, three add a raw byte, one a lone final byte, two a whole sequence
        // and six a fragment. Fragments can therefore join into sequences that no list spells out,
        // or break into one already begun.
        switch (kind(random)) {
        case 0:
        case 1:
        case 2: out.push_back(static_cast<char>(anyByte(random))); break;
        case 3: out.push_back(finals[final(random)]); break;
        case 4:
        case 5: out += sequences[sequence(random)]; break;
        default: out += fragments[fragment(random)]; break;
        }
    }
    return out;
}

struct Combination {
    int16_t decKanji, showControls, autoWrap, hostStatusLine;
};

class RandomStreams : public ::testing::TestWithParam<int> {};

TEST_P(RandomStreams, KeepTheScreenStateValid) {
    const int bits = GetParam();
    // One bit per setting, lowest first: 13 is binary 1101, so decKanji, autoWrap and
    // hostStatusLine are 1 and showControls is 0. The casts are needed because braces refuse to
    // narrow an int.
    const Combination settingsUnderTest{static_cast<int16_t>(bits & 1), static_cast<int16_t>((bits >> 1) & 1),
                                        static_cast<int16_t>((bits >> 2) & 1), static_cast<int16_t>((bits >> 3) & 1)};
    for (uint32_t seed : {1u, 2u, 3u}) {
        Terminal t;
        settings::terminal.decKanji = settingsUnderTest.decKanji;
        settings::terminal.showControls = settingsUnderTest.showControls;
        settings::terminal.autoWrap = settingsUnderTest.autoWrap;
        if (settingsUnderTest.hostStatusLine == 1) {
            // As start-up does when the setting is on.
            settings::terminal.hostStatusLine = 1;
            display::releaseBottomLine();
        }
        // The factor keeps the streams of all 48 runs apart, since bits stays below 16: seed 2
        // with bits 13 gives 15838 + 13 = 15851. A failure repeats from the seed in its message
        // and the test's parameter.
        std::mt19937 random(seed * 7919u + static_cast<uint32_t>(bits));
        // The terminal is not rebuilt between chunks, so each one starts from the margins, modes
        // and cursor that the chunk before it left.
        for (int chunk = 0; chunk < 60; ++chunk) {
            t.host(randomStream(random, 300));
            // The count bounds the loop, so a call that takes no bytes cannot hang the test.
            for (int calls = 0; calls < 100000 && line::bytesWaiting() != 0; ++calls) {
                core::serviceReceive();
                // Checked after each service call rather than after the chunk, so a bad state
                // cannot be repaired by later bytes before it is seen.
                ASSERT_TRUE(display::screenStateValid()) << "seed " << seed << " chunk " << chunk;
                ASSERT_LE(screen.cursorRow, screen.bottomLine) << "seed " << seed << " chunk " << chunk;
                ASSERT_LE(screen.bottomMargin, 23) << "seed " << seed << " chunk " << chunk;
                // A sequence must be finished or dropped within the call that began it, even when
                // the data ends in its middle.
                ASSERT_EQ(vt::state.inEscapeSequence, 0);
                ASSERT_EQ(vt::state.sequenceAborted, 0);
            }
        }
    }
}

// Range leaves out its end, so the parameters are 0 to 15. The names mirror the bits and are
// unique, as the framework demands: 13 becomes DecKanjiTextWrapHostStatusLine.
INSTANTIATE_TEST_SUITE_P(AllCombinations, RandomStreams, ::testing::Range(0, 16), [](const auto& info) {
    const int b = info.param;
    return std::string(b & 1 ? "DecKanji" : "ShiftJis") + (b & 2 ? "Hex" : "Text") + (b & 4 ? "Wrap" : "NoWrap") +
           (b & 8 ? "HostStatusLine" : "KeyLine");
});

}  // namespace
}  // namespace kombu::testing
