#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyboard/keyboard.h"
#include "settings/settings.h"
#include "support/scenario.h"

namespace kombu::settings {
namespace {

namespace mm = memory_machine;
using Bytes = std::vector<uint8_t>;

constexpr CommChoices defaultCommScreen{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 2};
constexpr FeatureChoices defaultFeatureScreen{1, 0, 0, 0, 1, 1, 0, 1, 1};

TabStopTable defaultTabStops() {
    TabStopTable t{};
    for (int i = 0; i < tabStopCount; ++i) t[i] = uint8_t((i / 8 + 1) * 8);
    return t;
}

// Every word away from its default, each within its range.
constexpr TerminalSettings otherSettings{.lineSpeed = 3,
                                         .parity = 2,
                                         .dataBits = 1,
                                         .stopBits = 1,
                                         .xonXoff = 0,
                                         .hostStatusLine = 1,
                                         .receiveCrLf = 1,
                                         .keypadApplication = 1,
                                         .decKanji = 0,
                                         .autoWrap = 0,
                                         .sendCrLf = 1,
                                         .localEcho = 1,
                                         .showControls = 1,
                                         .newLine = 1,
                                         .cursorKeyApplication = 1,
                                         .receiveBufferSize = 0,
                                         .bsKeyCode = 2,
                                         .portPriority = 3,
                                         .logSentData = 1,
                                         .formFeedAsLineFeed = 1,
                                         .sevenBitCursorKeys = 1,
                                         .keypadShiftAssign = 0,
                                         .rtsCts = 0,
                                         .statusLineActive = 1};

void expectSameSettings(const TerminalSettings& a, const TerminalSettings& b) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
#define KOMBU_FIELD(f) EXPECT_EQ(a.f, b.f) << #f
    KOMBU_FIELD(lineSpeed);
    KOMBU_FIELD(parity);
    KOMBU_FIELD(dataBits);
    KOMBU_FIELD(stopBits);
    KOMBU_FIELD(xonXoff);
    KOMBU_FIELD(hostStatusLine);
    KOMBU_FIELD(receiveCrLf);
    KOMBU_FIELD(keypadApplication);
    KOMBU_FIELD(decKanji);
    KOMBU_FIELD(autoWrap);
    KOMBU_FIELD(sendCrLf);
    KOMBU_FIELD(localEcho);
    KOMBU_FIELD(showControls);
    KOMBU_FIELD(newLine);
    KOMBU_FIELD(cursorKeyApplication);
    KOMBU_FIELD(receiveBufferSize);
    KOMBU_FIELD(bsKeyCode);
    KOMBU_FIELD(portPriority);
    KOMBU_FIELD(logSentData);
    KOMBU_FIELD(formFeedAsLineFeed);
    KOMBU_FIELD(sevenBitCursorKeys);
    KOMBU_FIELD(keypadShiftAssign);
    KOMBU_FIELD(rtsCts);
#undef KOMBU_FIELD
}

class ParameterFile : public ::testing::Test {
protected:
    void SetUp() override { freshStart(); }

    // What start-up does before the file is read.
    void freshStart() {
        resetState();
        sendStrings = {};
        tabStops = defaultTabStops();
    }
    void load() { loadParameterFile(programPath.c_str()); }

    std::map<std::string, std::string>& files() const { return scenario.machine().files; }
    void writeFile(const Bytes& bytes) { files()[filePath] = std::string(bytes.begin(), bytes.end()); }
    Bytes readFile() const {
        auto file = files().find(filePath);
        return file == files().end() ? Bytes() : Bytes(file->second.begin(), file->second.end());
    }

    // A well-formed file of non-default contents, as the terminal saves it.
    Bytes savedImage() {
        terminal = chosenSettings = otherSettings;
        for (int i = 0; i < tabStopCount; ++i) tabStops[i] = uint8_t(i < 40 ? 40 : 0xFF);
        for (int k = 0; k < sendStringSlots; ++k)
            std::snprintf(sendStrings[k].data(), sendStringSlotSize, "string %d", k);
        loadParameterFile(programPath.c_str());  // only to set the path; no file yet
        saveParameterFile();
        Bytes image = readFile();
        files().erase(filePath);
        freshStart();
        return image;
    }

