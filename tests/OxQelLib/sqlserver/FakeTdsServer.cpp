/*
 * Plays the server side of a TDS conversation on a loopback socket, in one background thread that
 * accepts a single client. serve reads the pre-login, answers it with a fixed packet, then reads
 * the login and records its fields. With a script it goes on in answerBatches: it decodes each SQL
 * batch, asks the script for the results of each statement, and writes them back as DONE or ERROR
 * tokens. Every accessor calls finish first, which joins the thread, so the recorded fields are
 * read only after the thread has stopped.
 */
#include "FakeTdsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/core/OxText.h"

namespace {
constexpr uint8_t kBatch = 0x01;
constexpr uint8_t kAttention = 0x06;
constexpr uint8_t kPrelogin = 0x12;
constexpr uint8_t kLogin7 = 0x10;
constexpr uint8_t kReply = 0x04;
// Each wait for the client, whether to accept or to read, gives up after 20 seconds. A driver that
// never connects, or goes quiet, therefore ends the thread instead of hanging the test.
constexpr int kWaitMs = 20000;

// Loops because recv may return fewer bytes than asked for. Returns false on a timeout, on a poll
// error, or when the peer closes (recv returns 0).
bool readAll(int fd, uint8_t* out, size_t n) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) <= 0)
            return false;
        const ssize_t got = ::recv(fd, out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// One message: packets up to the one marked last, headers removed.
bool readMessage(int fd, uint8_t& type, std::vector<uint8_t>& payload) {
    payload.clear();
    for (;;) {
        uint8_t header[8];
        if (!readAll(fd, header, sizeof header))
            return false;
        type = header[0];
        // Bytes 2 and 3 hold the packet's whole length, its own 8-byte header included, high byte
        // first. For example 0x00,0x2A gives 42, so 34 payload bytes follow.
        const size_t length = (size_t{header[2]} << 8) | header[3];
        // A length below the header size would make the payload size wrap around, so such a
        // message is refused.
        if (length < sizeof header)
            return false;
        const size_t start = payload.size();
        payload.resize(start + length - sizeof header);
        if (!readAll(fd, payload.data() + start, length - sizeof header))
            return false;
        // Bit 0 of the status byte marks the last packet. Until it is set, each packet's payload
        // is appended to the one before.
        if (header[1] & 0x01)
            return true;
    }
}

uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    // Reads little-endian. A position past the end gives 0 instead of reading beyond the buffer.
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? static_cast<uint32_t>(le16(b, at) | (le16(b, at + 2) << 16)) : 0;
}

