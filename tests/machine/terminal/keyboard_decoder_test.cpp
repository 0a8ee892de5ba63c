// What the user's keys become on the PC-9801 console, through a function-key
// table like the one the terminal installs.
#include <gtest/gtest.h>

#include <ncursesw/curses.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "machine/posix/terminal/key_decoder.h"

namespace {

using namespace kombu::posix;

// f1..f10 ESC A..J, SHIFT+f1..f10 ESC K..T, the editing keys ESC 0..9 and ESC (.
std::array<uint8_t, 386> terminalTable() {
    // 20 entries of 16 bytes and 11 of 6 make 320 + 66 = 386. The zeros it starts with end each
    // string written below.
    std::array<uint8_t, 386> table{};
    for (int k = 0; k < 20; ++k) {
        table[16 * k] = 0xFE;
        std::memcpy(&table[16 * k + 1], "LABEL", 5);
        table[16 * k + 6] = 0x1B;
        // k = 10 is SHIFT+f1 and gives 'K'; k = 19 gives 'T', the last letter the table uses.
        table[16 * k + 7] = static_cast<uint8_t>('A' + k);
    }
    const char editing[] = "0123456789(";
    // The bound is 11 and not the array's size, which counts the literal's closing zero too.
    for (int k = 0; k < 11; ++k) {
        table[320 + 6 * k] = 0x1B;
        table[320 + 6 * k + 1] = static_cast<uint8_t>(editing[k]);
    }
    return table;
}

const std::array<uint8_t, 386> table = terminalTable();

// Fields left out of a case are still compared, as 0: {"5"} would demand that neither a shift key
// nor a keypad bit is set. The bytes end at their first zero, so no case can expect a zero byte.
struct Expected {
    const char* bytes;  // nullptr: the key gives nothing
    uint8_t shift = 0;
    uint8_t group = 0;
    uint8_t groupBits = 0;
};

// Decodes in two steps, as the console does: the key comes first, then its bytes from the table. A
// key that was never found and a key without a string both count as giving nothing.
void expectUnit(const std::optional<Pc98Key>& key, const Expected& expected, const std::string& what) {
    std::optional<KeyUnit> unit = key ? unitFor(*key, table.data()) : std::nullopt;
    if (expected.bytes == nullptr) {
        EXPECT_FALSE(unit.has_value()) << what;
        return;
    }
    // Leaves the helper before the optional is dereferenced below; the caller's loop still goes on
    // to its next case.
    ASSERT_TRUE(unit.has_value()) << what;
    EXPECT_EQ(unit->bytes, expected.bytes) << what;
    EXPECT_EQ(unit->shift, expected.shift) << what;
    EXPECT_EQ(unit->group, expected.group) << what;
    EXPECT_EQ(unit->groupBits, expected.groupBits) << what;
}

struct CursesCase {
    int code;
    // The KEY_F number that stands for SHIFT+F1, which differs between terminals. KEY_F(11) is F11
    // when this is 13, but SHIFT+F1 when it is 11.
    int shiftedBase;
    Expected expected;
    const char* what;
};

TEST(KeyboardDecoder, SpecialKeysBecomeTheConsoleStringsOfTheTable) {
    // With a base of 13, KEY_F(22) is 22 - 13 = 9 keys past SHIFT+F1, so SHIFT+F10 and 'T';
    // KEY_F(25) is 12 past it and so CTRL+F1, which keeps the plain string and adds 0x10. F11 and
    // F12 have no entry in the table, and their strings carry on after its last letter. Plain
    // Insert, Delete, Home and End borrow function keys, while with SHIFT they go to the editing
    // keys.
    const CursesCase cases[] = {
        {KEY_F(1), 13, {"\x1b" "A"}, "F1"},
        {KEY_F(10), 13, {"\x1bJ"}, "F10"},
        {KEY_F(13), 13, {"\x1bK", 0x01}, "xterm SHIFT+F1"},
        {KEY_F(22), 13, {"\x1bT", 0x01}, "xterm SHIFT+F10"},
        {KEY_F(11), 13, {"\x1bU"}, "xterm F11: the code after the table's"},
        {KEY_F(12), 13, {"\x1bV"}, "xterm F12"},
        {KEY_F(25), 13, {"\x1b" "A", 0x10}, "xterm CTRL+F1"},
        {KEY_F(11), 11, {"\x1bK", 0x01}, "rxvt SHIFT+F1"},
        {KEY_F(20), 11, {"\x1bT", 0x01}, "rxvt SHIFT+F10"},
        {KEY_NPAGE, 13, {"\x1b" "0"}, "Page Down is ROLL UP"},
        {KEY_PPAGE, 13, {"\x1b" "1"}, "Page Up is ROLL DOWN"},
        {KEY_IC, 13, {"\x1bI"}, "Insert is f9, Insert Here"},
        {KEY_SIC, 13, {"\x1b" "2", 0x01}, "Shift+Insert"},
        {KEY_DC, 13, {"\x1bG"}, "Delete is f7, Remove"},
        {KEY_SDC, 13, {"\x1b" "3", 0x01}, "Shift+Delete"},
        {KEY_UP, 13, {"\x1b" "4"}, "up"},
        {KEY_SR, 13, {"\x1b" "4", 0x01}, "Shift+up"},
        {KEY_LEFT, 13, {"\x1b" "5"}, "left"},
        {KEY_RIGHT, 13, {"\x1b" "6"}, "right"},
        {KEY_DOWN, 13, {"\x1b" "7"}, "down"},
        {KEY_HOME, 13, {"\x1b" "E"}, "Home is f5, Find"},
        {KEY_SHOME, 13, {"\x1b(", 0x01, 7, 0x40}, "Shift+Home"},
        {KEY_END, 13, {"\x1b" "F"}, "End is f6, Select"},
        {KEY_SEND, 13, {"\x1b" "9", 0x01, 7, 0x80}, "Shift+End is SHIFT+HELP"},
        {KEY_BTAB, 13, {"\t", 0x01}, "Shift+Tab is SHIFT+TAB"},
        {KEY_BACKSPACE, 13, {"\x08"}, "Backspace"},
        {keypadCodeBase + 5, 13, {"5", 0, 8, 0x80}, "keypad 5"},
        {keypadCodeBase + 0, 13, {"0", 0, 9, 0x40}, "keypad 0"},
        {keypadCodeBase + 10, 13, {".", 0, 10, 0x01}, "keypad ."},
        {keypadCodeBase + 12, 13, {"-", 0, 8, 0x01}, "keypad -"},
        {keypadEnterCode, 13, {"\r", 0, 9, 0x20}, "keypad Enter: RETURN from the keypad"},
        {KEY_ENTER, 13, {"\r", 0, 9, 0x20}, "terminfo's keypad Enter"},
        {keypadCodeBase + 16, 13, {"=", 0, 9, 0x20}, "KP_Equal is the PC-9801's ="},
        {KEY_BREAK, 13, {"\x1b" "E", 0x10}, "Pause/Break is CTRL+f5, the BREAK key"},
        {KEY_B2, 13, {"5", 0, 8, 0x80}, "terminfo's keypad centre"},
        {KEY_MOUSE, 13, {nullptr}, "keys without a meaning"},
    };
    for (const auto& c : cases) {
        // The profile is made anew for each case, since the same curses code is tried under both
        // bases.
        KeyboardProfile profile{c.shiftedBase};
        expectUnit(keyForCursesCode(c.code, profile), c.expected, c.what);
    }
}

struct CharacterCase {
    char32_t character;
    Expected expected;
    const char* what;
};

TEST(KeyboardDecoder, TypedCharactersBecomeShiftJisAndTheConsolesControls) {
    const CharacterCase cases[] = {
        {U'a', {"a"}, "ASCII"},
        {0x7F, {"\x08"}, "DEL from Backspace is BS"},
        {0x08, {"\x08"}, "BS"},
        {0x0D, {"\r"}, "Enter"},
        {0x00, {" ", 0x10}, "CTRL+SPACE"},
        {0x1B, {"\x1b"}, "Esc alone"},
        {0x01, {"\x01", 0x10}, "CTRL+A"},
        {0x09, {"\t"}, "Tab"},
        {U'漢', {"\x8A\xBF"}, "Kanji from an input method"},
        {U'あ', {"\x82\xA0"}, "hiragana"},
        {U'①', {"\x87\x40"}, "NEC special character"},
        {U'ｱ', {"\xB1"}, "half-width katakana is one byte"},
        {U'é', {"e"}, "Shift-JIS lacks it: its one-cell stand-in"},
        {U'α', {"\x83\xBF"}, "a narrow character Shift-JIS has goes as itself"},
        {U'\u0301', {nullptr}, "a combining mark: dropped"},
        {U'\U0001F600', {"\x81\xAC"}, "outside Shift-JIS, wide: the geta mark, never nothing"},
        {0x85, {nullptr}, "a C1 control: dropped"},
    };
    for (const auto& c : cases) expectUnit(keyForCharacter(c.character), c.expected, c.what);
}

struct SequenceCase {
    // The sequence without its leading ESC byte, which the caller has taken off.
    const char* afterEscape;
    Expected expected;
    const char* what;
};

TEST(KeyboardDecoder, SequencesCursesDidNotKnowAreDecodedOrDropped) {
    // The modifier parameter is 1 plus a bit sum, with SHIFT 1 and CTRL 4: 2 means SHIFT and 5
    // means CTRL. "[15;2~" is thus SHIFT+F5, four after 'K', so 'O'. CSI u puts the key before the
    // modifiers, modifyOtherKeys after them. CTRL+Home must lose its CTRL bit, because f5's string
    // with 0x10 is what BREAK gives.
    const SequenceCase cases[] = {
        {"[13;2u", {"\r", 0x01}, "SHIFT+RETURN, CSI u"},
        {"[27;2;13~", {"\r", 0x01}, "SHIFT+RETURN, modifyOtherKeys"},
        {"[32;5u", {" ", 0x10}, "CTRL+SPACE"},
        {"[97;5u", {"\x01", 0x10}, "CTRL+a"},
        {"[1;2P", {"\x1bK", 0x01}, "SHIFT+F1"},
        {"[15;2~", {"\x1bO", 0x01}, "SHIFT+F5"},
        {"[21~", {"\x1bJ"}, "F10"},
        {"[1;2A", {"\x1b" "4", 0x01}, "SHIFT+up"},
        {"[1;2H", {"\x1b(", 0x01, 7, 0x40}, "SHIFT+Home"},
        {"[6~", {"\x1b" "0"}, "Page Down"},
        {"[H", {"\x1b" "E"}, "Home: f5, Find"},
        {"[1~", {"\x1b" "E"}, "Home as Find"},
        {"[1;5H", {"\x1b" "E"}, "CTRL+Home: Find, not CTRL+f5's BREAK"},
        {"[F", {"\x1b" "F"}, "End: f6, Select"},
        {"[4~", {"\x1b" "F"}, "End as Select"},
        {"[3~", {"\x1bG"}, "Delete: f7, Remove"},
        {"[3;2~", {"\x1b" "3", 0x01}, "SHIFT+Delete: SHIFT+DEL"},
        {"[2~", {"\x1bI"}, "Insert: f9, Insert Here"},
        {"[2;2~", {"\x1b" "2", 0x01}, "SHIFT+Insert: SHIFT+INS"},
        {"[23~", {"\x1bU"}, "F11"},
        {"[24~", {"\x1bV"}, "F12"},
        {"[Z", {"\t", 0x01}, "SHIFT+TAB"},
        {"[99x", {nullptr}, "unknown final"},
        {"[1;2;3;4A", {nullptr}, "too many parameters"},
        {"[", {nullptr}, "cut short"},
        {"Ox", {nullptr}, "unknown SS3"},
        {"[200~", {nullptr}, "a paste bracket"},
    };
    for (const auto& c : cases) expectUnit(keyForSequence(c.afterEscape), c.expected, c.what);
}

TEST(KeyboardDecoder, KeysTheTableGivesNoStringDeliverNothing) {
    std::array<uint8_t, 386> empty{};
    std::optional<Pc98Key> f1 = keyForCursesCode(KEY_F(1), KeyboardProfile{});
    // The key itself is known; it is the empty string in the table that leaves it without a unit.
    ASSERT_TRUE(f1.has_value());
    EXPECT_FALSE(unitFor(*f1, empty.data()).has_value());
    // A full 10-byte string has no terminating zero in its entry.
    std::memcpy(&empty[6], "0123456789", 10);
    EXPECT_EQ(unitFor(*f1, empty.data())->bytes, "0123456789");
}

TEST(KittyKeyboard, OnlyTheAnswerToTheQueryTurnsTheProtocolOn) {
    // 0 is an answer too, from a terminal that knows the protocol with no flags on, so test the
    // optional with has_value and not the number.
    EXPECT_EQ(kittyFlagsAnswer("[?0u"), 0);
    EXPECT_EQ(kittyFlagsAnswer("[?27u"), 27);
    // "[27u" differs from an answer only by the missing '?'; it is the report of the Esc key.
    for (const char* other : {"[?u", "[27u", "[?1;2u", "[?1c", "[?62;1;2c"}) {
        EXPECT_FALSE(kittyFlagsAnswer(other).has_value()) << other;
    }
}

struct ReportCase {
    const char* afterEscape;
    Expected expected;
    // Checked for reports without a key as well: SHIFT going down and SHIFT let go both type
    // nothing, and only the event tells them apart.
    KeyEvent event;
    const char* what;
};

TEST(KittyKeyboard, ReportsBecomeTheKeysTheyPressAndReleasesBecomeNothing) {
    // A report reads key;modifiers:event;text. In "[97;2;65u" the key is 97 ('a'), the modifiers
    // are 1 + SHIFT and the text is 65, so 'A' is typed with 0x01. The event is 2 for a repeat and
    // 3 for a release; left out, it is a press. CAPS LOCK's 65 is 1 + 64, a lock bit that must not
    // show up as SHIFT or CTRL.
    const ReportCase cases[] = {
        {"[97u", {"a"}, KeyEvent::press, "a"},
        {"[97;;97u", {"a"}, KeyEvent::press, "a with its text"},
        {"[97;1;127u", {"a"}, KeyEvent::press, "a DEL in the text field types nothing of its own"},
        {"[97;2;65u", {"A", 0x01}, KeyEvent::press, "SHIFT+a types the layout's text"},
        {"[50;2;34u", {"\"", 0x01}, KeyEvent::press, "SHIFT+2 on a Japanese layout"},
        {"[26085;;26085u", {"\x93\xFA"}, KeyEvent::press, "a character's text in Shift-JIS"},
        {"[97;1:2u", {"a"}, KeyEvent::repeat, "a repeat types again"},
        {"[97;1:3u", {nullptr}, KeyEvent::release, "a release types nothing"},
        {"[97;5u", {"\x01", 0x10}, KeyEvent::press, "CTRL+a"},
        {"[32;5u", {" ", 0x10}, KeyEvent::press, "CTRL+SPACE"},
        {"[13u", {"\r"}, KeyEvent::press, "RETURN"},
        {"[13;2u", {"\r", 0x01}, KeyEvent::press, "SHIFT+RETURN"},
        {"[9u", {"\t"}, KeyEvent::press, "Tab"},
        {"[127u", {"\x08"}, KeyEvent::press, "Backspace"},
        {"[27u", {"\x1b"}, KeyEvent::press, "Esc"},
        {"[57441;2u", {nullptr}, KeyEvent::press, "SHIFT alone"},
        {"[57441;1:3u", {nullptr}, KeyEvent::release, "SHIFT let go"},
        {"[57358;65u", {nullptr}, KeyEvent::press, "CAPS LOCK"},
        {"[57399u", {"0", 0, 9, 0x40}, KeyEvent::press, "keypad 0"},
        {"[57414u", {"\r", 0, 9, 0x20}, KeyEvent::press, "keypad Enter: RETURN from the keypad"},
        {"[57415u", {"=", 0, 9, 0x20}, KeyEvent::press, "KP_EQUAL is the PC-9801's ="},
        {"[57362u", {"\x1b" "E", 0x10}, KeyEvent::press, "Pause is CTRL+f5, the BREAK key"},
        {"[57417u", {"\x1b" "5"}, KeyEvent::press, "keypad left without NUM LOCK"},
        {"[A", {"\x1b" "4"}, KeyEvent::press, "up"},
        {"[1;2:2A", {"\x1b" "4", 0x01}, KeyEvent::repeat, "SHIFT+up held"},
        {"[1;1:3A", {nullptr}, KeyEvent::release, "up let go"},
        {"[P", {"\x1b" "A"}, KeyEvent::press, "F1"},
        {"[1;2P", {"\x1bK", 0x01}, KeyEvent::press, "SHIFT+F1"},
        {"[13~", {"\x1b" "C"}, KeyEvent::press, "F3"},
        {"[15;1:3~", {nullptr}, KeyEvent::release, "F5 let go"},
    };
    for (const auto& c : cases) {
        std::optional<KittyKeyReport> report = kittyKeyReport(c.afterEscape);
        // A valid report that types nothing still comes back as a report, with no key in it; an
        // empty optional here means the sequence is no report at all.
        ASSERT_TRUE(report.has_value()) << c.what;
        EXPECT_EQ(report->event, c.event) << c.what;
        expectUnit(report->key, c.expected, c.what);
    }
    // Near misses: an event number past release, an answer to the query, an unknown final, one
    // parameter too many, a sequence cut short, and modifiers of 0 where the count starts at 1.
    for (const char* other : {"[97;1:4u", "[?1u", "[97x", "[1;2;3;4u", "[", "[97;0u"}) {
        EXPECT_FALSE(kittyKeyReport(other).has_value()) << other;
    }
}

TEST(KittyKeyboard, ShiftAndCtrlAreHeldFromTheirPressToTheirRelease) {
    // The steps build on each other, so their order matters. Letting go of the left SHIFT keeps
    // 0x01 because its modifiers (2) still name SHIFT, held by the right one. With CTRL down as
    // well the modifiers are 1 + 1 + 4 = 6, giving 0x11. A report without modifiers clears both
    // bits even though no release was seen.
    const struct {
        const char* report;
        uint8_t held;
        const char* what;
    } steps[] = {
        {"[57441;2u", 0x01, "left SHIFT pressed"},
        {"[97;2;65u", 0x01, "a key typed with it"},
        {"[57447;2u", 0x01, "right SHIFT as well"},
        {"[57441;2:3u", 0x01, "left let go, right still held"},
        {"[57447;1:3u", 0x00, "right let go"},
        {"[57442;5u", 0x10, "CTRL pressed"},
        {"[57441;6u", 0x11, "and SHIFT"},
        {"[57441;6:2u", 0x11, "SHIFT repeating"},
        {"[98u", 0x00, "a report without either: their releases went elsewhere"},
        {"[99;2;67u", 0x01, "a report with SHIFT whose press went elsewhere"},
        {"[100u", 0x00, "and without again"},
    };
    // One object lives through all the steps; made inside the loop, it would forget what earlier
    // reports pressed.
    HeldModifiers held;
    for (const auto& step : steps) {
        std::optional<KittyKeyReport> report = kittyKeyReport(step.report);
        ASSERT_TRUE(report.has_value()) << step.what;
        held.take(*report);
        EXPECT_EQ(held.bits(), step.held) << step.what;
    }
}

}  // namespace
