// The receive path, byte by byte from the line to the text planes, against
// libvterm's parser and screen on the same host streams.  KOMBU runs on the
// in-memory machine: the host's bytes go onto its wire in the chunks a line
// would deliver, and the main loop runs its passes until the receive buffer
// is empty.  libvterm gets the same text in UTF-8.  The Japanese streams
// reach KOMBU in UTF-8 too, through the pty host's conversion to the line's
// code inside the timed loop, as a program in the pty sends them; the same
// streams converted beforehand (a host that speaks the line's code) are
// measured beside them.  At the end a table gives each stream's speed ratio
// KOMBU / libvterm at each chunk size, the median of paired rounds and its
// spread.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "core/core.h"
#include "kanji/kanji.h"
#include "line/line.h"
#include "machine/memory/memory_machine.h"
#include "machine/posix/line/encoding.h"
#include "settings/settings.h"
#include "streams.h"

namespace mm = kombu::memory_machine;
using kombu::bench::Coding;
using kombu::bench::Stream;
using kombu::bench::StreamKind;

namespace {

// The host area KOMBU gives the host while its key line shows: 80 x 24.
constexpr int hostRows = 24;
constexpr int hostColumns = 80;
constexpr std::size_t streamBytes = 1 << 20;

// The mean lengths of the chunks the streams are cut into: the small reads
// of typing, interactive programs and serial lines, a pty's middling ones,
// and a network's or a flood's large ones.
std::vector<std::size_t> chunkSizes() {
    const char* text = std::getenv("KOMBU_BENCH_CHUNK");
    if (text != nullptr && std::atol(text) > 0) return {static_cast<std::size_t>(std::atol(text))};
    return {16, 256, 4096};
}

// The chunk size being measured.
std::size_t chunkBytes = 256;

struct Case {
    const char* name;
    StreamKind kind;
    Coding kombuCoding;
    bool fromUtf8;          // KOMBU converts the UTF-8 stream to its line code as it reads
    bool hostLine = false;  // a UTF-8 host on any port (--code utf8): the line converts, with the host's widths
};

constexpr Case cases[] = {
    {"plain_text", StreamKind::plainText, Coding::ascii, false},
    {"shift_jis", StreamKind::japaneseText, Coding::shiftJis, true},
    {"dec_kanji", StreamKind::japaneseText, Coding::decKanji, true},
    {"utf8_line", StreamKind::japaneseText, Coding::shiftJis, true, true},
    {"editor_redraw", StreamKind::editorRedraw, Coding::ascii, false},
    {"fast_scroll", StreamKind::fastScroll, Coding::ascii, false},
};

Coding vtermCoding(const Case& c) { return c.kombuCoding == Coding::ascii ? Coding::ascii : Coding::utf8; }
// What KOMBU's line delivers: the UTF-8 stream when KOMBU converts it itself.
Coding kombuInput(const Case& c, bool preconverted) {
    return c.fromUtf8 && !preconverted ? Coding::utf8 : c.kombuCoding;
}

// ---- Streams, made once ----

// Both terminals get the same stream object, cut at the same points.
const Stream& streamFor(StreamKind kind, Coding coding) {
    static std::map<std::tuple<StreamKind, Coding, std::size_t>, Stream> made;
    auto key = std::make_tuple(kind, coding, chunkBytes);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, kombu::bench::makeStream(kind, coding, streamBytes, chunkBytes)).first;
    return found->second;
}

// ---- KOMBU on the in-memory machine ----

void startKombu(Coding coding) {
    kombu::core::resetProgramState();
    mm::reset();
    mm::machine().recordEvents = false;
    auto& terminal = kombu::settings::terminal;
    terminal.receiveBufferSize = 0;  // 16 KB, the largest the BIOS takes
    if (coding == Coding::shiftJis) terminal.decKanji = 0;
    if (coding == Coding::decKanji) terminal.decKanji = 1;
    kombu::core::setFlowThresholds();
    // The reader's wait for the rest of a sequence is bounded by vertical sync.
    kombu::line::hookVsync();
    kombu::line::openLine();
}

