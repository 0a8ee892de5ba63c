// The host streams the receive benchmarks feed to both terminals.  Each stream
// is made once, deterministically, in the coding each terminal reads, and cut
// into chunks at random points (a fixed seed), inside escape sequences and
// characters as anywhere else, as reads from a real line fall.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kombu::bench {

enum class Coding { ascii, shiftJis, decKanji, utf8 };

struct Stream {
    std::string bytes;
    std::vector<std::string_view> chunks;  // views into bytes, in order
    std::size_t characters = 0;            // characters shown (same for every coding of one text)
};

enum class StreamKind { plainText, japaneseText, editorRedraw, fastScroll };

// About 'targetBytes' of the stream in 'coding' (ascii streams ignore it
// beyond picking plain bytes), cut into chunks of 'chunkBytes' on average.
Stream makeStream(StreamKind kind, Coding coding, std::size_t targetBytes, std::size_t chunkBytes);

// The mixed file of the end-to-end run: ASCII text, Japanese UTF-8 and escape
// sequences, about 'targetBytes' long.
std::string makeMixedFile(std::size_t targetBytes);

// A file for the end-to-end run: one kind of stream in UTF-8 (or the mixed
// file when 'mixed'), ending with the end-of-stream screen below.
std::string makeHostFile(StreamKind kind, bool mixed, std::size_t targetBytes);

// What every file of the end-to-end run ends with: the modes reset, the
// screen cleared and these rows written from the top, so that any terminal
// shows exactly them on rows 1.. when all of the file has reached its screen.
std::string endOfStream();
const std::vector<std::string>& endOfStreamRows();

}  // namespace kombu::bench
