// The settings words and the option indices of the two settings screens.
#include "settings/settings.h"

#include <cstddef>

#include "core/core.h"
#include "settings/choice_bounds.h"

namespace kombu::settings {

namespace {

constexpr int16_t onWhenZero(int16_t value) { return value == 0 ? 1 : 0; }
constexpr int16_t onWhenOne(int16_t value) { return value == 1 ? 1 : 0; }
constexpr int16_t onWhenNonZero(int16_t value) { return value != 0 ? 1 : 0; }

constexpr CommChoices commChoicesFrom(const TerminalSettings& s) {
    return CommChoices{
        s.lineSpeed,
        s.dataBits,  // the screen lists data bits before parity
        s.parity,
        s.stopBits,
        int16_t(s.xonXoff == 1 ? 0 : 1),
        onWhenOne(s.decKanji),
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
        onWhenZero(s.logSentData),          // option 0 is "log sent data"
        onWhenNonZero(s.formFeedAsLineFeed),
        onWhenZero(s.sevenBitCursorKeys),   // option 0 is the 7-bit form
        onWhenNonZero(s.keypadShiftAssign),
    };
}

constexpr std::array<int16_t, commItemCount> commOptionCounts{4, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4};
constexpr std::array<int16_t, featureItemCount> featureOptionCounts{3, 2, 2, 2, 4, 2, 2, 2, 2};
constexpr CommChoices defaultCommChoices = commChoicesFrom(defaultSettings);
constexpr FeatureChoices defaultFeatureChoices = featureChoicesFrom(defaultSettings);

template <typename Choices, typename Counts>
void boundChoices(Choices& choices, const Counts& counts, const Choices& defaults) {
    for (std::size_t item = 0; item < choices.size(); ++item)
        if (choices[item] < 0 || choices[item] >= counts[item]) choices[item] = defaults[item];
}

}  // namespace

void settingsToCommChoices() { commChoices = commChoicesFrom(terminal); }

void commChoicesToSettings() {
    const CommChoices& c = commChoices;
    terminal.lineSpeed = c[0];
    terminal.dataBits = c[1];
    terminal.parity = c[2];
    terminal.stopBits = c[3];
    terminal.xonXoff = onWhenZero(c[4]);
    terminal.decKanji = onWhenOne(c[5]);
    terminal.localEcho = onWhenZero(c[6]);
    terminal.sendCrLf = onWhenOne(c[7]);
    terminal.receiveCrLf = onWhenOne(c[8]);
    terminal.autoWrap = onWhenZero(c[9]);
    terminal.showControls = onWhenZero(c[10]);
    terminal.hostStatusLine = onWhenOne(c[11]);
    terminal.receiveBufferSize = c[12];
    core::setFlowThresholds();
}

void settingsToFeatureChoices() { featureChoices = featureChoicesFrom(terminal); }

void featureChoicesToSettings() {
    const FeatureChoices& c = featureChoices;
    terminal.bsKeyCode = c[0];
    terminal.newLine = onWhenNonZero(c[1]);
    terminal.cursorKeyApplication = onWhenNonZero(c[2]);
    terminal.keypadApplication = onWhenNonZero(c[3]);
    terminal.portPriority = c[4];
    terminal.logSentData = onWhenZero(c[5]);
    terminal.formFeedAsLineFeed = onWhenNonZero(c[6]);
    terminal.sevenBitCursorKeys = c[7] != 1 ? 1 : 0;
    terminal.keypadShiftAssign = onWhenNonZero(c[8]);
}

void boundCommChoices() { boundChoices(commChoices, commOptionCounts, defaultCommChoices); }
void boundFeatureChoices() { boundChoices(featureChoices, featureOptionCounts, defaultFeatureChoices); }

}  // namespace kombu::settings
