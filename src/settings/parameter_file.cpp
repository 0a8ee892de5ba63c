// The parameter file beside the program: tab stops, the choice indices of the
// two settings screens and the fifteen strings, 1326 bytes, words little-endian.
// It is read whole and written whole: a save replaces the old file only once
// the new one is complete.
#include <cstring>

#include "core/platform.h"
#include "settings/choice_bounds.h"
#include "settings/settings.h"

namespace kombu::settings {

namespace {

constexpr int commBlockSize = commItemCount * 2;
constexpr int featureBlockSize = featureItemCount * 2;
constexpr int stringBlockSize = sendStringSlots * sendStringSlotSize;
static_assert(tabStopCount + commBlockSize + featureBlockSize + stringBlockSize == parameterFileSize);

constexpr int commBlockOffset = tabStopCount;
constexpr int featureBlockOffset = commBlockOffset + commBlockSize;
constexpr int stringBlockOffset = featureBlockOffset + featureBlockSize;
// Where the previous layout lacks the keypad assignment word, and its value there.
constexpr int keypadWordOffset = featureBlockOffset + featureBlockSize - 2;
constexpr uint8_t keypadWordInserted = 1;  // " Shift+ "

template <size_t N>
void wordsToBytes(const std::array<int16_t, N>& words, uint8_t* bytes) {
    for (size_t i = 0; i < N; ++i) {
        bytes[2 * i] = uint8_t(uint16_t(words[i]) & 0xFF);
        bytes[2 * i + 1] = uint8_t(uint16_t(words[i]) >> 8);
    }
}

template <size_t N>
void bytesToWords(const uint8_t* bytes, std::array<int16_t, N>& words) {
    for (size_t i = 0; i < N; ++i) words[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Reads a block the way a short file must be read: the bytes the file has
// replace the block's bytes from its start, the rest keep their old contents.
// True when the block was complete.
bool takeBlock(const uint8_t* image, int size, int offset, uint8_t* block, int length) {
    const int available = size - offset;
    if (available <= 0) return false;
    std::memcpy(block, image + offset, size_t(available < length ? available : length));
    return available >= length;
}

template <size_t N>
bool takeWordBlock(const uint8_t* image, int size, int offset, std::array<int16_t, N>& words) {
    uint8_t bytes[N * 2];
    wordsToBytes(words, bytes);
    const bool complete = takeBlock(image, size, offset, bytes, int(sizeof bytes));
    bytesToWords(bytes, words);
    return complete;
}

// The file's bytes, as many as it has (one more than the layout, to tell a
// longer file from a fitting one).
int readImage(int16_t handle, uint8_t* image, int capacity) {
    int size = 0;
    while (size < capacity) {
        const int16_t got = platform::readFile(handle, image + size, uint16_t(capacity - size));
        if (got <= 0) break;  // the end, or what could be read of a damaged disk
        size += got;
    }
    return size;
}

// A slot from a damaged file may lack its NUL; the runner and the editors
// rely on one within the slot.
void terminateSendStrings() {
    for (auto& slot : sendStrings)
        if (std::memchr(slot.data(), 0, slot.size()) == nullptr) slot[slot.size() - 1] = 0;
}

// The program's own path with its extension replaced by ".prm"; an empty path
// when it has no "." or the result would not fit.
void buildParameterFilePath(const char* programPath) {
    parameterFilePath.fill(0);
    if (programPath == nullptr) return;
    constexpr char extension[] = ".prm";
    const size_t length = strnlen(programPath, parameterFilePath.size() - 1);
    const void* lastDot = nullptr;
    for (size_t i = 0; i < length; ++i)
        if (programPath[i] == '.') lastDot = programPath + i;
    const bool truncated = programPath[length] != 0;
    if (lastDot == nullptr || truncated) return;
    const size_t stem = size_t(static_cast<const char*>(lastDot) - programPath);
    if (stem + sizeof extension > parameterFilePath.size()) return;
    std::memcpy(parameterFilePath.data(), programPath, stem);
    std::memcpy(parameterFilePath.data() + stem, extension, sizeof extension);
}

}  // namespace

void loadParameterFile(const char* programPath) {
    buildParameterFilePath(programPath);
    if (parameterFilePath[0] == 0) return;
    const int16_t handle = platform::openFile(parameterFilePath.data(), platform::FileAccess::readBinary);
    if (handle < 0) return;
    uint8_t image[parameterFileSize + 1];
    int size = readImage(handle, image, int(sizeof image));
    platform::closeFile(handle);

    // A file of the previous release: the keypad assignment word is inserted
    // as prmconv inserts it, so its strings stay where they were.
    if (size == previousParameterFileSize) {
        std::memmove(image + keypadWordOffset + 2, image + keypadWordOffset, size_t(size - keypadWordOffset));
        image[keypadWordOffset] = keypadWordInserted;
        image[keypadWordOffset + 1] = 0;
        size = parameterFileSize;
    }

    if (takeBlock(image, size, 0, tabStops.data(), tabStopCount) &&
        takeWordBlock(image, size, commBlockOffset, commChoices) &&
        takeWordBlock(image, size, featureBlockOffset, featureChoices)) {
        boundCommChoices();
        boundFeatureChoices();
        commChoicesToSettings();
        featureChoicesToSettings();
        applyCommChoices(commChoices, chosenSettings);
        applyFeatureChoices(featureChoices, chosenSettings);
        takeBlock(image, size, stringBlockOffset, reinterpret_cast<uint8_t*>(sendStrings.data()), stringBlockSize);
    }
    boundCommChoices();
    boundFeatureChoices();
    terminateSendStrings();
}

int16_t saveParameterFile() {
    lastSaveResult = 0;
    if (parameterFilePath[0] == 0) return 0;
    // The user's choices, not what a host has switched for this run; the tab
    // stops only a host sets, so they are kept as they stand.
    uint8_t image[parameterFileSize];
    std::memcpy(image, tabStops.data(), tabStopCount);
    wordsToBytes(commChoicesOf(chosenSettings), image + commBlockOffset);
    wordsToBytes(featureChoicesOf(chosenSettings), image + featureBlockOffset);
    std::memcpy(image + stringBlockOffset, sendStrings.data(), stringBlockSize);
    lastSaveResult = platform::replaceFile(parameterFilePath.data(), image, parameterFileSize);
    return lastSaveResult;
}

void resetState() {
    terminal = defaultSettings;
    chosenSettings = defaultSettings;
    lastSaveResult = 0;
    commChoices = {};
    featureChoices = {};
    tabStops = {};
    sendStrings = {};
    parameterFilePath.fill(0);
    runChoices = {};
}

}  // namespace kombu::settings
