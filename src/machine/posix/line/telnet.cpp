// The telnet protocol of a telnet connection, with libtelnet doing the
// parsing, the escaping and the option negotiation (RFC 1143's Q method).
// libtelnet.h uses size_t without declaring it.
#include <cstddef>

#include <libtelnet.h>

#include "core/control_codes.h"
#include "machine/posix/line/telnet.h"

namespace kombu::posix {
namespace {

// What this side does and lets the peer do.  Its own echo it never offers:
// the host echoes, or the terminal's local echo does.
constexpr telnet_telopt_t agreedOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},   {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

// Asked again and again, the peer hears each type once, then the last one a
// second time (the end of the list), and the list from its start again.
constexpr const char* terminalTypes[] = {"VT282", "VT220", "VT100", "VT100"};
constexpr int terminalTypeCount = sizeof terminalTypes / sizeof terminalTypes[0];

// The PC-9801's screen less the terminal's own row.
constexpr unsigned char windowSize[] = {0, 80, 0, 24};

constexpr char CR = static_cast<char>(controls::CR);
constexpr char NUL = static_cast<char>(controls::NUL);

}  // namespace

struct TelnetSession::Library {
    telnet_t* telnet = nullptr;
};

struct TelnetEvents {
    static void handle(telnet_t* telnet, telnet_event_t* event, void* user) {
        auto& session = *static_cast<TelnetSession*>(user);
        switch (event->type) {
        case TELNET_EV_DATA: session.data(event->data.buffer, event->data.size); break;
        case TELNET_EV_SEND:
            if (session.toPeer_ != nullptr) session.toPeer_->append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_DO:
        case TELNET_EV_DONT: {
            const bool agreed = event->type == TELNET_EV_DO;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) session.binaryToPeer_ = agreed;
            if (agreed && event->neg.telopt == TELNET_TELOPT_NAWS) {
                telnet_subnegotiation(telnet, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(windowSize),
                                      sizeof windowSize);
            }
            break;
        }
        case TELNET_EV_WILL:
        case TELNET_EV_WONT: {
            const bool agreed = event->type == TELNET_EV_WILL;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) session.binaryFromPeer_ = agreed;
            if (event->neg.telopt == TELNET_TELOPT_ECHO) session.peerEchoes_ = agreed;
            break;
        }
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_SEND) {
                telnet_ttype_is(telnet, terminalTypes[session.terminalTypesSent_ % terminalTypeCount]);
                ++session.terminalTypesSent_;
            }
            break;
        default: break;  // other commands, subnegotiations we do not take part in, warnings
        }
    }
};

TelnetSession::TelnetSession() : library_(std::make_unique<Library>()) {
    library_->telnet = telnet_init(agreedOptions, TelnetEvents::handle, 0, this);
}

TelnetSession::~TelnetSession() {
    if (library_->telnet != nullptr) telnet_free(library_->telnet);
}

void TelnetSession::start(std::string& toPeer) {
    if (library_->telnet == nullptr) return;
    toPeer_ = &toPeer;
    for (unsigned char option : {TELNET_TELOPT_BINARY, TELNET_TELOPT_SGA}) {
        telnet_negotiate(library_->telnet, TELNET_WILL, option);
        telnet_negotiate(library_->telnet, TELNET_DO, option);
    }
    telnet_negotiate(library_->telnet, TELNET_WILL, TELNET_TELOPT_TTYPE);
    telnet_negotiate(library_->telnet, TELNET_WILL, TELNET_TELOPT_NAWS);
    toPeer_ = nullptr;
}

void TelnetSession::receive(const uint8_t* bytes, std::size_t size, std::string& data, std::string& toPeer) {
    if (library_->telnet == nullptr) return;
    data_ = &data;
    toPeer_ = &toPeer;
    telnet_recv(library_->telnet, reinterpret_cast<const char*>(bytes), size);
    data_ = nullptr;
    toPeer_ = nullptr;
}

void TelnetSession::data(const char* bytes, std::size_t size) {
    if (data_ == nullptr) return;
    for (std::size_t i = 0; i < size; ++i) {
        // Outside binary mode the peer sends a bare CR as CR NUL.
        if (bytes[i] == NUL && afterCarriageReturn_ && !binaryFromPeer_) {
            afterCarriageReturn_ = false;
            continue;
        }
        afterCarriageReturn_ = bytes[i] == CR;
        data_->push_back(bytes[i]);
    }
}

void TelnetSession::send(const uint8_t* bytes, std::size_t size, std::string& toPeer) {
    if (library_->telnet == nullptr) return;
    toPeer_ = &toPeer;
    for (std::size_t i = 0; i < size; ++i) {
        const char byte = static_cast<char>(bytes[i]);
        telnet_send(library_->telnet, &byte, 1);
        // Outside binary mode a CR alone goes as CR NUL.
        if (byte == CR && !binaryToPeer_) telnet_send(library_->telnet, "", 1);
    }
    toPeer_ = nullptr;
}

void TelnetSession::sendBreak(std::string& toPeer) {
    if (library_->telnet == nullptr) return;
    toPeer_ = &toPeer;
    telnet_iac(library_->telnet, TELNET_BREAK);
    toPeer_ = nullptr;
}

}  // namespace kombu::posix
