#include "streams.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace kombu::bench {
namespace {

// splitmix64: the same streams on every run and every machine.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& list) {
        return list[below(N)];
    }
};

constexpr std::array<std::string_view, 24> asciiWords{
    "the",    "host",   "sends",  "text",     "to",       "terminal", "screen", "line",
    "speed",  "buffer", "kanji",  "cursor",   "scroll",   "region",   "erase",  "insert",
    "delete", "status", "report", "keyboard", "function", "XON/XOFF", "9600",   "PC-9801"};

// Full-width only: half-width katakana travel differently in DEC Kanji.
constexpr std::array<std::string_view, 28> japaneseWords{
    "漢字", "日本語", "端末", "表示", "文字", "コード", "ひらがな", "カタカナ", "通信",     "設定",
    "画面", "受信",   "送信", "速度", "試験", "東京",   "大阪",     "データ",   "ファイル", "ホスト",
    "、",   "。",     "「",   "」",   "（",   "）",     "─",        "│"};

constexpr std::array<std::string_view, 8> codeWords{"int", "return", "if", "while", "for", "static", "const", "void"};

std::size_t codePoints(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// Text of the streams in the coding a terminal reads; ASCII passes as it is.
std::string encode(std::string_view utf8, Coding coding) {
    if (coding == Coding::utf8 || coding == Coding::ascii) return std::string(utf8);
    static std::map<std::pair<Coding, std::string>, std::string> cache;
    auto key = std::make_pair(coding, std::string(utf8));
    if (auto found = cache.find(key); found != cache.end()) return found->second;

    // DEC Kanji is JIS X 0208 with bit 7 set in both bytes: EUC-JP's two-byte form.
    iconv_t converter = iconv_open(coding == Coding::shiftJis ? "CP932" : "EUC-JP", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::perror("iconv_open");
        std::exit(1);
    }
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    if (iconv(converter, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "cannot convert a benchmark text\n");
        std::exit(1);
    }
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    cache.emplace(std::move(key), out);
    return out;
}

class Builder {
public:
    explicit Builder(Coding coding) : coding_(coding) {}

    void text(std::string_view utf8) {
        bytes_ += encode(utf8, coding_);
        characters_ += codePoints(utf8);
        utf8Bytes_ += utf8.size();
    }
    void control(std::string_view sequence) {
        bytes_ += sequence;
        utf8Bytes_ += sequence.size();
    }
    template <typename... Args>
    void controlf(const char* format, Args... args) {
        char sequence[32];
        std::snprintf(sequence, sizeof sequence, format, args...);
        control(sequence);
    }
    // The same content for every coding: the UTF-8 length decides when to stop.
    std::size_t utf8Bytes() const { return utf8Bytes_; }

    // Cut at random points, as reads from a real line fall: inside escape
    // sequences and double-byte characters as anywhere else.  The chunk
    // lengths are drawn from 1 .. 2 * chunkBytes - 1, so chunkBytes is their mean.
    Stream finish(std::size_t chunkBytes, uint64_t seed) {
        Stream stream;
        stream.bytes = std::move(bytes_);
        stream.characters = characters_;
        Random cuts{seed};
        const std::size_t longest = chunkBytes > 1 ? 2 * chunkBytes - 1 : 1;
        for (std::size_t start = 0; start < stream.bytes.size();) {
            std::size_t length = std::min(1 + cuts.below(longest), stream.bytes.size() - start);
            stream.chunks.emplace_back(stream.bytes.data() + start, length);
            start += length;
        }
        return stream;
    }

private:
    Coding coding_;
    std::string bytes_;
    std::size_t characters_ = 0;
    std::size_t utf8Bytes_ = 0;
};

// A line of English prose up to 78 columns.
void proseLine(Builder& b, Random& r) {
    std::size_t columns = 0;
    for (;;) {
        std::string_view word = r.pick(asciiWords);
        if (columns + word.size() + 1 > 78) break;
        b.text(word);
        b.text(" ");
        columns += word.size() + 1;
    }
}

// Japanese with some English in it, up to 78 columns.
void japaneseLine(Builder& b, Random& r) {
    std::size_t columns = 0;
    for (;;) {
        bool japanese = r.below(10) < 7;
        std::string_view word = japanese ? r.pick(japaneseWords) : r.pick(asciiWords);
        std::size_t width = japanese ? 2 * codePoints(word) : word.size() + 1;
        if (columns + width > 78) break;
        b.text(word);
        if (!japanese) b.text(" ");
        columns += width;
    }
}

// A source line as an editor colours it: keywords bold, strings green.
void codeLine(Builder& b, Random& r, int maxColumns) {
    int columns = 0;
    int indent = static_cast<int>(r.below(4)) * 4;
    b.text(std::string(static_cast<std::size_t>(indent), ' '));
    columns += indent;
    for (;;) {
        std::size_t choice = r.below(4);
        std::string_view word = choice == 0 ? r.pick(codeWords) : r.pick(asciiWords);
        if (columns + static_cast<int>(word.size()) + 3 > maxColumns) break;
        if (choice == 0) {
            b.control("\x1b[1m");
            b.text(word);
            b.control("\x1b[m");
        } else if (choice == 1) {
            b.control("\x1b[32m");
            b.text("\"");
            b.text(word);
            b.text("\"");
            b.control("\x1b[m");
            columns += 2;
        } else {
            b.text(word);
        }
        b.text(" ");
        columns += static_cast<int>(word.size()) + 1;
    }
}

// One full-screen redraw of a 24-row editor, then a few scrolls of its text area.
void editorFrame(Builder& b, Random& r, int frame) {
    b.control("\x1b[?25l");
    b.control("\x1b[1;23r");
    b.control("\x1b[H\x1b[2J");
    for (int row = 1; row <= 22; ++row) {
        b.controlf("\x1b[%d;1H", row);
        b.control("\x1b[33m");
        char number[16];
        std::snprintf(number, sizeof number, "%4d ", frame * 22 + row);
        b.text(number);
        b.control("\x1b[m");
        codeLine(b, r, 74);
        b.control("\x1b[K");
    }
    b.control("\x1b[23;1H\x1b[7m");
    b.text(" main.cpp  [+]  line 42 of 1800  col 17 ");
    b.control("\x1b[m\x1b[K");
    b.control("\x1b[24;1H\x1b[K");
    b.text("-- INSERT --");
    // Scroll the text area up (LF at its bottom) and down (RI at its top).
    b.control("\x1b[1;22r");
    b.control("\x1b[22;1H");
    for (int k = 0; k < 4; ++k) {
        b.control("\n\r\x1b[K");
        codeLine(b, r, 78);
    }
    b.control("\x1b[1;1H");
    for (int k = 0; k < 2; ++k) {
        b.control("\x1bM\x1b[K");
        codeLine(b, r, 78);
        b.control("\r");
    }
    // Insert and delete lines, erase characters, as a change in the middle does.
    b.controlf("\x1b[%d;1H", 5 + static_cast<int>(r.below(10)));
    b.control("\x1b[2L");
    codeLine(b, r, 78);
    b.control("\x1b[3M\x1b[5X\x1b[2P\x1b[3@");
    b.control("\x1b[r");
    b.controlf("\x1b[%d;%dH", 1 + static_cast<int>(r.below(22)), 1 + static_cast<int>(r.below(70)));
    b.control("\x1b[?25h");
}

// Short lines at speed: the whole screen scrolls with nearly every line, then
// a scrolling region does.
void fastScrollBlock(Builder& b, Random& r, int block) {
    b.control("\x1b[24;1H");
    for (int k = 0; k < 200; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", block * 400 + k);
        b.text(number);
        if (r.below(4) == 0) {
            b.text(" ");
            b.text(r.pick(asciiWords));
        }
        b.control("\r\n");
    }
    b.control("\x1b[3;20r\x1b[20;1H");
    for (int k = 200; k < 400; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", block * 400 + k);
        b.text(number);
        b.control("\r\n");
    }
    b.control("\x1b[r");
}

}  // namespace

