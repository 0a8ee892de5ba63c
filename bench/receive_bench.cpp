// The receive path, byte by byte from the line to the text planes, against
// libvterm's parser and screen on the same host streams.  KOMBU runs on the
// in-memory machine: the host's bytes go onto its wire and serviceReceive is
// called until the receive buffer is empty, as the main loop does when no key
// is waiting.  libvterm gets the same text in UTF-8.  At the end a table gives
// each stream's speed ratio KOMBU / libvterm over the same screen content.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "core/core.h"
#include "kanji/kanji.h"
#include "line/line.h"
#include "machine/memory/memory_machine.h"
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

// The mean length of the chunks the streams are cut into.
std::size_t chunkBytes() {
    const char* text = std::getenv("KOMBU_BENCH_CHUNK");
    return text ? static_cast<std::size_t>(std::atol(text)) : 256;
}

struct Case {
    const char* name;
    StreamKind kind;
    Coding kombuCoding;
};

constexpr Case cases[] = {
    {"plain_text", StreamKind::plainText, Coding::ascii},
    {"shift_jis", StreamKind::japaneseText, Coding::shiftJis},
    {"dec_kanji", StreamKind::japaneseText, Coding::decKanji},
    {"editor_redraw", StreamKind::editorRedraw, Coding::ascii},
    {"fast_scroll", StreamKind::fastScroll, Coding::ascii},
};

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
// arrives when the reader waits for it, as from a host on a real line.
void feedKombu(const Stream& stream) {
    std::size_t next = 0;
    mm::machine().onIdle = [&] {
        if (next == stream.chunks.size()) return false;
        mm::hostSends(stream.chunks[next++]);
        return true;
    };
    while (next < stream.chunks.size()) {
        mm::hostSends(stream.chunks[next++]);
        while (kombu::line::bytesWaiting() != 0) kombu::core::mainLoopPass();
    }
    mm::machine().onIdle = nullptr;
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

// ---- Streams, made once ----

const Stream& streamFor(StreamKind kind, Coding coding) {
    static std::map<std::pair<StreamKind, Coding>, Stream> made;
    auto key = std::make_pair(kind, coding);
    auto found = made.find(key);
    if (found == made.end())
        found = made.emplace(key, kombu::bench::makeStream(kind, coding, streamBytes, chunkBytes())).first;
    return found->second;
}

void account(benchmark::State& state, const Stream& stream) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * stream.characters));
}

void kombuBenchmark(benchmark::State& state, Case c) {
    const Stream& stream = streamFor(c.kind, c.kombuCoding);
    startKombu(c.kombuCoding);
    for (auto _ : state) feedKombu(stream);
    account(state, stream);
}

void libvtermBenchmark(benchmark::State& state, Case c) {
    const Stream& stream = streamFor(c.kind, c.kombuCoding == Coding::ascii ? Coding::ascii : Coding::utf8);
    Vterm vterm;
    for (auto _ : state) vterm.feed(stream);
    account(state, stream);
}

// What the in-memory machine alone costs for a stream: the calls the line and
// the dispatcher make for each byte (status, count, receive), no terminal behind them.
void machineOnlyBenchmark(benchmark::State& state, Case c) {
    const Stream& stream = streamFor(c.kind, c.kombuCoding);
    startKombu(c.kombuCoding);
    for (auto _ : state) {
        for (std::string_view chunk : stream.chunks) {
            mm::hostSends(chunk);
            while (kombu::platform::rs232ReceiveCount() != 0) {
                kombu::platform::rs232Status();
                benchmark::DoNotOptimize(kombu::platform::rs232Receive());
            }
        }
    }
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

std::string kombuRow(int row) {
    std::string sjis;
    for (int column = 0; column < hostColumns; ++column) {
        uint16_t word = mm::characterWord(column, row);
        if (word <= 0xFF) {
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
    while (!sjis.empty() && sjis.back() == ' ') sjis.pop_back();
    return sjisToUtf8(sjis);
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

// Rows that differ after one pass: 0 means both terminals show the same text.
int differingRows(Case c) {
    const Stream& kombuStream = streamFor(c.kind, c.kombuCoding);
    const Stream& vtermStream = streamFor(c.kind, c.kombuCoding == Coding::ascii ? Coding::ascii : Coding::utf8);
    startKombu(c.kombuCoding);
    feedKombu(kombuStream);
    Vterm vterm;
    vterm.feed(vtermStream);
    int differing = 0;
    for (int row = 0; row < hostRows; ++row) {
        std::string k = kombuRow(row), v = vtermRow(vterm, row);
        if (k != v) {
            if (differing == 0) std::fprintf(stderr, "%s row %d:\n  KOMBU    |%s|\n  libvterm |%s|\n", c.name, row, k.c_str(), v.c_str());
            ++differing;
        }
    }
    return differing;
}

// ---- Collecting the results for the ratio table ----

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> secondsPerPass;  // CPU time of one pass over a stream

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // With repetitions the median stands for the benchmark.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            secondsPerPass[run.run_name.function_name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("kombu/") + c.name).c_str(), kombuBenchmark, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("libvterm/") + c.name).c_str(), libvtermBenchmark, c)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("machine/") + c.name).c_str(), machineOnlyBenchmark, c)->Unit(benchmark::kMillisecond);
    }

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto seconds = [&](const std::string& name) {
        auto found = reporter.secondsPerPass.find(name);
        return found == reporter.secondsPerPass.end() ? 0.0 : found->second;
    };
    std::printf("\nReceive path, one pass over each stream.  ratio: speed KOMBU / libvterm over the same\n"
                "screen content (> 1: KOMBU faster).  net: the same with the in-memory machine's own\n"
                "time for the stream taken off KOMBU's (the BIOS calls a real line answers).\n");
    std::printf("%-14s %10s %10s %11s %11s %7s %7s  %s\n", "stream", "KOMBU MB/s", "vterm MB/s", "KOMBU Mch/s",
                "vterm Mch/s", "ratio", "net", "screens");
    bool allFaster = true;
    for (const Case& c : cases) {
        double k = seconds(std::string("kombu/") + c.name);
        double v = seconds(std::string("libvterm/") + c.name);
        double m = seconds(std::string("machine/") + c.name);
        if (k <= 0 || v <= 0) continue;
        const Stream& ks = streamFor(c.kind, c.kombuCoding);
        const Stream& vs = streamFor(c.kind, c.kombuCoding == Coding::ascii ? Coding::ascii : Coding::utf8);
        double ratio = v / k;
        if (ratio < 1.0) allFaster = false;
        char net[16] = "-";
        if (m > 0 && m < k) std::snprintf(net, sizeof net, "%.2f", v / (k - m));
        int differing = differingRows(c);
        std::string screens = differing == 0 ? "same" : std::to_string(differing) + " rows differ";
        std::printf("%-14s %10.1f %10.1f %11.2f %11.2f %7.2f %7s  %s\n", c.name, ks.bytes.size() / k / 1e6,
                    vs.bytes.size() / v / 1e6, ks.characters / k / 1e6, vs.characters / v / 1e6, ratio, net,
                    screens.c_str());
    }
    std::printf("%s\n", allFaster ? "KOMBU is at least as fast as libvterm on every stream measured."
                                  : "KOMBU is slower than libvterm on some stream (ratio < 1).");
    benchmark::Shutdown();
    return 0;
}