// A text of the login: offset and length in characters at a fixed place, UTF-16LE. The
// password's bytes are scrambled: nibbles swapped, then XOR 0xA5.
std::wstring textAt(const std::vector<uint8_t>& b, size_t at, bool scrambled = false) {
    const size_t offset = le16(b, at);
    const size_t count = le16(b, at + 2);
    std::u16string text;
    // The bound check stops at the end of the buffer. A length that reaches past the message gives
    // a shorter text, not an overrun.
    for (size_t i = 0; i < count && offset + 2 * i + 1 < b.size(); ++i) {
        uint8_t lo = b[offset + 2 * i];
        uint8_t hi = b[offset + 2 * i + 1];
        // Undoes the scrambling in reverse order: the XOR comes off first, then the nibbles are
        // swapped back.
        if (scrambled) {
            lo = static_cast<uint8_t>(lo ^ 0xA5);
            hi = static_cast<uint8_t>(hi ^ 0xA5);
            lo = static_cast<uint8_t>((lo << 4) | (lo >> 4));
            hi = static_cast<uint8_t>((hi << 4) | (hi >> 4));
        }
        text.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return OxText::fromUtf16(text);
}

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void putText(std::vector<uint8_t>& out, const std::wstring& text) {
    for (char16_t c : OxText::toUtf16(text)) put16(out, c);
}

// DONE: status (more 0x01, error 0x02, count 0x10, attention 0x20) and the rows.
void putDone(std::vector<uint8_t>& out, unsigned status, long rows) {
    out.push_back(0xFD);
    // Any row count of 0 or more sets the count bit, so callers pass -1 when there is no count.
    put16(out, status | (rows >= 0 ? 0x10u : 0u));
    put16(out, 0);
    put32(out, static_cast<uint32_t>(rows >= 0 ? rows : 0));
    put32(out, 0);
}

bool sendReply(int fd, const std::vector<uint8_t>& payload) {
    // One packet, marked last in the same way readMessage checks, carries the whole reply. Its
    // length bytes are filled in below.
    std::vector<uint8_t> packet = {kReply, 0x01, 0, 0, 0, 0, 0x01, 0x00};
    // The length counts the 8 header bytes as well, as readMessage expects on its side.
    const size_t length = payload.size() + packet.size();
    packet[2] = static_cast<uint8_t>(length >> 8);
    packet[3] = static_cast<uint8_t>(length & 0xFF);
    packet.insert(packet.end(), payload.begin(), payload.end());
    // MSG_NOSIGNAL stops a client that has already hung up from raising SIGPIPE. A short send
    // counts as a failure.
    return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(packet.size());
}

// The address is zeroed, so port 0 lets the system pick a free port, and getsockname reports it
// back into port. The backlog is 1 because only one client is expected.
int loopbackListener(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}
}  // namespace

FakeTdsServer::FakeTdsServer(Script script) : m_script(std::move(script)) {
    m_listener = loopbackListener(m_port);
    // The thread starts only when the listener was set up. Otherwise port() stays 0 and the
    // accessors return empty results.
    if (m_listener >= 0)
        m_thread = std::thread([this] { serve(); });
}

FakeTdsServer::~FakeTdsServer() {
    finish();
}