Stream makeStream(StreamKind kind, Coding coding, std::size_t targetBytes, std::size_t chunkBytes) {
    Builder b(coding);
    Random r{0x4B4F4D4255ull + static_cast<uint64_t>(kind)};
    int unit = 0;
    while (b.utf8Bytes() < targetBytes) {
        switch (kind) {
        case StreamKind::plainText:
            proseLine(b, r);
            b.control("\r\n");
            break;
        case StreamKind::japaneseText:
            japaneseLine(b, r);
            b.control("\r\n");
            break;
        case StreamKind::editorRedraw: editorFrame(b, r, unit); break;
        case StreamKind::fastScroll: fastScrollBlock(b, r, unit); break;
        }
        ++unit;
    }
    return b.finish(chunkBytes, 0x43555453ull + static_cast<uint64_t>(kind));
}

std::string makeMixedFile(std::size_t targetBytes) {
    Builder b(Coding::utf8);
    Random r{0x4D49584544ull};
    int unit = 0;
    while (b.utf8Bytes() < targetBytes) {
        switch (r.below(8)) {
        case 0: editorFrame(b, r, unit); break;
        case 1: fastScrollBlock(b, r, unit); break;
        case 2:
        case 3:
        case 4:
            for (int k = 0; k < 40; ++k) {
                japaneseLine(b, r);
                b.control("\r\n");
            }
            break;
        default:
            for (int k = 0; k < 40; ++k) {
                if (k % 7 == 0) b.control("\x1b[1m");
                proseLine(b, r);
                b.control("\x1b[m\r\n");
            }
            break;
        }
        ++unit;
    }
    b.control("\x1b[r\x1b[m\x1b[?25h\r\n");
    return b.finish(1 << 20, 0).bytes;
}

const std::vector<std::string>& endOfStreamRows() {
    static const std::vector<std::string> rows{
        "KOMBU BENCH: END OF STREAM",
        "every byte of the file has reached this screen",
        "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz",
    };
    return rows;
}

std::string endOfStream() {
    // SI, G0 ASCII, plain rendition, whole-screen region, autowrap, cursor shown, home, clear.
    std::string out = "\x0f\x1b(B\x1b[m\x1b[r\x1b[?7h\x1b[?25h\x1b[H\x1b[2J";
    for (std::size_t row = 0; row < endOfStreamRows().size(); ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H" + endOfStreamRows()[row];
    }
    return out;
}

std::string makeHostFile(StreamKind kind, bool mixed, std::size_t targetBytes) {
    std::string bytes = mixed ? makeMixedFile(targetBytes) : makeStream(kind, Coding::utf8, targetBytes, 1 << 20).bytes;
    return bytes + endOfStream();
}

}  // namespace kombu::bench
