// The send-string editor and selector: one box listing the 14 send strings,
// edited field by field or picked for the runner.
#include <array>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"
#include "settings/settings.h"

namespace kombu::services {

namespace {

using keyboard::KeyCode;

using keyboard::keys::ctrlE;
using keyboard::keys::ctrlX;

constexpr int16_t sendStringCount = 14;
constexpr int16_t boxHeight = 15;  // bottom row = top + 15
constexpr int16_t labelOffset = 2;
constexpr int16_t separatorOffset = 17;
constexpr int16_t textOffset = 18;
// 35 bytes of text per send string.
constexpr int16_t sendStringLimit = 36;

int16_t onScreenColumn(int16_t column) { return column < 0 ? 0 : (column > 79 ? 79 : column); }
int16_t onScreenRow(int16_t row) { return row < 0 ? 0 : (row > 24 ? 24 : row); }

void putTextAt(int16_t column, int16_t row, int16_t colour, const char* text) {
    display::setColour(colour);
    display::moveCursorAbsolute(column, row);
    display::putTerminalString(text);
}

// k is the send string's number, 1..14.
void drawLabel(int16_t left, int16_t top, int16_t k, int16_t colour) {
    char label[24];
    std::snprintf(label, sizeof label, "送信文字列 @%d", k);
    putTextAt(static_cast<int16_t>(left + labelOffset), static_cast<int16_t>(top + k), colour, label);
}

char* sendString(int16_t k) { return settings::sendStrings[k].data(); }

void drawBox(int16_t left, int16_t top, const char* title, const char* help) {
    const int16_t bottom = static_cast<int16_t>(top + boxHeight);
    line::pauseHost();
    display::beginPopup();
    // Kept inside the text planes should the box stand near the screen's edge.
    display::hideRectangle(onScreenColumn(static_cast<int16_t>(left - 2)), onScreenRow(top),
                           onScreenColumn(static_cast<int16_t>(left + 57)), onScreenRow(bottom));
    display::eraseRectangle(onScreenColumn(static_cast<int16_t>(left - 1)), onScreenRow(top),
                            onScreenColumn(static_cast<int16_t>(left + 57)), onScreenRow(bottom));
    settings::drawFrame(left, top, static_cast<int16_t>(left + 55), bottom);

    for (int16_t row = top; row <= bottom; ++row) {
        putTextAt(static_cast<int16_t>(left + separatorOffset), row, display::frameColour, " ");
    }
    putTextAt(static_cast<int16_t>(left + 1), top, display::frameColour, title);
    putTextAt(static_cast<int16_t>(left + 1), bottom, display::frameColour, help);
    display::setColour(display::textColour);

    for (int16_t k = 1; k <= sendStringCount; ++k) {
        drawLabel(left, top, k, display::textColour);
        // A slot from a damaged parameter file may lack its NUL: show no
        // more than the slot holds.
        char shown[settings::sendStringSlotSize + 1] = {};
        std::memcpy(shown, sendString(k), settings::sendStringSlotSize);
        putTextAt(static_cast<int16_t>(left + textOffset), static_cast<int16_t>(top + k), display::textColour, shown);
    }
}

void closeBox() {
    display::endPopup();
    line::resumeHost();
}

int16_t previousEntry(int16_t n) {
    return n == 0 ? static_cast<int16_t>(sendStringCount - 1) : static_cast<int16_t>(n - 1);
}
int16_t nextEntry(int16_t n) { return n == sendStringCount - 1 ? 0 : static_cast<int16_t>(n + 1); }

}  // namespace

void editSendStrings(int16_t left, int16_t top) {
    drawBox(left, top, "送信文字列の設定", "↑↓←→:カーソル移動  ESC:ｷｬﾝｾﾙ");
    display::showCursor();

    int16_t n = 0;
    for (;;) {
        // The field stores its text itself on RET, ↑ and ↓; ESC drops only
        // the edit of the field it is pressed in.
        uint16_t key =
            settings::lineInput(1, static_cast<int16_t>(left + textOffset), static_cast<int16_t>(top + 1 + n),
                                sendStringLimit, sendString(static_cast<int16_t>(n + 1)));
        if (key == keyboard::keys::escape) break;
        n = key == keyboard::keys::up ? previousEntry(n) : nextEntry(n);
    }
    closeBox();
}

int16_t selectSendString(int16_t left, int16_t top) {
    drawBox(left, top, "送信文字列の選択", "↑↓:カーソル移動  RET:確定　ESC:ｷｬﾝｾﾙ");

    int16_t n = 0;
    int16_t result = -1;
    for (;;) {
        drawLabel(left, top, static_cast<int16_t>(n + 1), display::highlightColour);
        uint8_t shift = 0;
        KeyCode key = keyboard::readKey(&shift);
        drawLabel(left, top, static_cast<int16_t>(n + 1), display::textColour);

        if (key == keyboard::keys::up || key == ctrlE) {
            n = previousEntry(n);
        } else if (key == keyboard::keys::down || key == ctrlX) {
            n = nextEntry(n);
        } else if (key == keyboard::keys::returnKey) {
            result = n;
            break;
        } else if (key == keyboard::keys::escape) {
            result = -1;
            break;
        }
    }
    closeBox();
    return result;
}

}  // namespace kombu::services
