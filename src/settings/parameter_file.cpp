// The parameter file beside the program: tab stops, the choice indices of the
// two settings screens and the fifteen strings, 1326 bytes, words little-endian.
#include <cstdio>
#include <cstring>

#include "settings/choice_bounds.h"
#include "settings/settings.h"

namespace kombu::settings {

namespace {

constexpr int commBlockSize = commItemCount * 2;
constexpr int featureBlockSize = featureItemCount * 2;
constexpr int stringBlockSize = sendStringSlots * sendStringSlotSize;
static_assert(tabStopCount + commBlockSize + featureBlockSize + stringBlockSize == parameterFileSize);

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

// Reads a word block the way a short file must be read: the bytes that arrive
// replace the block's bytes from its start, the rest keep their old contents.
template <size_t N>
bool readWordBlock(std::FILE* file, std::array<int16_t, N>& words) {
    uint8_t bytes[N * 2];
    wordsToBytes(words, bytes);
    size_t got = std::fread(bytes, 1, sizeof bytes, file);
    bytesToWords(bytes, words);
    return got == sizeof bytes;
}

template <size_t N>
size_t writeWordBlock(std::FILE* file, const std::array<int16_t, N>& words) {
    uint8_t bytes[N * 2];
    wordsToBytes(words, bytes);
    return std::fwrite(bytes, 1, sizeof bytes, file);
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
    std::FILE* file = std::fopen(parameterFilePath.data(), "rb");
    if (file == nullptr) return;
    if (std::fread(tabStops.data(), 1, tabStops.size(), file) == tabStops.size() &&
        readWordBlock(file, commChoices) && readWordBlock(file, featureChoices)) {
        boundCommChoices();
        boundFeatureChoices();
        commChoicesToSettings();
        featureChoicesToSettings();
        std::fread(sendStrings.data(), 1, stringBlockSize, file);
    }
    std::fclose(file);
    boundCommChoices();
    boundFeatureChoices();
    terminateSendStrings();
}

void saveParameterFile() {
    if (parameterFilePath[0] == 0) return;
    std::FILE* file = std::fopen(parameterFilePath.data(), "wb");
    if (file == nullptr) return;
    settingsToCommChoices();
    settingsToFeatureChoices();
    if (std::fwrite(tabStops.data(), 1, tabStops.size(), file) == tabStops.size()) {
        writeWordBlock(file, commChoices);
        writeWordBlock(file, featureChoices);
        std::fwrite(sendStrings.data(), 1, stringBlockSize, file);
    }
    std::fclose(file);
}

void resetState() {
    terminal = defaultSettings;
    commChoices = {};
    featureChoices = {};
    tabStops = {};
    sendStrings = {};
    parameterFilePath.fill(0);
}

}  // namespace kombu::settings
