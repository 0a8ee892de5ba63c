// The menu engine, the communication and function settings screens, the exit
// question and the frame they (and the prompts) are drawn with.
#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "settings/settings.h"

namespace kombu::settings {

namespace {

using keyboard::KeyCode;

using keyboard::keys::ctrlD;
using keyboard::keys::ctrlE;
using keyboard::keys::ctrlS;
using keyboard::keys::ctrlX;

constexpr int16_t lastColumn = 79;
constexpr int16_t lastRow = 24;

// Column of the separator that splits the titles from the options.
constexpr int16_t separatorOffset = 17;
constexpr int16_t titleOffset = 2;
constexpr int16_t firstOptionOffset = 19;
constexpr int16_t optionSpacing = 10;

int16_t clampColumn(int16_t column) { return column < 0 ? 0 : (column > lastColumn ? lastColumn : column); }
int16_t clampRow(int16_t row) { return row < 0 ? 0 : (row > lastRow ? lastRow : row); }

// A window near the screen's edge would otherwise hide and blank cells
// outside the text planes.
void hideOnScreen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    display::hideRectangle(clampColumn(left), clampRow(top), clampColumn(right), clampRow(bottom));
}

void eraseOnScreen(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    display::eraseRectangle(clampColumn(left), clampRow(top), clampColumn(right), clampRow(bottom));
}

void putTextAt(int16_t column, int16_t row, int16_t colour, const char* text) {
    display::setColour(colour);
    display::moveCursorAbsolute(column, row);
    display::putTerminalString(text);
}

// The option shown at a place of an item, and back.  A choice taken from a
// damaged parameter file may match no option; it is shown as no option at
// all and the arrows bring it back.
int16_t optionValue(const MenuItem& item, int16_t position) {
    return item.optionValues != nullptr ? item.optionValues[position] : position;
}

int16_t optionPosition(const MenuItem& item, int16_t choice) {
    for (int16_t position = 0; position < item.optionCount && position < maxMenuOptions; ++position)
        if (optionValue(item, position) == choice) return position;
    return -1;
}

// The first of the options shown side by side: all of them when they fit;
// otherwise four, starting where the item's first value stands, moved as
// little as the chosen one needs.
int16_t clampFirstShown(const MenuItem& item, int16_t first) {
    const int16_t last = static_cast<int16_t>(item.optionCount - shownMenuOptions);
    if (last <= 0) return 0;
    return first < 0 ? 0 : (first > last ? last : first);
}

int16_t firstShownFor(const MenuItem& item, int16_t position, int16_t first) {
    if (position >= 0 && position < first) first = position;
    if (position >= first + shownMenuOptions) first = static_cast<int16_t>(position - shownMenuOptions + 1);
    return clampFirstShown(item, first);
}

int16_t homeFirstShown(const MenuItem& item, int16_t choice) {
    return firstShownFor(item, optionPosition(item, choice), clampFirstShown(item, optionPosition(item, 0)));
}

void drawOptionAt(int16_t left, int16_t row, const MenuItem& item, int16_t position, int16_t first, int16_t colour) {
    const int16_t slot = static_cast<int16_t>(position - first);
    if (position < 0 || slot < 0 || slot >= shownMenuOptions) return;
    putTextAt(static_cast<int16_t>(left + firstOptionOffset + optionSpacing * slot), row, colour,
              item.options[position]);
}

// Every option shown of an item, the chosen one highlighted; an item that
// scrolls has a mark on each side where more options lie.
void drawOptions(int16_t left, int16_t row, const MenuItem& item, int16_t choice, int16_t first) {
    const int16_t chosen = optionPosition(item, choice);
    for (int16_t slot = 0; slot < shownMenuOptions && first + slot < item.optionCount; ++slot) {
        const auto position = static_cast<int16_t>(first + slot);
        drawOptionAt(left, row, item, position, first,
                     position == chosen ? display::highlightColour : display::textColour);
    }
    if (item.optionCount <= shownMenuOptions) return;
    putTextAt(static_cast<int16_t>(left + firstOptionOffset - 1), row, display::textColour, first > 0 ? "<" : " ");
    putTextAt(static_cast<int16_t>(left + firstOptionOffset + optionSpacing * shownMenuOptions - 2), row,
              display::textColour, first + shownMenuOptions < item.optionCount ? ">" : " ");
}

int16_t nextOption(const MenuItem& item, int16_t choice) {
    const int16_t position = optionPosition(item, choice);
    if (position < 0 || position + 1 >= item.optionCount) return optionValue(item, 0);
    return optionValue(item, static_cast<int16_t>(position + 1));
}

int16_t previousOption(const MenuItem& item, int16_t choice) {
    const int16_t position = optionPosition(item, choice);
    if (position <= 0) return optionValue(item, static_cast<int16_t>(item.optionCount - 1));
    return optionValue(item, static_cast<int16_t>(position - 1));
}

// Fastest first, as the PC-9801's own four were listed; each keeps its value.
constexpr int16_t lineSpeedOptionValues[lineSpeedCount] = {12, 11, 10, 9, 8, 7, 6, 0, 1, 2, 3, 5, 4};

}  // namespace