void FakeTdsServer::finish() {
    // shutdown wakes a thread still waiting for a connection, so join does not sit out the full
    // timeout. The socket is closed only after join, so the descriptor stays valid while the
    // thread may use it. A second call does nothing, because the listener is then -1.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

bool FakeTdsServer::sawPrelogin() {
    finish();
    return m_sawPrelogin;
}

std::optional<FakeTdsServer::Login> FakeTdsServer::login() {
    finish();
    return m_login;
}

std::vector<std::wstring> FakeTdsServer::batches() {
    finish();
    return m_batches;
}

int FakeTdsServer::closedPort() {
    int port = 0;
    const int fd = loopbackListener(port);
    // Closing the descriptor frees the port just bound, so connecting to it right afterwards finds
    // nothing listening.
    if (fd >= 0)
        ::close(fd);
    return port;
}

void FakeTdsServer::serve() {
    pollfd p{m_listener, POLLIN, 0};
    // POLLIN itself is required, so a listener woken by the shutdown in finish returns without
    // accepting.
    if (::poll(&p, 1, kWaitMs) <= 0 || !(p.revents & POLLIN))
        return;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    uint8_t type = 0;
    std::vector<uint8_t> message;
    // A failed read, or any first message other than a pre-login, ends the conversation with
    // nothing recorded.
    if (readMessage(client, type, message) && type == kPrelogin) {
        m_sawPrelogin = true;
        // VERSION (6 bytes at 11), ENCRYPTION (1 byte at 17): not supported.
        const uint8_t reply[] = {kReply, 0x01, 0x00, 26,   0x00, 0x00, 0x01, 0x00, 0x00,
                                 0x00,   11,   0x00, 0x06, 0x01, 0x00, 17,   0x00, 0x01,
                                 0xFF,   0x0F, 0x00, 0x07, 0xD0, 0x00, 0x00, 0x02};
        // The login is read only after the whole reply went out. A client that hangs up after the
        // pre-login leaves m_login empty.
        if (::send(client, reply, sizeof reply, MSG_NOSIGNAL) ==
                static_cast<ssize_t>(sizeof reply) &&
            readMessage(client, type, message) && type == kLogin7) {
            Login login;
            login.tdsVersion = le32(message, 4);
            login.userName = textAt(message, 40);
            // Only the password's text is unscrambled.
            login.password = textAt(message, 44, true);
            login.appName = textAt(message, 48);
            login.database = textAt(message, 68);
            m_login = login;
            // Without a script the client is closed right after the login, so the driver sees the
            // connection drop.
            if (m_script)
                answerBatches(client);
        }
    }
    ::close(client);
}

void FakeTdsServer::answerBatches(int client) {
    // LOGINACK: T-SQL, TDS 7.4, the program's name and version; then DONE.
    std::vector<uint8_t> ack = {0xAD};
    const std::wstring program = L"fake";
    // The token length counts what follows it: 1 + 4 + 1 bytes, the name in UTF-16 at 2 bytes per
    // character, and 4 more. For "fake" that is 6 + 8 + 4 = 18.
    put16(ack, static_cast<unsigned>(1 + 4 + 1 + 2 * program.size() + 4));
    ack.insert(ack.end(), {0x01, 0x74, 0x00, 0x00, 0x04});
    ack.push_back(static_cast<uint8_t>(program.size()));
    putText(ack, program);
    ack.insert(ack.end(), {0x0F, 0x00, 0x07, 0xD0});
    putDone(ack, 0, -1);
    if (!sendReply(client, ack))
        return;
    uint8_t type = 0;
    std::vector<uint8_t> message;
    // Runs until the client closes or a read times out. Each message gets exactly one reply.
    while (readMessage(client, type, message)) {
        std::vector<uint8_t> reply;
        if (type == kAttention) {
            putDone(reply, 0x20, -1);
        } else if (type == kBatch) {
            // The text follows the headers, whose total length comes first.
            const size_t start = std::min<size_t>(le32(message, 0), message.size());
            std::u16string text;
            // An odd byte at the end is dropped.
            for (size_t i = start; i + 1 < message.size(); i += 2)
                text.push_back(static_cast<char16_t>(message[i] | (message[i + 1] << 8)));
            m_batches.push_back(OxText::fromUtf16(text));
            // The script sees the text as stored in m_batches, so batches() later returns exactly
            // what it matched.
            const std::vector<Result> results = m_script(m_batches.back());
            for (size_t i = 0; i < results.size(); ++i) {
                // Every result except the last carries the more bit, telling the client that
                // another follows. Two results give 0x01 and then 0x00, plus any error or count
                // bits.
                const unsigned more = i + 1 < results.size() ? 0x01 : 0x00;
                if (results[i].error.empty()) {
                    putDone(reply, more, results[i].rows);
                    continue;
                }
                // ERROR: number, state, class 16, text, server, procedure, line.
                std::vector<uint8_t> error;
                put32(error, 208);
                error.insert(error.end(), {0x01, 0x10});
                put16(error, static_cast<unsigned>(results[i].error.size()));
                putText(error, results[i].error);
                error.insert(error.end(), {0x00, 0x00});
                put32(error, 1);
                reply.push_back(0xAA);
                // The ERROR token's own two-byte length comes before its body, which is why the
                // body is built separately first.
                put16(reply, static_cast<unsigned>(error.size()));
                reply.insert(reply.end(), error.begin(), error.end());
                // An error result adds the error bit to its DONE and carries no count.
                putDone(reply, more | 0x02, -1);
            }
            // A script that returns no results still gets one closing DONE, so the client's batch
            // completes.
            if (results.empty())
                putDone(reply, 0, -1);
        } else {
            // Any other message type gets a bare DONE, so the client is not left waiting.
            putDone(reply, 0, -1);
        }
        // A failed send ends the conversation.
        if (!sendReply(client, reply))
            return;
    }
}
