// The telnet side of a connection, byte by byte as the peer sees it.
#include <gtest/gtest.h>

#include <string>

#include "line_test_support.h"
#include "machine/posix/line/telnet.h"

using kombu::posix::TelnetSession;

namespace {

using namespace line_test::telnet;

// A telnet session with its two outputs kept apart: data grows over the whole test, while replies
// holds only the answers to the latest says. The tests call session.start themselves before the
// peer speaks.
struct Peer {
    TelnetSession session;
    std::string data;     // what reaches the terminal
    std::string replies;  // what the peer gets back
    std::string says(const std::string& bytes) {
        replies.clear();
        session.receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), data, replies);
        return replies;
    }
    std::string typed(const std::string& bytes) {
        std::string out;
        session.send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
        return out;
    }
};

TEST(Telnet, OffersBinaryAndSgaAndItsTypeAndWindowAndAgreesToThePeersEcho) {
    Peer peer;
    std::string offers;
    peer.session.start(offers);
    EXPECT_EQ(offers, IAC + WILL + binaryOption + IAC + DO + binaryOption + IAC + WILL + sgaOption + IAC + DO +
                          sgaOption + IAC + WILL + ttypeOption + IAC + WILL + nawsOption);
    // A BBS's usual opening, in two pieces cut inside a command.
    std::string opening = IAC + WILL + echoOption + IAC + WILL + sgaOption + IAC + DO + binaryOption + IAC + WILL +
                          binaryOption + IAC + DO + ttypeOption + IAC + DO + nawsOption + IAC + DO + echoOption;
    // Four bytes are one whole command and the IAC of the next, so the session has to remember a
    // half-read command between two receives. The answers are joined here because says clears them
    // each time.
    std::string replies = peer.says(opening.substr(0, 4));
    replies += peer.says(opening.substr(4));
    // Most of the opening only agrees to what start already offered and gets no second answer,
    // which would invite an endless exchange. The window size goes out once the peer asks for it:
    // 0x0050 by 0x0018 is 80 by 24. Its NULs are why the string is built with a length.
    EXPECT_EQ(replies, IAC + DO + echoOption + IAC + SB + nawsOption + std::string("\0\x50\0\x18", 4) + IAC + SE + IAC +
                           WONT + echoOption);
    EXPECT_TRUE(peer.session.peerEchoes());
    EXPECT_TRUE(peer.session.binaryToPeer());
    EXPECT_TRUE(peer.session.binaryFromPeer());
    EXPECT_EQ(peer.data, "");  // no negotiation byte is data
}

TEST(Telnet, TerminalTypesComeInTurnAndTheLastTwiceAtTheEnd) {
    Peer peer;
    std::string offers;
    peer.session.start(offers);
    peer.says(IAC + DO + ttypeOption);
    EXPECT_EQ(peer.says(ttypeSend), ttypeIs("VT282"));
    EXPECT_EQ(peer.says(ttypeSend), ttypeIs("VT220"));
    EXPECT_EQ(peer.says(ttypeSend), ttypeIs("VT100"));
    // The repeated name is how a telnet client tells the host that its list has ended.
    EXPECT_EQ(peer.says(ttypeSend), ttypeIs("VT100"));
    EXPECT_EQ(peer.says(ttypeSend), ttypeIs("VT282"));  // and round again
    EXPECT_EQ(peer.data, "");
}

TEST(Telnet, IacIsDoubledBothWaysAndKanjiPassesInBinaryMode) {
    Peer peer;
    std::string offers;
    peer.session.start(offers);
    peer.says(IAC + DO + binaryOption + IAC + WILL + binaryOption);
    const std::string kanji = "\xB4\xC1\xBB\xFA \x8A\xBF\x8E\x9A\r\n";  // DEC Kanji and Shift-JIS 漢字
    peer.says(kanji + "\xFF\xFF" + "end\r");
    EXPECT_EQ(peer.data, kanji + "\xFF" + "end\r");
    // Only 0xFF is doubled; 0xFE passes as it is, and in binary mode the CR gets no NUL behind it.
    EXPECT_EQ(peer.typed("a\xFF\xFE\r"), "a\xFF\xFF\xFE\r");
    std::string brk;
    peer.session.sendBreak(brk);
    EXPECT_EQ(brk, IAC + "\xF3");
}

TEST(Telnet, OutsideBinaryModeACarriageReturnCarriesItsNul) {
    Peer peer;
    std::string offers;
    peer.session.start(offers);
    peer.says(IAC + DONT + binaryOption + IAC + WONT + binaryOption);
    EXPECT_FALSE(peer.session.binaryToPeer());
    EXPECT_EQ(peer.typed("ok\r"), std::string("ok\r\0", 4));
    peer.says(std::string("one\r\0two\r", 9));
    // The session must remember across reads that a CR came last; otherwise this NUL would reach
    // the terminal as data.
    peer.says(std::string("\0three\r\n", 8));  // the NUL of a CR that ended the last read
    EXPECT_EQ(peer.data, "one\rtwo\rthree\r\n");
}

}  // namespace
