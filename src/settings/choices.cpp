// The settings words and the option indices of the two settings screens.
#include "settings/settings.h"

#include <cstddef>

#include "core/core.h"
#include "core/platform.h"
#include "settings/choice_bounds.h"

namespace kombu::settings {

namespace {

// The helpers turn a settings word into an option index and back. For words of 0 and 1 this one is
// its own inverse, so it serves both directions.
constexpr int16_t onWhenZero(int16_t value) { return value == 0 ? 1 : 0; }
// Differs from onWhenNonZero only for words other than 0 and 1: a 2 gives 0 here and 1 there.
constexpr int16_t onWhenOne(int16_t value) { return value == 1 ? 1 : 0; }
constexpr int16_t onWhenNonZero(int16_t value) { return value != 0 ? 1 : 0; }

// Folds two words into one index. XON/XOFF wins when both words are 1, and applying the index then
// clears rtsCts.
constexpr int16_t flowChoice(const TerminalSettings& s) {
    if (s.xonXoff == 1) return flowChoiceXonXoff;
    return s.rtsCts == 1 ? flowChoiceRtsCts : flowChoiceNone;
}

// The Kanji-code item: 0 Shift-JIS, 1 DEC Kanji as ever; 2 UTF-8, 3 EUC-JP,
// 4 ISO-2022-JP, hosts whose text the machine converts to Shift-JIS.
constexpr int16_t kanjiCodeCount = 5;
// Anything outside 1..4 becomes 0, so the result can index a table of kanjiCodeCount entries.
constexpr int16_t kanjiCodeChoice(int16_t value) { return value >= 1 && value < kanjiCodeCount ? value : 0; }

// The position of each value is its item number: applyCommChoices and commOptionCounts must keep
// the same order. Speed, data bits, parity, stop bits and buffer size are copied unchecked;
// boundCommChoices brings them into range.
constexpr CommChoices commChoicesFrom(const TerminalSettings& s) {
    return CommChoices{
        s.lineSpeed,
        s.dataBits,  // the screen lists data bits before parity
        s.parity,
        s.stopBits,
        flowChoice(s),
        kanjiCodeChoice(s.decKanji),
        int16_t(s.localEcho == 1 ? 0 : 1),
        onWhenOne(s.sendCrLf),
        onWhenOne(s.receiveCrLf),
        int16_t(s.autoWrap == 1 ? 0 : 1),
        int16_t(s.showControls == 1 ? 0 : 1),
        onWhenOne(s.hostStatusLine),
        s.receiveBufferSize,
    };
}

constexpr FeatureChoices featureChoicesFrom(const TerminalSettings& s) {
    return FeatureChoices{
        s.bsKeyCode,
        onWhenNonZero(s.newLine),
        onWhenNonZero(s.cursorKeyApplication),
        onWhenNonZero(s.keypadApplication),
        s.portPriority,
        onWhenZero(s.logSentData),  // option 0 is "log sent data"
        onWhenNonZero(s.formFeedAsLineFeed),
        onWhenZero(s.sevenBitCursorKeys),  // option 0 is the 7-bit form
        onWhenNonZero(s.keypadShiftAssign),
    };
}

// One count per item, in item order; a count of 4 allows the indices 0..3.
constexpr std::array<int16_t, commItemCount> commOptionCounts{
    lineSpeedCount, 4, 3, 2, 3, kanjiCodeCount, 2, 2, 2, 2, 2, 2, 4};
constexpr std::array<int16_t, featureItemCount> featureOptionCounts{3, 2, 2, 2, 4, 2, 2, 2, 2};
// Built by the same mapping as live settings, so a default is already an option index and not a
// settings word.
constexpr CommChoices defaultCommChoices = commChoicesFrom(defaultSettings);
constexpr FeatureChoices defaultFeatureChoices = featureChoicesFrom(defaultSettings);

// Each item is judged alone: a parity index of 3, with 3 options, takes the default parity while
// its neighbours stay.
template <typename Choices, typename Counts>
void boundChoices(Choices& choices, const Counts& counts, const Choices& defaults) {
    for (std::size_t item = 0; item < choices.size(); ++item)
        if (choices[item] < 0 || choices[item] >= counts[item]) choices[item] = defaults[item];
}

}  // namespace

CommChoices commChoicesOf(const TerminalSettings& s) { return commChoicesFrom(s); }
FeatureChoices featureChoicesOf(const TerminalSettings& s) { return featureChoicesFrom(s); }

void applyCommChoices(const CommChoices& c, TerminalSettings& s) {
    s.lineSpeed = c[0];
    s.dataBits = c[1];
    s.parity = c[2];
    s.stopBits = c[3];
    // One index sets both words, so at most one kind of flow control is on; flowChoiceNone clears
    // both.
    s.xonXoff = c[4] == flowChoiceXonXoff ? 1 : 0;
    s.rtsCts = c[4] == flowChoiceRtsCts ? 1 : 0;
    s.decKanji = kanjiCodeChoice(c[5]);
    s.localEcho = onWhenZero(c[6]);
    s.sendCrLf = onWhenOne(c[7]);
    s.receiveCrLf = onWhenOne(c[8]);
    s.autoWrap = onWhenZero(c[9]);
    s.showControls = onWhenZero(c[10]);
    s.hostStatusLine = onWhenOne(c[11]);
    s.receiveBufferSize = c[12];
}

void applyFeatureChoices(const FeatureChoices& c, TerminalSettings& s) {
    s.bsKeyCode = c[0];
    s.newLine = onWhenNonZero(c[1]);
    s.cursorKeyApplication = onWhenNonZero(c[2]);
    s.keypadApplication = onWhenNonZero(c[3]);
    s.portPriority = c[4];
    s.logSentData = onWhenZero(c[5]);
    s.formFeedAsLineFeed = onWhenNonZero(c[6]);
    // Any index but 1 selects the 7-bit form, where onWhenZero would accept index 0 alone.
    s.sevenBitCursorKeys = c[7] != 1 ? 1 : 0;
    s.keypadShiftAssign = onWhenNonZero(c[8]);
}

void settingsToCommChoices() { commChoices = commChoicesFrom(terminal); }

// The words are written first, because the text code is then picked from terminal.decKanji.
void commChoicesToSettings() {
    applyCommChoices(commChoices, terminal);
    core::setFlowThresholds();
    // Ordered by Kanji-code index; a new code needs its entry at the matching place.
    constexpr std::array<platform::LineTextCode, kanjiCodeCount> textCodes{
        platform::LineTextCode::shiftJis, platform::LineTextCode::decKanji, platform::LineTextCode::utf8,
        platform::LineTextCode::eucJp, platform::LineTextCode::iso2022Jp};
    platform::rs232SetTextCode(textCodes[static_cast<std::size_t>(kanjiCodeChoice(terminal.decKanji))]);
}

void settingsToFeatureChoices() { featureChoices = featureChoicesFrom(terminal); }

void featureChoicesToSettings() { applyFeatureChoices(featureChoices, terminal); }

// The screen showed the live words; an item the user left as it was shown
// keeps the choice the user had made before, whatever the host has switched.
void chooseChangedCommItems(const CommChoices& opened) {
    // If the user chose auto wrap (index 0) and the host turned it off, the screen opens with 1;
    // left at 1, the item keeps the chosen 0.
    CommChoices chosen = commChoicesFrom(chosenSettings);
    for (std::size_t item = 0; item < chosen.size(); ++item)
        if (commChoices[item] != opened[item]) chosen[item] = commChoices[item];
    applyCommChoices(chosen, chosenSettings);
}

void chooseChangedFeatureItems(const FeatureChoices& opened) {
    FeatureChoices chosen = featureChoicesFrom(chosenSettings);
    for (std::size_t item = 0; item < chosen.size(); ++item)
        if (featureChoices[item] != opened[item]) chosen[item] = featureChoices[item];
    applyFeatureChoices(chosen, chosenSettings);
}

// Works on the shared commChoices and not on terminal, so it must run before
// commChoicesToSettings.
void boundCommChoices() { boundChoices(commChoices, commOptionCounts, defaultCommChoices); }
void boundFeatureChoices() { boundChoices(featureChoices, featureOptionCounts, defaultFeatureChoices); }

// An item number out of range is ignored, but the choice is stored unchecked until applyRunChoices
// bounds it. A given local echo also keeps resetHostModes from restoring the chosen one.
void setRunChoice(int item, int16_t choice) {
    if (item < 0 || item >= commItemCount) return;
    runChoices.given[item] = 1;
    runChoices.choices[item] = choice;
}

void applyRunChoices() {
    bool anyGiven = false;
    for (int16_t given : runChoices.given) anyGiven = anyGiven || given == 1;
    if (!anyGiven) return;
    // Only the live words: the user's own choices (chosenSettings) are what
    // the parameter file keeps.
    settingsToCommChoices();
    // Items not given keep the live values just loaded.
    for (int item = 0; item < commItemCount; ++item)
        if (runChoices.given[item] == 1) commChoices[item] = runChoices.choices[item];
    // A given choice out of range falls back to the built-in default, not to the live value it
    // replaced.
    boundCommChoices();
    commChoicesToSettings();
}

}  // namespace kombu::settings