const std::array<MenuItem, commItemCount> commMenuItems{{
    {"通信速度      ",
     lineSpeedCount,
     {"921600  ", "460800  ", "230400  ", "115200  ", "57600bps", "38400bps", "19200bps", "9600 bps", "4800 bps",
      "2400 bps", "1200 bps", "600 bps ", "300 bps "},
     lineSpeedOptionValues},
    {"データビット  ", 4, {"８ビット", "７ビット", "６ビット", "５ビット"}},
    {"パリティ      ", 3, {"な    し", "偶    数", "奇    数", "        "}},
    {"ストップビット", 2, {"１ビット", "２ビット", "        ", "        "}},
    {"フロー制御    ", 3, {"あ    り", "な    し", "RTS/CTS ", "        "}},
    {"漢字コード    ", 5, {"ＭＳ漢字", "DEC 漢字", "UTF-8   ", "EUC-JP  ", "JIS     "}},
    {"ローカルエコー", 2, {"あ    り", "な    し", "        ", "        "}},
    {"送信ＣＲコード", 2, {"ＣＲのみ", "ＣＲＬＦ", "        ", "        "}},
    {"受信ＣＲコード", 2, {"ＣＲのみ", "ＣＲＬＦ", "        ", "        "}},
    {"オートラップ  ", 2, {"あ    り", "な    し", "        ", "        "}},
    {"制御文字表示  ", 2, {"あ    り", "な    し", "        ", "        "}},
    {"ステータス行  ", 2, {"ﾛｰｶﾙ制御", "ﾎｽﾄ 制御", "        ", "        "}},
    {"受信ﾊﾞｯﾌｧｻｲｽﾞ ", 4, {"16ｷﾛﾊﾞｲﾄ", "8 ｷﾛﾊﾞｲﾄ", "4 ｷﾛﾊﾞｲﾄ", "2 ｷﾛﾊﾞｲﾄ"}},
}};

// "通　　常" and the priority options use full-width spaces.
const std::array<MenuItem, featureItemCount> featureMenuItems{{
    {"ＢＳキーコード", 3, {"ＢＳｺｰﾄﾞ", "DEL ｺｰﾄﾞ", "DEL 交換", "        "}},
    {"ニューライン  ", 2, {"改行のみ", "復帰追加", "        ", "        "}},
    {"カーソルキー  ", 2, {"通　　常", "Apr ﾓｰﾄﾞ", "        ", "        "}},
    {"補助ｷｰﾊﾟｯﾄﾞ   ", 2, {"通　　常", "Apr ﾓｰﾄﾞ", "        ", "        "}},
    {"通信ﾎﾟｰﾄ優先度", 4, {"　×１　", "　×２　", "　×４　", "　×８　"}},
    {"送信データログ", 2, {"す    る", "し な い", "        ", "        "}},
    {"ﾌｫｰﾑﾌｨｰﾄﾞ制御 ", 2, {"画面消去", "ﾗｲﾝﾌｨｰﾄﾞ", "        ", "        "}},
    {"ｶｰｿﾙｷｰｼｰｹﾝｽ   ", 2, {"７ビット", "８ビット", "        ", "        "}},
    {"ﾃﾝｷｰﾊﾟｯﾄﾞ 割当", 2, {" Normal ", " Shift+ ", "        ", "        "}},
}};

void drawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // The cells are written directly: text written through the cursor would
    // wrap or scroll at the right column, and the cursor cannot reach row 24
    // while the console owns it.
    const uint16_t attribute = display::attributeTable[display::frameColour];
    auto blankAt = [attribute](int16_t column, int16_t row) {
        if (column < 0 || column > lastColumn || row < 0 || row > lastRow) return;
        display::CellAddress cell = display::cellAddress(column, row);
        *cell.character = 0x20;
        *cell.attribute = attribute;
    };
    for (int16_t column = left; column <= right; ++column) {
        blankAt(column, top);
        blankAt(column, bottom);
    }
    for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
        blankAt(left, row);
        blankAt(right, row);
    }
    display::setColour(display::textColour);
}

uint16_t runMenu(const char* title, int16_t left, int16_t top, int16_t width, int16_t itemCount, const MenuItem* items,
                 int16_t* choices) {
    if (left < 1) left = 1;
    if (top < 0) top = 0;
    const int16_t right = static_cast<int16_t>(left + width);
    const int16_t bottom = static_cast<int16_t>(top + itemCount + 1);

    display::beginPopup();
    hideOnScreen(static_cast<int16_t>(left - 2), top, static_cast<int16_t>(right + 2), bottom);
    eraseOnScreen(static_cast<int16_t>(left - 1), top, static_cast<int16_t>(right + 1), bottom);

    drawFrame(left, top, right, bottom);
    for (int16_t row = static_cast<int16_t>(top + 1); row < bottom; ++row) {
        putTextAt(static_cast<int16_t>(left + separatorOffset), row, display::frameColour, "|");
    }
    putTextAt(static_cast<int16_t>(left + 1), top, display::frameColour, title);
    putTextAt(static_cast<int16_t>(left + 1), bottom, display::frameColour, "↑↓←→:項目選択  RET:確定  ESC:ｷｬﾝｾﾙ");

    // Where each item's shown options begin.
    constexpr int16_t maxMenuItems = 16;
    if (itemCount > maxMenuItems) itemCount = maxMenuItems;
    int16_t firstShown[maxMenuItems] = {};
    const int16_t titleColumn = static_cast<int16_t>(left + titleOffset);
    for (int16_t i = 0; i < itemCount; ++i) {
        const int16_t row = static_cast<int16_t>(top + 1 + i);
        putTextAt(titleColumn, row, display::textColour, items[i].title);
        firstShown[i] = homeFirstShown(items[i], choices[i]);
        drawOptions(left, row, items[i], choices[i], firstShown[i]);
    }

    int16_t current = 0;
    KeyCode key = 0;
    for (;;) {
        const MenuItem& item = items[current];
        const int16_t row = static_cast<int16_t>(top + 1 + current);
        putTextAt(titleColumn, row, display::highlightColour, item.title);
        drawOptionAt(left, row, item, optionPosition(item, choices[current]), firstShown[current],
                     display::highlightColour);

        uint8_t shift = 0;
        key = keyboard::readKey(&shift);
        putTextAt(titleColumn, row, display::textColour, item.title);

        if (key == keyboard::keys::returnKey || key == keyboard::keys::escape) break;
        if (key == keyboard::keys::up || key == ctrlE) {
            current = current == 0 ? static_cast<int16_t>(itemCount - 1) : static_cast<int16_t>(current - 1);
        } else if (key == keyboard::keys::down || key == ctrlX) {
            current = current == itemCount - 1 ? 0 : static_cast<int16_t>(current + 1);
        } else if (key == keyboard::keys::right || key == ctrlD || key == keyboard::keys::left || key == ctrlS) {
            const bool forward = key == keyboard::keys::right || key == ctrlD;
            const int16_t first = firstShown[current];
            drawOptionAt(left, row, item, optionPosition(item, choices[current]), first, display::textColour);
            choices[current] = forward ? nextOption(item, choices[current]) : previousOption(item, choices[current]);
            const int16_t position = optionPosition(item, choices[current]);
            firstShown[current] = firstShownFor(item, position, first);
            if (firstShown[current] != first) {
                drawOptions(left, row, item, choices[current], firstShown[current]);
            } else {
                drawOptionAt(left, row, item, position, first, display::highlightColour);
            }
        }
    }

    display::endPopup();
    return key;
}