// A sequence cut at the end of a chunk is read on from the next chunk, which
// arrives when the reader waits for it, as from a host on a real line.  With
// a converter each chunk is converted as the pty host's reader converts what
// one read gave it.
void feedKombu(const Stream& stream, kombu::posix::ToLineConverter* converter, kombu::posix::LineCode code) {
    std::size_t next = 0;
    std::string converted;
    auto send = [&](std::string_view chunk) {
        if (converter == nullptr) {
            mm::hostSends(chunk);
            return;
        }
        converted.clear();
        converter->convert(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), code, converted);
        mm::hostSends(converted);
    };
    mm::machine().onIdle = [&] {
        if (next == stream.chunks.size()) return false;
        send(stream.chunks[next++]);
        return true;
    };
    while (next < stream.chunks.size()) {
        send(stream.chunks[next++]);
        while (kombu::line::bytesWaiting() != 0) kombu::core::mainLoopPass();
    }
    mm::machine().onIdle = nullptr;
}

kombu::posix::LineCode lineCode(const Case& c) {
    return c.kombuCoding == Coding::shiftJis ? kombu::posix::LineCode::shiftJis : kombu::posix::LineCode::decKanji;
}

void feedKombu(const Case& c, bool preconverted) {
    const Stream& stream = streamFor(c.kind, kombuInput(c, preconverted));
    if (c.fromUtf8 && !preconverted) {
        kombu::posix::ToLineConverter converter(c.hostLine ? kombu::posix::ToLineConverter::Widths::host
                                                           : kombu::posix::ToLineConverter::Widths::child);
        feedKombu(stream, &converter, lineCode(c));
    } else {
        feedKombu(stream, nullptr, lineCode(c));
    }
}

// ---- libvterm ----

struct Vterm {
    VTerm* vt;
    VTermScreen* screen;
    Vterm() {
        vt = vterm_new(hostRows, hostColumns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    void feed(const Stream& stream) {
        for (std::string_view chunk : stream.chunks) vterm_input_write(vt, chunk.data(), chunk.size());
    }
};

void account(benchmark::State& state, const Stream& stream) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.characters));
}

void kombuBenchmark(benchmark::State& state, Case c, bool preconverted) {
    startKombu(c.kombuCoding);
    for (auto _ : state) feedKombu(c, preconverted);
    account(state, streamFor(c.kind, kombuInput(c, preconverted)));
}

void libvtermBenchmark(benchmark::State& state, Case c) {
    const Stream& stream = streamFor(c.kind, vtermCoding(c));
    Vterm vterm;
    for (auto _ : state) vterm.feed(stream);
    account(state, stream);
}

// ---- Both screens read back as UTF-8 rows, to see both did the same work ----

std::string sjisToUtf8(const std::string& sjis) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    std::string out(sjis.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(sjis.data());
    std::size_t inLeft = sjis.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, &in, &inLeft, &o, &outLeft);
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// The PC-9801's single-byte line-drawing codes (what SO shows) as the box
// characters a UTF-8 host sent for them.
uint32_t singleByteGraphic(uint16_t word) {
    switch (word) {
    case 0x95: return 0x2500;  // ─
    case 0x96: return 0x2502;  // │
    case 0x98: return 0x250C;  // ┌
    case 0x99: return 0x2510;  // ┐
    case 0x9A: return 0x2514;  // └
    case 0x9B: return 0x2518;  // ┘
    case 0x93: return 0x251C;  // ├
    case 0x92: return 0x2524;  // ┤
    case 0x91: return 0x252C;  // ┬
    case 0x90: return 0x2534;  // ┴
    case 0x8F: return 0x253C;  // ┼
    default: return 0;
    }
}

void appendUtf8(std::string& out, uint32_t c);

