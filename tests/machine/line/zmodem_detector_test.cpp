// The ZMODEM header that opens a session, found in what the host sends
// however the bytes are cut into reads, and nothing else taken for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/posix/line/zmodem_detector.h"

using kombu::posix::ZmodemDetector;
using kombu::posix::ZmodemHeader;

namespace {

// What lrzsz's sz and rz send first (the hex header, then CR, LF | 0x80, XON).
const std::string zrqinit = "**\x18" "B00000000000000\r\x8a\x11";
const std::string zrinit = "**\x18" "B0100000023be50\r\x8a\x11";
constexpr std::size_t headerLength = 18;  // up to the last hex digit

struct Found {
    ZmodemHeader header = ZmodemHeader::none;
    std::size_t endsAt = std::string::npos;  // bytes of the whole stream the screen gets
};

// The stream in the given pieces; where the first header ends.
Found scanInPieces(const std::string& stream, const std::vector<std::size_t>& cuts) {
    ZmodemDetector detector;
    Found found;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(stream.size());
    for (std::size_t to : ends) {
        ZmodemHeader header;
        const std::size_t shown =
            detector.scan(reinterpret_cast<const uint8_t*>(stream.data()) + from, to - from, header);
        if (header != ZmodemHeader::none) {
            found.header = header;
            found.endsAt = from + shown;
            return found;
        }
        EXPECT_EQ(shown, to - from);  // nothing held back
        from = to;
    }
    return found;
}

TEST(ZmodemDetector, FindsBothHeadersCutAtEveryByte) {
    for (const auto& [opening, expected] :
         {std::pair{zrqinit, ZmodemHeader::hostSends}, std::pair{zrinit, ZmodemHeader::hostReceives}}) {
        const std::string stream = "rz\r" + opening + "after";
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            const Found found = scanInPieces(stream, {cut});
            EXPECT_EQ(found.header, expected) << "cut at " << cut;
            EXPECT_EQ(found.endsAt, 3 + headerLength) << "cut at " << cut;
        }
        // One byte at a time.
        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < stream.size(); ++at) everyByte.push_back(at);
        EXPECT_EQ(scanInPieces(stream, everyByte).header, expected);
    }
}

TEST(ZmodemDetector, UpperCaseDigitsAndExtraStarsStillCount) {
    EXPECT_EQ(scanInPieces("***\x18" "B0100000023BE50", {}).header, ZmodemHeader::hostReceives);
    // A look-alike broken off, then the real one.
    EXPECT_EQ(scanInPieces("**\x18" "B01000**\x18" "B00000000000000", {}).header, ZmodemHeader::hostSends);
}

TEST(ZmodemDetector, LookAlikesStartNothing) {
    const std::string lookAlikes[] = {
        "**B00000000000000",                     // no ZDLE: someone typed it
        "*\x18" "B00000000000000",               // one star
        "**\x18" "A00000000000000",              // a binary header's frame
        "**\x18" "B0000000000000",               // cut short before its last digit
        "**\x18" "B00000000000001",              // a CRC that is wrong
        "**\x18" "B0100000023be51",              // ditto for ZRINIT
        "**\x18" "B02000000004483",              // ZSINIT: not an opening
        "**\x18" "B08000000000000",              // ZFIN with a wrong CRC
        "**\x18" "B0000000000g000",              // not hex
        "**\x18" "B00 000000000000",             // a blank inside
        "\x1b[0m**\x18" "Bxx\r\n**  B00000000",  // text around stars
    };
    for (const std::string& text : lookAlikes) {
        EXPECT_EQ(scanInPieces(text, {}).header, ZmodemHeader::none) << text;
        EXPECT_EQ(scanInPieces(text, {text.size() / 2}).header, ZmodemHeader::none) << text;
    }
}

TEST(ZmodemDetector, AfterAHeaderTheNextIsLookedForAfresh) {
    ZmodemDetector detector;
    const std::string twice = zrqinit + "text " + zrinit;
    ZmodemHeader header;
    const auto* bytes = reinterpret_cast<const uint8_t*>(twice.data());
    const std::size_t first = detector.scan(bytes, twice.size(), header);
    EXPECT_EQ(header, ZmodemHeader::hostSends);
    const std::size_t second = detector.scan(bytes + first, twice.size() - first, header);
    EXPECT_EQ(header, ZmodemHeader::hostReceives);
    EXPECT_EQ(first + second, zrqinit.size() + 5 + headerLength);
}

}  // namespace