void openCommSettingsScreen() {
    line::pauseHost();
    settingsToCommChoices();
    const CommChoices opened = commChoices;
    uint16_t key = runMenu("通信環境設定", 10, 2, 58, commItemCount, commMenuItems.data(), commChoices.data());
    if (key == keyboard::keys::returnKey) {
        commChoicesToSettings();
        // What the user changes here is the user's choice, also over a
        // choice given for this run.
        chooseChangedCommItems(opened);
        // The line takes new speed, framing and buffer size only when it is
        // initialised again; re-opening unchanged settings does no harm.
        line::closeLine();
        line::openLine();
        constexpr int statusLineItem = 11;
        if (commChoices[statusLineItem] == 0) {
            display::showConsoleKeyLine();
        } else if (commChoices[statusLineItem] == 1) {
            display::releaseBottomLine();
        }
    }
    // The XON goes out only if flow control is still on after the change.
    line::resumeHost();
}

void openFeatureSettingsScreen() {
    line::pauseHost();
    settingsToFeatureChoices();
    const FeatureChoices opened = featureChoices;
    uint16_t key = runMenu("機能設定", 10, 2, 58, featureItemCount, featureMenuItems.data(), featureChoices.data());
    // Whoever acts on these settings reads them when it next acts.
    if (key == keyboard::keys::returnKey) {
        featureChoicesToSettings();
        chooseChangedFeatureItems(opened);
    }
    line::resumeHost();
}

int16_t confirmExit(int16_t left, int16_t top) {
    line::pauseHost();
    display::beginPopup();
    hideOnScreen(static_cast<int16_t>(left - 2), top, static_cast<int16_t>(left + 25), static_cast<int16_t>(top + 5));
    eraseOnScreen(static_cast<int16_t>(left - 1), top, static_cast<int16_t>(left + 25), static_cast<int16_t>(top + 5));
    drawFrame(left, top, static_cast<int16_t>(left + 23), static_cast<int16_t>(top + 5));

    putTextAt(static_cast<int16_t>(left + 1), top, display::frameColour, "KOMBU 終了");
    putTextAt(static_cast<int16_t>(left + 1), static_cast<int16_t>(top + 5), display::frameColour, "←→:選択  RET:確定");
    putTextAt(static_cast<int16_t>(left + 2), static_cast<int16_t>(top + 1), display::textColour,
              "本当に終了しますか？");
    putTextAt(static_cast<int16_t>(left + 4), static_cast<int16_t>(top + 3), display::textColour, "ＹＥＳ    Ｎ  Ｏ");
    platform::writeConsole("\x07");

    static constexpr const char* optionTexts[2] = {" ＹＥＳ ", " Ｎ  Ｏ "};
    int16_t selection = 0;
    int16_t result = 1;
    for (;;) {
        const int16_t column = static_cast<int16_t>(left + 3 + 10 * selection);
        const int16_t row = static_cast<int16_t>(top + 3);
        putTextAt(column, row, display::highlightColour, optionTexts[selection]);
        uint8_t shift = 0;
        KeyCode key = keyboard::readKey(&shift);
        putTextAt(column, row, display::textColour, optionTexts[selection]);

        if (key == keyboard::keys::right || key == ctrlD) {
            selection = 1;
        } else if (key == keyboard::keys::left || key == ctrlS) {
            selection = 0;
        } else if ((key == keyboard::keys::returnKey && selection == 0) || key == 'Y' || key == 'y') {
            result = 0;
            break;
        } else if (key == keyboard::keys::returnKey || key == 'N' || key == 'n' || key == keyboard::keys::escape) {
            result = 1;
            break;
        }
    }

    display::endPopup();
    line::resumeHost();
    return result;
}

}  // namespace kombu::settings