    testing::Scenario scenario;
    std::string programPath = "A:\\KOMBU\\KOMBU.EXE";
    std::string filePath = "A:\\KOMBU\\KOMBU.prm";
};

TEST_F(ParameterFile, WithoutAFileTheDefaultsStayAndAreSavedInTheLayout) {
    load();
    EXPECT_EQ(std::string(parameterFilePath.data()), filePath);
    expectSameSettings(terminal, defaultSettings);
    EXPECT_EQ(tabStops, defaultTabStops());

    settingsToCommChoices();
    settingsToFeatureChoices();
    EXPECT_EQ(commChoices, defaultCommScreen);
    EXPECT_EQ(featureChoices, defaultFeatureScreen);

    commChoices = {};  // stale working copies: the file must record the live words
    featureChoices = {};
    saveParameterFile();
    Bytes expected(parameterFileSize, 0);
    TabStopTable tabs = defaultTabStops();
    std::copy(tabs.begin(), tabs.end(), expected.begin());
    for (int i = 0; i < commItemCount; ++i) expected[82 + 2 * i] = uint8_t(defaultCommScreen[i]);
    for (int i = 0; i < featureItemCount; ++i) expected[108 + 2 * i] = uint8_t(defaultFeatureScreen[i]);
    EXPECT_EQ(readFile(), expected);
}

// The modes a host switches are for the run: the next session starts with
// what the user chose, whichever way the host turned them.  Tab stops, which
// only the host sets, are kept.
TEST_F(ParameterFile, ModesTheHostSwitchesAreNotSavedButItsTabStopsAre) {
    TerminalSettings modesOn = otherSettings;
    modesOn.showControls = 0;  // the host's sequences are to act, not to be shown
    struct Case {
        const char* name;
        TerminalSettings chosen;
        const char* host;
    };
    const Case cases[] = {
        {"host turns them on", defaultSettings, "\x1b[12h\x1b[20h\x1b[?7l\x1b[?1h\x1b=\x1b[2$~"},
        {"host turns them off", modesOn, "\x1b[12l\x1b[20l\x1b[?7h\x1b[?1l\x1b>\x1b[0$~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();  // the path
        terminal = chosenSettings = c.chosen;
        saveParameterFile();
        freshStart();
        load();
        scenario.openLine();
        scenario.host(c.host).host("\x1b[3g\x1b[1;10H\x1bH\x1b[1;50H\x1bH").receive();
        for (auto word : {&TerminalSettings::localEcho, &TerminalSettings::newLine, &TerminalSettings::autoWrap,
                          &TerminalSettings::cursorKeyApplication, &TerminalSettings::keypadApplication,
                          &TerminalSettings::hostStatusLine})
            EXPECT_NE(terminal.*word, c.chosen.*word);
        const TabStopTable hostTabs = tabStops;
        EXPECT_EQ(hostTabs[0], 9);

        saveParameterFile();
        freshStart();
        load();
        expectSameSettings(terminal, c.chosen);
        EXPECT_EQ(tabStops, hostTabs);
        freshStart();
    }
}

// On a settings screen the user chooses the items he changes; an item left as
// shown keeps the earlier choice, even where the host has switched it.
TEST_F(ParameterFile, ASettingsScreenSavesTheItemsTheUserChanged) {
    load();
    scenario.openLine();
    terminal.xonXoff = chosenSettings.xonXoff = 0;  // no XOFF/XON around the screens
    scenario.host("\x1b[?7l\x1b[?1h").receive();    // autowrap off, application cursor keys
    scenario.key(keyboard::keys::right).key('\r');  // line speed 9600 -> 4800
    openCommSettingsScreen();
    scenario.key(keyboard::keys::right).key('\r');  // BS key: DEL -> exchanged
    openFeatureSettingsScreen();
    EXPECT_EQ(terminal.lineSpeed, 1);
    EXPECT_EQ(terminal.autoWrap, 0);
    EXPECT_EQ(terminal.cursorKeyApplication, 1);

    saveParameterFile();
    freshStart();
    load();
    TerminalSettings expected = defaultSettings;
    expected.xonXoff = 0;
    expected.lineSpeed = 1;
    expected.bsKeyCode = 2;
    expectSameSettings(terminal, expected);
}

TEST_F(ParameterFile, TranslationsFollowTheScreensItemOrder) {
    terminal = otherSettings;
    settingsToCommChoices();
    settingsToFeatureChoices();
    EXPECT_EQ(commChoices, (CommChoices{3, 1, 2, 1, 1, 0, 0, 1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(featureChoices, (FeatureChoices{2, 1, 1, 1, 3, 0, 1, 0, 0}));
    terminal = defaultSettings;
    commChoicesToSettings();
    featureChoicesToSettings();
    expectSameSettings(terminal, otherSettings);
}

TEST_F(ParameterFile, SaveAndLoadReproduceLiveSettingsTabStopsAndStrings) {
    for (const TerminalSettings& live : {otherSettings, defaultSettings}) {
        load();
        terminal = chosenSettings = live;
        tabStops.fill(0xFF);
        tabStops[3] = 77;  // as left by the host's HTS / TBC
        sendStrings[0][0] = 'L';
        std::strcpy(sendStrings[14].data(), "\x88\x9F last");
        const TabStopTable tabs = tabStops;
        const SendStringTable strings = sendStrings;
        saveParameterFile();
        ASSERT_EQ(readFile().size(), size_t(parameterFileSize));

        freshStart();
        load();
        expectSameSettings(terminal, live);
        EXPECT_EQ(tabStops, tabs);
        EXPECT_EQ(sendStrings, strings);
        freshStart();
    }
}

TEST_F(ParameterFile, WordsAreLittleEndianInTheirBlocks) {
    Bytes image = savedImage();
    // comm item 0 (line speed) and 12 (buffer size), feature item 4 (priority)
    EXPECT_EQ(image[82], 3);
    EXPECT_EQ(image[83], 0);
    EXPECT_EQ(image[82 + 24], 0);
    EXPECT_EQ(image[108 + 8], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[126 + 80 * 2])), "string 2");
}

TEST_F(ParameterFile, AShortFileFillsOnlyTheBlocksItCompletes) {
    const Bytes full = savedImage();
    ASSERT_EQ(full.size(), size_t(parameterFileSize));
    const TabStopTable fileTabs = [&] {
        TabStopTable t{};
        std::copy_n(full.begin(), tabStopCount, t.begin());
        return t;
    }();
    struct Case {
        size_t size;
        size_t tabBytes;  // bytes of the tab-stop table taken from the file
        int commWords;    // whole CommChoices words taken from the file
        bool settingsSet;
        size_t stringBytes;
    } cases[] = {
        {0, 0, 0, false, 0},     {50, 50, 0, false, 0},  {82, 82, 0, false, 0},    {95, 82, 6, false, 0},
        {108, 82, 13, false, 0}, {126, 82, 13, true, 0}, {500, 82, 13, true, 374},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        freshStart();
        writeFile(Bytes(full.begin(), full.begin() + long(c.size)));
        load();

        TabStopTable tabs = defaultTabStops();
        std::copy_n(fileTabs.begin(), c.tabBytes, tabs.begin());
        EXPECT_EQ(tabs, tabStops);
        for (int i = 0; i < c.commWords; ++i) EXPECT_EQ(commChoices[i], full[82 + 2 * i] | full[83 + 2 * i] << 8) << i;
        if (c.size == 95) {
            EXPECT_EQ(commChoices[6], full[94]);  // the low byte alone
        }
        expectSameSettings(terminal, c.settingsSet ? otherSettings : defaultSettings);

        const char* strings = sendStrings[0].data();
        EXPECT_EQ(std::memcmp(strings, &full[126], c.stringBytes), 0);
        for (size_t i = c.stringBytes; i < size_t(sendStringSlots * sendStringSlotSize); ++i)
            ASSERT_EQ(strings[i], 0) << i;
    }
}

// A file of the previous release (1324 bytes, no keypad assignment word) is
// read as that layout, the word taking " Shift+ " as prmconv gives it, and
// the save writes it in the current layout: what prmconv would have made.
TEST_F(ParameterFile, AnOldLayoutFileIsReadAsSuchAndSavedInTheCurrentOne) {
    Bytes converted = savedImage();
    converted[124] = 1;  // " Shift+ ", the value the conversion inserts
    converted[125] = 0;
    std::memset(&converted[126], 0, 80);
    std::strcpy(reinterpret_cast<char*>(&converted[126]), "LOGIN");
    std::memset(&converted[126 + 80 * 14], 'z', 79);
    Bytes old(converted.begin(), converted.begin() + 124);
    old.insert(old.end(), converted.begin() + 126, converted.end());
    ASSERT_EQ(old.size(), 1324u);
    writeFile(old);
    load();

    for (int i = 0; i < 8; ++i) EXPECT_EQ(featureChoices[i], old[108 + 2 * i]) << i;
    TerminalSettings expected = otherSettings;
    expected.keypadShiftAssign = 1;
    expectSameSettings(terminal, expected);
    expectSameSettings(chosenSettings, expected);
    EXPECT_STREQ(sendStrings[0].data(), "LOGIN");
    EXPECT_STREQ(sendStrings[2].data(), "string 2");
    EXPECT_EQ(std::string(sendStrings[14].data()), std::string(79, 'z'));

    EXPECT_EQ(saveParameterFile(), 0);
    EXPECT_EQ(readFile(), converted);
}

// Only 1324 bytes exactly are the previous layout; other short files are
// current files cut short.
TEST_F(ParameterFile, OnlyTheOldSizeIsTheOldLayout) {
    const Bytes full = savedImage();
    for (std::size_t size : {1323u, 1325u}) {
        SCOPED_TRACE(size);
        writeFile(Bytes(full.begin(), full.begin() + long(size)));
        load();
        expectSameSettings(terminal, otherSettings);
        EXPECT_STREQ(sendStrings[1].data(), "string 1");
        freshStart();
    }
}

TEST_F(ParameterFile, ThePathReplacesTheLastDotsTail) {
    struct Case {
        std::string program, file;
    } cases[] = {
        {"A:\\BIN\\KOMBU.EXE", "A:\\BIN\\KOMBU.prm"},
        {"/opt/v1.2/kombu", "/opt/v1.prm"},  // a dot in a directory counts
        {"run.kombu.exe", "run.kombu.prm"},
        {"/usr/bin/kombu", ""},
        {"", ""},
        {"/" + std::string(260, 'a') + ".EXE", ""},  // does not fit: no file
        {std::string(251, 'a') + ".EXE", std::string(251, 'a') + ".prm"},
        {std::string(252, 'a') + ".EXE", ""},
    };
    for (const Case& c : cases) {
        parameterFilePath.fill('x');
        loadParameterFile(c.program.c_str());
        EXPECT_EQ(std::string(parameterFilePath.data()), c.file) << c.program;
        if (c.file.empty()) {
            for (char byte : parameterFilePath) ASSERT_EQ(byte, 0);
        }
    }
}

TEST_F(ParameterFile, APathWithoutADotReadsAndWritesNothing) {
    writeFile(savedImage());
    files()["A:\\KOMBU\\kombu.prm"] = files()[filePath];
    files()["A:\\KOMBU\\kombu"] = files()[filePath];
    const auto before = files();
    scenario.machine().events.clear();
    loadParameterFile("A:\\KOMBU\\kombu");
    expectSameSettings(terminal, defaultSettings);
    EXPECT_EQ(tabStops, defaultTabStops());
    terminal.lineSpeed = chosenSettings.lineSpeed = 2;
    EXPECT_EQ(saveParameterFile(), 0);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(mm::eventHappened("replaceFile"));
}

// A save is one whole replacement: it fails as a whole, leaving the old file
// as it was, and says so to the way out.
TEST_F(ParameterFile, AFailedSaveLeavesTheOldFileWhole) {
    const Bytes old = savedImage();
    for (int16_t error : {platform::dosDiskFull, platform::dosPathNotFound, platform::dosAccessDenied}) {
        SCOPED_TRACE(error);
        writeFile(old);
        load();
        terminal.lineSpeed = chosenSettings.lineSpeed = 0;
        tabStops.fill(0xFF);
        scenario.machine().replaceFailure = error;
        EXPECT_EQ(saveParameterFile(), -error);
        EXPECT_EQ(lastSaveResult, -error);
        EXPECT_EQ(readFile(), old);
        scenario.machine().replaceFailure = 0;
        EXPECT_EQ(saveParameterFile(), 0);
        EXPECT_EQ(lastSaveResult, 0);
        EXPECT_NE(readFile(), old);
        freshStart();
    }
}

void expectInBounds() {
    const TerminalSettings& t = terminal;
    EXPECT_TRUE(t.lineSpeed >= 0 && t.lineSpeed <= 3);
    EXPECT_TRUE(t.lineSpeed >= 0 && t.lineSpeed < lineSpeedCount);
    EXPECT_TRUE(t.dataBits >= 0 && t.dataBits <= 3);
    EXPECT_TRUE(t.parity >= 0 && t.parity <= 2);
    EXPECT_TRUE(t.stopBits >= 0 && t.stopBits <= 1);
    EXPECT_TRUE(t.receiveBufferSize >= 0 && t.receiveBufferSize <= 3);
    EXPECT_TRUE(t.bsKeyCode >= 0 && t.bsKeyCode <= 2);
    EXPECT_TRUE(t.portPriority >= 0 && t.portPriority <= 3);
    for (int16_t flag : {t.xonXoff, t.hostStatusLine, t.receiveCrLf, t.keypadApplication, t.decKanji, t.autoWrap,
                         t.sendCrLf, t.localEcho, t.showControls, t.newLine, t.cursorKeyApplication, t.logSentData,
                         t.formFeedAsLineFeed, t.sevenBitCursorKeys, t.keypadShiftAssign, t.rtsCts})
        EXPECT_TRUE(flag == 0 || flag == 1);
    EXPECT_FALSE(t.xonXoff == 1 && t.rtsCts == 1);
    constexpr int16_t commCounts[] = {13, 4, 3, 2, 3, 2, 2, 2, 2, 2, 2, 2, 4};
    constexpr int16_t featureCounts[] = {3, 2, 2, 2, 4, 2, 2, 2, 2};
    for (int i = 0; i < commItemCount; ++i) EXPECT_TRUE(commChoices[i] >= 0 && commChoices[i] < commCounts[i]) << i;
    for (int i = 0; i < featureItemCount; ++i)
        EXPECT_TRUE(featureChoices[i] >= 0 && featureChoices[i] < featureCounts[i]) << i;
    for (const auto& slot : sendStrings) EXPECT_NE(std::memchr(slot.data(), 0, slot.size()), nullptr);
}

TEST_F(ParameterFile, RandomBytesLoadWithinBounds) {
    std::mt19937 random(1326);
    for (size_t size : {1326u, 1326u, 1326u, 126u, 2000u}) {
        Bytes noise(size);
        for (auto& byte : noise) byte = uint8_t(random());
        freshStart();
        writeFile(noise);
        load();
        expectInBounds();
    }
}

TEST_F(ParameterFile, OutOfRangeIndicesTakeTheItemsDefault) {
    Bytes image = savedImage();
    const int16_t bad[] = {-1, 13, 0x7FFF, int16_t(0x8000)};
    for (int16_t value : bad) {
        SCOPED_TRACE(value);
        Bytes damaged = image;
        for (int i = 0; i < commItemCount + featureItemCount; ++i) {
            damaged[82 + 2 * i] = uint8_t(uint16_t(value) & 0xFF);
            damaged[83 + 2 * i] = uint8_t(uint16_t(value) >> 8);
        }
        freshStart();
        writeFile(damaged);
        load();
        expectInBounds();
        // 13 is past the last line speed; the items of fewer options share
        // the same rule.
        expectSameSettings(terminal, defaultSettings);
    }
    // An index that fits its item is kept even when others are damaged.
    image[82 + 2 * 2] = 9;  // parity
    freshStart();
    writeFile(image);
    load();
    EXPECT_EQ(terminal.parity, defaultSettings.parity);
    EXPECT_EQ(terminal.lineSpeed, otherSettings.lineSpeed);
}

TEST_F(ParameterFile, UnterminatedStringsEndWithinTheirSlot) {
    Bytes image = savedImage();
    std::memset(&image[126], 'A', 80 * 15);
    writeFile(image);
    load();
    expectInBounds();
    for (const auto& slot : sendStrings) EXPECT_EQ(std::string(slot.data()), std::string(79, 'A'));
    expectSameSettings(terminal, otherSettings);
}

TEST_F(ParameterFile, EveryLineSpeedAndFlowChoiceIsReadAndWrittenBackAsItIs) {
    // Values 0..3 are the PC-9801's four speeds, as old files hold them; the
    // rest are the rates added since.  Flow choice 2 is RTS/CTS.
    const Bytes image = savedImage();
    for (int16_t speed = 0; speed < lineSpeedCount; ++speed) {
        for (int16_t flow : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << "speed " << speed << " flow " << flow);
            Bytes file = image;
            file[82] = uint8_t(speed);
            file[82 + 2 * 4] = uint8_t(flow);
            freshStart();
            writeFile(file);
            load();
            EXPECT_EQ(terminal.lineSpeed, speed);
            EXPECT_EQ(terminal.xonXoff, flow == 0 ? 1 : 0);
            EXPECT_EQ(terminal.rtsCts, flow == 2 ? 1 : 0);
            saveParameterFile();
            EXPECT_EQ(readFile(), file);
        }
    }
}

TEST_F(ParameterFile, EveryKanjiCodeIsReadAndWrittenBackInTheSameWord) {
    // 0 Shift-JIS and 1 DEC Kanji as older files hold them; 2..4 the hosts
    // of their own code.  Out of range, the default (DEC Kanji).
    const Bytes image = savedImage();
    for (int16_t code = 0; code <= 5; ++code) {
        SCOPED_TRACE(::testing::Message() << "code " << code);
        Bytes file = image;
        file[82 + 2 * 5] = uint8_t(code);
        freshStart();
        writeFile(file);
        load();
        EXPECT_EQ(terminal.decKanji, code <= 4 ? code : 1);
        saveParameterFile();
        Bytes written = readFile();
        ASSERT_EQ(written.size(), size_t(parameterFileSize));
        if (code <= 4) {
            EXPECT_EQ(written, file);
        }
        EXPECT_EQ(written[82 + 2 * 5], code <= 4 ? code : 1);
    }
}

TEST_F(ParameterFile, RunChoicesHoldForTheRunAndTheFileKeepsItsOwn) {
    const Bytes image = savedImage();  // 1200 bps, 7 bits, odd, 2 stop bits, no flow control
    writeFile(image);
    setRunChoice(commSpeedItem, 9);  // 115200
    setRunChoice(commFlowItem, flowChoiceRtsCts);
    setRunChoice(commKanjiCodeItem, 1);
    load();
    applyRunChoices();
    EXPECT_EQ(terminal.lineSpeed, 9);
    EXPECT_EQ(terminal.rtsCts, 1);
    EXPECT_EQ(terminal.xonXoff, 0);
    EXPECT_EQ(terminal.decKanji, 1);
    EXPECT_EQ(terminal.dataBits, otherSettings.dataBits);  // not given: the file's
    saveParameterFile();
    EXPECT_EQ(readFile(), image);

    // Without a file the defaults are what the file gets.
    files().erase(filePath);
    freshStart();
    setRunChoice(commParityItem, 1);
    load();
    applyRunChoices();
    EXPECT_EQ(terminal.parity, 1);
    saveParameterFile();
    Bytes saved = readFile();
    EXPECT_EQ(saved[82 + 2 * commParityItem], 0);
}

TEST_F(ParameterFile, WhatTheUserChangesOnTheScreenIsSavedOverARunChoice) {
    const Bytes image = savedImage();  // 1200 bps, odd parity
    writeFile(image);
    setRunChoice(commSpeedItem, 9);   // 115200
    setRunChoice(commParityItem, 1);  // even
    load();
    applyRunChoices();
    scenario.openLine();
    // On the screen: parity from even to odd (the file's own value, chosen
    // again), the speed left as the run has it.
    for (uint16_t key : {keyboard::keys::down, keyboard::keys::down, keyboard::keys::right, keyboard::keys::returnKey})
        scenario.key(key);
    openCommSettingsScreen();
    EXPECT_EQ(terminal.lineSpeed, 9);
    EXPECT_EQ(terminal.parity, 2);
    saveParameterFile();
    EXPECT_EQ(readFile(), image);

    // The speed changed on the screen is the user's now.
    for (uint16_t key : {keyboard::keys::right, keyboard::keys::returnKey}) scenario.key(key);  // 115200 -> 57600
    openCommSettingsScreen();
    saveParameterFile();
    Bytes expected = image;
    expected[82] = 8;
    EXPECT_EQ(readFile(), expected);
}

}  // namespace
}  // namespace kombu::settings
