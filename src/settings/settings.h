// Settings: the 22 settings words, the choice indices of the two settings
// screens and their translations, the tab stops and send strings, the
// parameter file; the menu engine, the settings screens and the exit question;
// the one-line text field and the prompt built on it.
#pragma once

#include <array>
#include <cstdint>

namespace kombu::settings {

// ---------------------------------------------------------------------------
// Settings model
// ---------------------------------------------------------------------------

struct TerminalSettings {
    int16_t lineSpeed;  // 0 9600, 1 4800, 2 2400, 3 1200 bps, 4.. today's rates (lineSpeedRates)
    int16_t parity;     // 0 none, 1 even, 2 odd
    int16_t dataBits;   // 0 8, 1 7, 2 6, 3 5 bits
    int16_t stopBits;   // 0 one, 1 two
    int16_t xonXoff;
    int16_t hostStatusLine;
    int16_t receiveCrLf;
    int16_t keypadApplication;
    int16_t decKanji;  // 0 Shift-JIS, 1 DEC Kanji; 2 UTF-8, 3 EUC-JP, 4 ISO-2022-JP hosts (Shift-JIS here)
    int16_t autoWrap;
    int16_t sendCrLf;
    int16_t localEcho;
    int16_t showControls;
    int16_t newLine;
    int16_t cursorKeyApplication;
    int16_t receiveBufferSize;  // 0 16 KB, 1 8 KB, 2 4 KB, 3 2 KB
    int16_t bsKeyCode;          // 0 BS, 1 DEL, 2 DEL with the DEL key sending BS
    int16_t portPriority;       // 0..3
    int16_t logSentData;
    int16_t formFeedAsLineFeed;
    int16_t sevenBitCursorKeys;
    int16_t keypadShiftAssign;  // 0 " Normal ", 1 " Shift+ "
    int16_t rtsCts;             // 1: RTS/CTS flow control (then xonXoff is 0)
    // Run-time state kept among the words; neither shown nor stored.
    int16_t statusLineActive;
};

inline constexpr TerminalSettings defaultSettings{.lineSpeed = 0,
                                                  .parity = 0,
                                                  .dataBits = 0,
                                                  .stopBits = 0,
                                                  .xonXoff = 1,
                                                  .hostStatusLine = 0,
                                                  .receiveCrLf = 0,
                                                  .keypadApplication = 0,
                                                  .decKanji = 1,
                                                  .autoWrap = 1,
                                                  .sendCrLf = 0,
                                                  .localEcho = 0,
                                                  .showControls = 0,
                                                  .newLine = 0,
                                                  .cursorKeyApplication = 0,
                                                  .receiveBufferSize = 2,
                                                  .bsKeyCode = 1,
                                                  .portPriority = 1,
                                                  .logSentData = 0,
                                                  .formFeedAsLineFeed = 0,
                                                  .sevenBitCursorKeys = 0,
                                                  .keypadShiftAssign = 1,
                                                  .rtsCts = 0,
                                                  .statusLineActive = 1};

// Bits per second of each lineSpeed value: the PC-9801 BIOS's four first, as
// old parameter files hold them, then the rates of today's serial ports.
constexpr int lineSpeedCount = 13;
inline constexpr std::array<int32_t, lineSpeedCount> lineSpeedRates{9600,  4800,  2400,   1200,   300,    600,   19200,
                                                                    38400, 57600, 115200, 230400, 460800, 921600};

// The live words; every subsystem reads them directly.
inline TerminalSettings terminal = defaultSettings;
// What the user chose: the defaults, what the parameter file gave and what
// was changed on a settings screen.  The modes a host switches (local echo,
// new-line mode, autowrap, cursor keys, keypad, status-line type) and
// settings given for one run change only the live words; the parameter file
// keeps these.
inline TerminalSettings chosenSettings = defaultSettings;

constexpr int commItemCount = 13;
constexpr int featureItemCount = 9;
using CommChoices = std::array<int16_t, commItemCount>;
using FeatureChoices = std::array<int16_t, featureItemCount>;
inline CommChoices commChoices{};
inline FeatureChoices featureChoices{};

// Per column 0..81 the column of the next tab stop to the right, 0xFF for none.
constexpr int tabStopCount = 82;
using TabStopTable = std::array<uint8_t, tabStopCount>;
inline TabStopTable tabStops{};

// Slot 0 the login string, slots 1..14 the send strings; NUL-terminated Shift-JIS.
constexpr int sendStringSlots = 15;
constexpr int sendStringSlotSize = 80;
using SendStringTable = std::array<std::array<char, sendStringSlotSize>, sendStringSlots>;
inline SendStringTable sendStrings{};

inline std::array<char, 256> parameterFilePath{};

constexpr int parameterFileSize = 1326;

void settingsToCommChoices();
void commChoicesToSettings();  // also sets the flow-control thresholds
void settingsToFeatureChoices();
void featureChoicesToSettings();
// The same translations for any set of words.
CommChoices commChoicesOf(const TerminalSettings& words);
FeatureChoices featureChoicesOf(const TerminalSettings& words);
void applyCommChoices(const CommChoices& choices, TerminalSettings& words);
void applyFeatureChoices(const FeatureChoices& choices, TerminalSettings& words);
// A settings screen was confirmed: the items changed from what it opened
// with ('opened') become the user's choice in chosenSettings.
void chooseChangedCommItems(const CommChoices& opened);
void chooseChangedFeatureItems(const FeatureChoices& opened);

// The layout of the previous release: FeatureChoices without its last word.
constexpr int previousParameterFileSize = 1324;

void loadParameterFile(const char* programPath);
// Writes the tab stops, the user's choices and the strings; the result (0, or
// minus a DOS error code) is also kept in lastSaveResult for the way out.
int16_t saveParameterFile();
inline int16_t lastSaveResult = 0;

// One-run choices: an item of the communication screen chosen for this run
// only (from the command line).  setRunChoice records it before start-up;
// applyRunChoices, after the parameter file is read, puts it into the live
// words alone: chosenSettings, and so the file, keep the user's own choice
// unless the user changes the item on the settings screen.
constexpr int commSpeedItem = 0;
constexpr int commDataBitsItem = 1;
constexpr int commParityItem = 2;
constexpr int commStopBitsItem = 3;
constexpr int commFlowItem = 4;
constexpr int commKanjiCodeItem = 5;
constexpr int commLocalEchoItem = 6;
constexpr int commSendCrItem = 7;
constexpr int commReceiveCrItem = 8;
constexpr int16_t flowChoiceXonXoff = 0;
constexpr int16_t flowChoiceNone = 1;
constexpr int16_t flowChoiceRtsCts = 2;
constexpr int16_t kanjiChoiceUtf8 = 2;
constexpr int16_t kanjiChoiceEucJp = 3;
constexpr int16_t kanjiChoiceIso2022Jp = 4;
void setRunChoice(int item, int16_t choice);
void applyRunChoices();
struct RunChoices {
    std::array<int16_t, commItemCount> given;  // 1: a choice for this run was given
    CommChoices choices;                       // the choices given
};
inline RunChoices runChoices{};

// The modes a host switches in the live words.  While the terminal runs only
// these change them (the settings screens change them as the user's choice),
// so the answer to "who sets autowrap" is one grep away.
enum class HostMode : uint8_t {
    autoWrap,              // DECAWM
    newLine,               // LNM
    localEcho,             // SRM
    cursorKeyApplication,  // DECCKM
    keypadApplication,     // DECKPAM, DECKPNM
};
void setHostMode(HostMode mode, int16_t value);
// DECSTR: the cursor and keypad keys as at power-up, autowrap as the user chose it.
void softResetHostModes();
// RIS: every mode and the status line back to what the user chose; local
// echo given for this run stays as given.
void resetHostModes();
// DECSSDT: the host's status line (1) or the console's key line (0) on row 24.
void selectHostStatusLine(int16_t hostWritable);
// DECSASD: the host writes to the status line (1) or the main display (0).
void selectStatusLineActive(int16_t active);

// ---------------------------------------------------------------------------
// Menu engine, settings screens, exit question
// ---------------------------------------------------------------------------

// A menu shows at most four options of an item side by side; an item with
// more (the line speeds) shows four of them at a time and scrolls.
constexpr int16_t maxMenuOptions = 13;
constexpr int16_t shownMenuOptions = 4;

struct MenuItem {
    char title[15];                   // 14 bytes, space-padded, NUL
    int16_t optionCount;              // 1..maxMenuOptions
    char options[maxMenuOptions][9];  // 8 bytes each, NUL, in the order shown
    // The choice value of each option as shown, where it is not the option's
    // place (the line speeds keep the values old parameter files hold).
    const int16_t* optionValues = nullptr;
};

extern const std::array<MenuItem, commItemCount> commMenuItems;
extern const std::array<MenuItem, featureItemCount> featureMenuItems;

// Returns the key that ended the menu: keys::returnKey (RET) or keys::escape (ESC).
uint16_t runMenu(const char* title, int16_t left, int16_t top, int16_t width, int16_t itemCount, const MenuItem* items,
                 int16_t* choices);
void openCommSettingsScreen();
void openFeatureSettingsScreen();
// 0 when the user confirms the exit, 1 otherwise.
int16_t confirmExit(int16_t left, int16_t top);
void drawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom);

// ---------------------------------------------------------------------------
// Line input and prompts
// ---------------------------------------------------------------------------

// Edits text (a NUL-terminated buffer of 80 bytes) at (column, row); at most
// maxLen - 1 bytes.  Returns keys::returnKey, keys::escape, and with
// allowUpDown keys::up / keys::down.
uint16_t lineInput(int16_t allowUpDown, int16_t column, int16_t row, int16_t maxLen, char* text);
// Framed prompt on rows row..row+2; returns keys::returnKey or keys::escape.
uint16_t promptLine(int16_t row, const char* title, char* text);

// Puts every variable of this subsystem back to its value at program start.
void resetState();

}  // namespace kombu::settings
