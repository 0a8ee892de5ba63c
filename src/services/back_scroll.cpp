// Back scroll: the rows that left the top of the screen, kept as they were
// drawn, and the full-screen view that pages through them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/platform.h"
#include "display/display.h"
#include "keyboard/keyboard.h"
#include "line/line.h"
#include "services/services.h"

namespace kombu::services {

namespace {

// Row 0 is left to the mode line, which must not scroll with the kept rows.
constexpr int16_t viewTop = 1;  // rows 1..23 show kept rows
constexpr int16_t viewBottom = 23;
constexpr int16_t viewRows = viewBottom - viewTop + 1;
constexpr std::size_t rowBytes = sizeof(uint16_t) * backScrollColumns;

}  // namespace

// The whole state is replaced before the capacity is set, so positions in the old ring never carry
// over into one of another size. A request outside the limits is clamped, not refused.
void setBackScrollCapacity(int16_t rows) {
    backScroll = BackScrollBuffer{};
    backScroll.capacity = std::clamp(rows, backScrollRows, backScrollMostRows);
}

void recordScrolledRow(const uint16_t* characters, const uint16_t* attributes) {
    BackScrollBuffer& b = backScroll;
    BackScrollRow& row = backScrollArea[static_cast<std::size_t>(b.next)];
    std::memcpy(row.characters.data(), characters, rowBytes);
    for (int column = 0; column < backScrollColumns; ++column) {
        // Only the low byte of each attribute is kept.
        row.attributes[static_cast<std::size_t>(column)] = static_cast<uint8_t>(attributes[column]);
    }
    // The ring wraps at capacity, not at the size of the area. Once it is full, next points at the
    // oldest row, which the next call overwrites.
    if (++b.next >= b.capacity) b.next = 0;
    if (b.count < b.capacity) ++b.count;
}

// Row 0 is the oldest kept and count - 1 the newest; k is not checked. With capacity 1000, count
// 1000 and next 3, k = 0 gives -997, wrapped to 3, and k = 999 gives 2, the row written last.
const BackScrollRow& backScrollRow(int16_t k) {
    const BackScrollBuffer& b = backScroll;
    int32_t index = b.next - b.count + k;
    if (index < 0) index += b.capacity;
    return backScrollArea[static_cast<std::size_t>(index)];
}

namespace {

// A kept row on a row of the view, cell for cell.
void drawKeptRow(int16_t k, int16_t screenRow) {
    const BackScrollRow& row = backScrollRow(k);
    const display::CellAddress cell = display::cellAddress(0, screenRow);
    std::memcpy(cell.character, row.characters.data(), rowBytes);
    for (int column = 0; column < backScrollColumns; ++column) {
        cell.attribute[column] = row.attributes[static_cast<std::size_t>(column)];
    }
}

void lineEarlier(int16_t& top) {
    if (top <= 0) return;
    // The scroll must come before the draw, which fills only the row it frees; the other 22 are
    // not drawn again.
    display::scrollRegionDown(0, viewTop, 79, viewBottom);
    --top;
    drawKeptRow(top, viewTop);
}

void lineLater(int16_t& top, int16_t maxTop) {
    if (top >= maxTop) return;
    display::scrollRegionUp(0, viewTop, 79, viewBottom);
    ++top;
    // top never passes maxTop, so this index stays at or below count - 1.
    drawKeptRow(static_cast<int16_t>(top + viewRows - 1), viewBottom);
}

}  // namespace

void runBackScrollView() {
    // Leaving here, before the host is paused, means there is nothing to undo.
    if (backScroll.count == 0) return;
    line::pauseHost();

    char modeLine[81];
    std::snprintf(modeLine, sizeof modeLine, "%-80.80s", "[ BACK SCROLL MODE ] ↑↓:スクロール  ESC:キャンセル");

    display::beginPopup();
    display::setColour(display::highlightColour);
    display::moveCursorAbsolute(0, 0);
    display::putLocalString(modeLine);
    display::setColour(display::textColour);
    display::drawKeyLabels(display::backScrollKeyLabels);
    display::eraseRectangle(0, viewTop, 79, viewBottom);

    // The view opens on the newest rows, those just above the screen.
    const int16_t count = backScroll.count;
    // With 100 rows kept, top is 77 and the view shows rows 77 to 99. With 10, top and maxTop are
    // both 0, the rows below stay blank and neither direction scrolls.
    int16_t top = count > viewRows ? static_cast<int16_t>(count - viewRows) : 0;
    const int16_t maxTop = top;
    for (int16_t i = 0; i < viewRows && top + i < count; ++i) {
        drawKeptRow(static_cast<int16_t>(top + i), static_cast<int16_t>(viewTop + i));
    }

    namespace keys = keyboard::keys;
    for (bool leave = false; !leave;) {
        uint8_t shift = 0;
        switch (keyboard::readKey(&shift)) {
        case keys::escape:
        case keys::returnKey:
        case keys::f1:
        case keys::f2: leave = true; break;
        case keys::up:
        case keys::f3:
        case keys::ctrlE: lineEarlier(top); break;
        case keys::down:
        case keys::f4:
        case keys::ctrlX: lineLater(top, maxTop); break;
        case keys::rollDown:
        case keys::ctrlR:
            // A page is 23 single steps; at either end the remaining steps do nothing, so a short
            // last page needs no case of its own.
            for (int16_t i = 0; i < viewRows; ++i) lineEarlier(top);
            break;
        case keys::rollUp:
        case keys::ctrlC:
            for (int16_t i = 0; i < viewRows; ++i) lineLater(top, maxTop);
            break;
        default: break;
        }
    }

    // The popup ends before the host resumes, the reverse of the order at the start.
    display::endPopup();
    line::resumeHost();
}

}  // namespace kombu::services