std::string kombuRow(int row) {
    std::string out, sjis;
    for (int column = 0; column < hostColumns; ++column) {
        uint16_t word = mm::characterWord(column, row);
        if (uint32_t graphic = singleByteGraphic(word)) {
            out += sjisToUtf8(sjis);
            sjis.clear();
            appendUtf8(out, graphic);
        } else if (word <= 0xFF) {
            sjis.push_back(static_cast<char>(word));
        } else if ((word & 0x8000) == 0) {
            // The left half holds the JIS cell in its high byte and the row less 0x20 in its low byte;
            // the PC-9801's own ruled lines go back to the JIS row-8 elements they stand for.
            uint16_t dec = static_cast<uint16_t>(((word & 0xFF) + 0x20 + 0x80) << 8 | ((word >> 8) + 0x80));
            dec = kombu::kanji::toJisRuledLine(dec);
            uint16_t lead = 0, trail = 0;
            kombu::kanji::jisToSjis((dec >> 8) & 0x7F, dec & 0x7F, lead, trail);
            sjis.push_back(static_cast<char>(lead));
            sjis.push_back(static_cast<char>(trail));
        }
    }
    out += sjisToUtf8(sjis);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string vtermRow(const Vterm& vterm, int row) {
    std::string out;
    for (int column = 0; column < hostColumns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(vterm.screen, VTermPos{row, column}, &cell);
        appendUtf8(out, cell.chars[0] == 0 ? ' ' : cell.chars[0]);
        if (cell.width == 2) ++column;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// libvterm 0.1.4 shows U+FFFD for some UTF-8 characters cut between two
// writes (KOMBU's conversion keeps them whole), and may shift the rest of the
// row: such a row is not compared, and counted apart.
int garbledRows = 0;
bool sameRow(const std::string& kombuText, const std::string& vtermText) {
    if (vtermText.find("\xEF\xBF\xBD") != std::string::npos) {
        ++garbledRows;
        return true;
    }
    return kombuText == vtermText;
}

// Rows that differ after one pass: 0 means both terminals show the same text.
int differingRows(Case c, bool preconverted) {
    startKombu(c.kombuCoding);
    feedKombu(c, preconverted);
    Vterm vterm;
    vterm.feed(streamFor(c.kind, vtermCoding(c)));
    int differing = 0;
    for (int row = 0; row < hostRows; ++row) {
        std::string k = kombuRow(row), v = vtermRow(vterm, row);
        if (!sameRow(k, v)) {
            if (differing == 0)
                std::fprintf(stderr, "%s row %d:\n  KOMBU    |%s|\n  libvterm |%s|\n", c.name, row, k.c_str(),
                             v.c_str());
            ++differing;
        }
    }
    return differing;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- Paired rounds ----
//
// On a shared machine the speed of one program moves with the load from one
// second to the next; a ratio of two figures taken far apart moves with it.
// Each round therefore times one pass of KOMBU and one of libvterm over the
// same stream right after each other (which goes first alternates), in CPU
// time of this thread, and the ratio is taken within the round.

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Pass>
double timed(Pass pass) {
    const double start = threadSeconds();
    pass();
    return threadSeconds() - start;
}

struct Timings {
    std::vector<double> kombu, vterm, preconverted, ratios;
};

int rounds() {
    const char* text = std::getenv("KOMBU_BENCH_ROUNDS");
    const int n = text != nullptr ? std::atoi(text) : 15;
    return n > 0 ? n : 15;
}

}  // namespace

int main(int argc, char** argv) {
    // With Google Benchmark's own options: each benchmark on its own, in its report.
    bool google = false;
    for (int i = 1; i < argc; ++i) google = google || std::strncmp(argv[i], "--benchmark", 11) == 0;
    if (google) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        for (const Case& c : cases) {
            benchmark::RegisterBenchmark((std::string("kombu/") + c.name).c_str(), kombuBenchmark, c, false)
                ->Unit(benchmark::kMillisecond);
            if (c.fromUtf8) {
                benchmark::RegisterBenchmark((std::string("kombu_preconverted/") + c.name).c_str(), kombuBenchmark, c,
                                             true)
                    ->Unit(benchmark::kMillisecond);
            }
            benchmark::RegisterBenchmark((std::string("libvterm/") + c.name).c_str(), libvtermBenchmark, c)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    const std::vector<std::size_t> sizes = chunkSizes();
    std::map<std::pair<std::string, std::size_t>, Timings> timings;
    Vterm vterm;
    auto kombuPass = [](const Case& c, bool preconverted) {
        startKombu(c.kombuCoding);
        return timed([&] { feedKombu(c, preconverted); });
    };
    auto vtermPass = [&](const Case& c) { return timed([&] { vterm.feed(streamFor(c.kind, vtermCoding(c))); }); };
    for (std::size_t size : sizes) {  // the streams made, the caches warm
        chunkBytes = size;
        for (const Case& c : cases) {
            kombuPass(c, false);
            if (c.fromUtf8) kombuPass(c, true);
            vtermPass(c);
        }
    }
    // Every round measures every chunk size and stream, so that a busy moment
    // of the machine falls on all of them alike.
    const int n = rounds();
    for (int round = 0; round < n; ++round) {
        for (std::size_t size : sizes) {
            chunkBytes = size;
            for (const Case& c : cases) {
                Timings& t = timings[{c.name, size}];
                double k = 0, v = 0;
                if (round % 2 == 0) {
                    k = kombuPass(c, false);
                    v = vtermPass(c);
                } else {
                    v = vtermPass(c);
                    k = kombuPass(c, false);
                }
                t.kombu.push_back(k);
                t.vterm.push_back(v);
                t.ratios.push_back(v / k);
                if (c.fromUtf8) t.preconverted.push_back(v / kombuPass(c, true));
            }
        }
    }

    const char* resultsPath = std::getenv("KOMBU_BENCH_RESULTS");
    std::FILE* results = resultsPath != nullptr ? std::fopen(resultsPath, "a") : nullptr;
    // clang-format off
    std::printf("Receive path: one pass over each 1 MB stream, cut at random points into chunks of the\n"
                "mean size shown, %d paired rounds (CPU time).  ratio: speed KOMBU / libvterm over the\n"
                "same bytes (> 1: KOMBU faster), the median of the rounds' ratios and their spread\n"
                "(lowest - highest).  Japanese: both read UTF-8, KOMBU converting it to its line code as\n"
                "its pty host does; \"pre-converted\": KOMBU given the line's code (a host that speaks it).\n", n);
    // clang-format on
    std::printf("%-14s %6s %10s %10s %8s %13s %10s  %s\n", "stream", "chunk", "KOMBU MB/s", "vterm MB/s", "ratio",
                "spread", "pre-conv.", "screens");
    for (std::size_t size : sizes) {
        chunkBytes = size;
        for (const Case& c : cases) {
            const Timings& t = timings[{c.name, size}];
            const Stream& ks = streamFor(c.kind, kombuInput(c, false));
            const Stream& vs = streamFor(c.kind, vtermCoding(c));
            const double ratioMedian = median(t.ratios);
            const auto [lowest, highest] = std::minmax_element(t.ratios.begin(), t.ratios.end());
            char spread[32];
            std::snprintf(spread, sizeof spread, "%.2f-%.2f", *lowest, *highest);
            char preconverted[16] = "-";
            if (!t.preconverted.empty())
                std::snprintf(preconverted, sizeof preconverted, "%.2f", median(t.preconverted));
            garbledRows = 0;
            int differing = differingRows(c, false);
            if (c.fromUtf8) differing += differingRows(c, true);
            std::string screens = differing == 0 ? "same" : std::to_string(differing) + " rows differ";
            if (garbledRows != 0) screens += " (" + std::to_string(garbledRows) + " rows U+FFFD in libvterm)";
            std::printf("%-14s %6zu %10.1f %10.1f %8.2f %13s %10s  %s\n", c.name, size,
                        ks.bytes.size() / median(t.kombu) / 1e6, vs.bytes.size() / median(t.vterm) / 1e6, ratioMedian,
                        spread, preconverted, screens.c_str());
            if (results != nullptr) {
                std::fprintf(
                    results, "receive_%s_%zu_median %.2f\nreceive_%s_%zu_spread %s\nreceive_%s_%zu_screens %s\n",
                    c.name, size, ratioMedian, c.name, size, spread, c.name, size, differing == 0 ? "same" : "differ");
                if (c.fromUtf8) std::fprintf(results, "receive_%s_%zu_preconverted %s\n", c.name, size, preconverted);
            }
        }
    }
    if (results != nullptr) std::fclose(results);
    return 0;
}
