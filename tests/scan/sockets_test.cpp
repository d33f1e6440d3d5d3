#include "scan/sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/poll_loop.h"
#include "scan/scan_driver.h"
#include "tests/support/temp_dir.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

constexpr int kWaitMs = 5000;  // the longest any step of a test waits

bool WaitReadable(int fd, int ms = kWaitMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// The request bytes up to and including the empty line.
std::string ReadRequest(int connection) {
    std::string text;
    char buffer[512];
    while (text.find("\r\n\r\n") == std::string::npos && WaitReadable(connection)) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void SendText(int connection, const std::string& text) {
    ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
}

// A listening socket on 127.0.0.1 with a free port; the test's server side
// runs in a thread of its own and accepts with Accept().
class TestServer {
  public:
    TestServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~TestServer() {
        Join();
        ::close(listener_);
    }
    std::string Port() const { return std::to_string(port_); }
    int Accept() { return WaitReadable(listener_) ? ::accept(listener_, nullptr, nullptr) : -1; }
    void Run(std::function<void()> body) { thread_ = std::thread(std::move(body)); }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
std::string ClosedPort() {
    TestServer probe;
    return probe.Port();
}

class SocketsTest : public ::testing::Test {
  protected:
    SocketsTest() {
        auto show = sockets.ShowBox;
        sockets.ShowBox = [this, show](const std::string& caption, const std::string& text) {
            captions.push_back(caption);
            show(caption, text);
        };
        sockets.EndProgram = [this] { ++exits; };
        sockets.OnSessionConnected = [this](int) { events.push_back("connected"); };
        sockets.OnDataNeeded = [this](int) { events.push_back("needed"); };
        sockets.OnDataAvailable = [this](int) {
            events.push_back("available");
            if (readOnData) ReadAll();
        };
        sockets.OnSessionClosed = [this](int) { events.push_back("closed"); };
        sockets.OnErrorOccurred = [this](int, int error, const std::string& msg) {
            events.push_back("error " + std::to_string(error) + " " + msg);
        };
    }

    void ReadAll() {
        char buffer[64];
        for (int n; (n = sockets.SReceive(buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Delivers notifications until `done` holds; false when the wait runs out.
    bool RunUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.RunOnce(20ms);
        }
        return true;
    }
    bool RunUntilEvent(const std::string& event) {
        return RunUntil([&] { return std::count(events.begin(), events.end(), event) > 0; });
    }
    void Connect(const std::string& port) {
        sockets.SetServer("127.0.0.1", port);
        sockets.SConnect();
    }

    TestServer server;  // declared first: it outlives the client side
    PollLoop loop;
    ScriptedMessages messages;
    TSockets sockets{loop, messages};
    std::vector<std::string> events;
    std::vector<std::string> captions;
    std::string received;
    bool readOnData = true;
    int exits = 0;
};

TEST(SocketsErrorNumbers, TextsAndErrnoMapping) {
    const std::pair<int, const char*> texts[] = {
        {10035, "Operation would block"},
        {0, "Not a WinSock error"},
        {12345, "Not a WinSock error"},
        {10061, "Connection refused"},
        {10038, "Socket operation on non-socket"},
        {11004, "No Data"},
    };
    for (const auto& [number, text] : texts)
        EXPECT_EQ(TSockets::ErrorText(number), text) << number;

    const std::pair<int, int> mapped[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EBADF, 10038},        {ENOTSOCK, 10038},
        {EAGAIN, 10035},       {ETIMEDOUT, 10060},  {EHOSTUNREACH, 10065}, {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},   {EINVAL, 10022},     {EMFILE, 10024},       {EINTR, 10004},
    };
    for (const auto& [posix, wsa] : mapped)
        EXPECT_EQ(winsock::ErrorFromErrno(posix), wsa) << posix;
    EXPECT_EQ(winsock::ErrorFromAddrInfo(EAI_NONAME, 0), 11001);
    EXPECT_EQ(winsock::ErrorFromAddrInfo(EAI_AGAIN, 0), 11002);
}

// The runner's steps keep their schedule: the 5455th step of 55 ms, every
// one woken a little late, comes 300 s after the first and no later; a loop a whole step behind
// starts afresh from the wake-up.
TEST(StepSchedule, LateWakeUpsDoNotAddUp) {
    using std::chrono::milliseconds;
    struct Case {
        milliseconds late;  // how late every wake-up comes
        int steps;
        milliseconds total;  // from the first due time to the last wake-up
    };
    const Case cases[] = {
        {milliseconds(0), 5455, milliseconds(299970)},
        {milliseconds(2), 5455, milliseconds(299972)},
        {milliseconds(54), 1091, milliseconds(60004)},
        {milliseconds(55), 3, milliseconds(275)},
        {milliseconds(80), 3, milliseconds(350)},
    };
    for (const Case& c : cases) {
        const std::chrono::steady_clock::time_point start{};
        auto due = start;
        auto now = start;
        for (int i = 0; i < c.steps; ++i) {
            now = due + c.late;
            due = NextStepDue(due, now, milliseconds(55));
        }
        EXPECT_EQ(std::chrono::duration_cast<milliseconds>(now - start), c.total)
            << c.late.count() << " ms late";
    }
}

TEST_F(SocketsTest, RefusedConnectionIsReportedAndNeverConnects) {
    Connect(ClosedPort());
    ASSERT_TRUE(RunUntil([&] { return !events.empty(); }));
    loop.RunFor(50ms);
    EXPECT_EQ(events, std::vector<std::string>{"error 10061 Connection refused"});
}

TEST_F(SocketsTest, RequestReplyAndCloseArriveInOrderWithoutRepeats) {
    std::string request;
    server.Run([&] {
        int c = server.Accept();
        request = ReadRequest(c);
        SendText(c, "Hel");
        std::this_thread::sleep_for(30ms);
        SendText(c, "lo");
        ::close(c);
    });
    sockets.OnDataNeeded = [&](int) {
        events.push_back("needed");
        sockets.SetText("GET x\r\n\r\n");
    };
    readOnData = false;
    Connect(server.Port());
    ASSERT_TRUE(RunUntilEvent("available"));
    // Unread data raises no further events, not even the peer's close.
    loop.RunFor(100ms);
    EXPECT_EQ(events, (std::vector<std::string>{"connected", "needed", "available"}));

    readOnData = true;
    ReadAll();  // re-arms the notifications
    ASSERT_TRUE(RunUntilEvent("closed"));
    server.Join();
    EXPECT_EQ(request, "GET x\r\n\r\n");
    EXPECT_EQ(received, "Hello");
    EXPECT_EQ(events.back(), "closed");
    for (std::size_t i = 3; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i], "available");
}

TEST_F(SocketsTest, ResetMidReplyIsReportedWith10054) {
    server.Run([&] {
        int c = server.Accept();
        ReadRequest(c);
        SendText(c, "Hel");
        const linger abort{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(c);
    });
    sockets.OnDataNeeded = [&](int) { sockets.SetText("GET x\r\n\r\n"); };
    Connect(server.Port());
    ASSERT_TRUE(RunUntilEvent("error 10054 Connection reset by peer"));
    EXPECT_EQ(std::count(events.begin(), events.end(), "closed"), 0);
}

TEST_F(SocketsTest, DisconnectStopsNotificationsAndTwiceReportsNonSocket) {
    server.Run([&] { ::close(server.Accept()); });
    sockets.OnSessionConnected = [&](int) {
        events.push_back("connected");
        sockets.Disconnect();  // the FD_WRITE that follows FD_CONNECT must not come
    };
    Connect(server.Port());
    ASSERT_TRUE(RunUntilEvent("connected"));
    loop.RunFor(100ms);
    EXPECT_EQ(events, std::vector<std::string>{"connected"});
    EXPECT_EQ(sockets.SocketHandle(), -1);
    EXPECT_FALSE(loop.Watching());

    sockets.Disconnect();
    EXPECT_EQ(events.back(), "error 10038 Socket operation on non-socket");
}

TEST_F(SocketsTest, MissingPortHostOrUnknownHostShowsItsOwnBox) {
    const struct {
        const char* port;
        const char* host;
        const char* box;
    } cases[] = {
        {"", "127.0.0.1", "No Port Specified"},
        {"80", "", "No IP Address Specified"},
        {"80", "no-such-host.invalid", "Cannot convert host address"},
    };
    for (const auto& c : cases) {
        messages.Shown.clear();
        captions.clear();
        sockets.SetServer(c.host, c.port);
        sockets.SConnect();
        EXPECT_EQ(messages.Shown, std::vector<std::string>{c.box});
        EXPECT_EQ(captions, std::vector<std::string>{"WINSOCK ERROR"});
        EXPECT_EQ(sockets.SocketHandle(), -1) << c.box;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(exits, 0);
}

TEST_F(SocketsTest, BadPortTextIsAnInvalidArgument) {
    for (const char* port : {"eighty", "0", "65536", "80x", "-80", " 80"}) {
        events.clear();
        Connect(port);
        EXPECT_EQ(events, std::vector<std::string>{"error 10022 Invalid argument"}) << port;
        EXPECT_EQ(sockets.SocketHandle(), -1);
    }
    EXPECT_TRUE(messages.Shown.empty());

    // Without a handler: the message box, then the end of the program.
    sockets.OnErrorOccurred = nullptr;
    Connect("eighty");
    EXPECT_EQ(messages.Shown, std::vector<std::string>{
                                  "Error 10022 in function SConnect (port)\r\nInvalid argument"});
    EXPECT_EQ(captions, std::vector<std::string>{"WINSOCK ERROR"});
    EXPECT_EQ(exits, 1);
}

TEST_F(SocketsTest, SecondSConnectClosesTheFirstConnection) {
    bool firstEnded = false;
    server.Run([&] {
        int first = server.Accept();
        int second = server.Accept();
        char byte;
        firstEnded = WaitReadable(first) && ::recv(first, &byte, 1, 0) <= 0;
        ::close(first);
        ::close(second);
    });
    Connect(server.Port());
    ASSERT_TRUE(RunUntilEvent("connected"));
    sockets.SConnect();
    ASSERT_TRUE(
        RunUntil([&] { return std::count(events.begin(), events.end(), "connected") == 2; }));
    sockets.Disconnect();
    server.Join();
    EXPECT_TRUE(firstEnded);
}

TEST_F(SocketsTest, BlockingCallThatRunsOutOfTimeIsCancelled) {
    server.Run([&] {
        int c = server.Accept();
        WaitReadable(c);  // until the client goes
        ::close(c);
    });
    sockets.SetNonBlocking(false);
    sockets.Timeout = 1;
    Connect(server.Port());
    EXPECT_TRUE(events.empty());
    char buffer[16];
    EXPECT_EQ(sockets.SReceive(buffer, sizeof buffer), -1);
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSAEINTR);
    EXPECT_EQ(events, std::vector<std::string>{"error 10060 Blocking call timed out"});
    sockets.Disconnect();
}

TEST(SocketsWithScanDriver, OneStockRequestInServerMode) {
    TestServer server;
    std::string request;
    server.Run([&] {
        int c = server.Accept();
        request = ReadRequest(c);
        SendText(c, "Http/1.0 200 Ok\r\n\r\n<b>Last</b> 12.5");
        ::close(c);
    });
    testing::TempDir dir;
    dir.Write("Symbols.sym", "IBM\r\n");
    dir.Write("QuoteHosts.txt", "127.0.0.1:" + server.Port() + "\r\n");
    FixedClock clock{DateTime{2026, 12, 1, 10, 0, 0}};
    ScriptedMessages messages;
    CountingBeeper beeper;
    Context context{clock, messages, beeper};
    context.files = WorkingFileNames::In(dir.Path());
    context.settings.SymbolFileName = dir.File("Symbols.sym");
    RecordingScanView view;
    PollLoop loop;
    TSockets sockets{loop, messages};
    ScanDriver driver(context, view, sockets);
    BindSocketEvents(sockets, driver);

    driver.FormShow();
    driver.FormActivate();
    driver.PB_GoClick();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (driver.ScanState() != ProcessReply && std::chrono::steady_clock::now() < deadline) {
        driver.ScanStep();
        loop.RunOnce(10ms);
    }
    server.Join();
    ASSERT_EQ(driver.ScanState(), ProcessReply);
    EXPECT_EQ(request,
              "GET /cgi-bin/getquote.dll?TICKER=IBM\r\n"
              "Authorization: Basic Z3Vlc3Q6bGFudGVybjQ=\r\n\r\n");
    EXPECT_EQ(context.quote.PageText, "HTTP/1.0 200 OK\r\n\r\n<B>LAST</B> 12.5");
    EXPECT_EQ(view.Panels[1], "Received 35 Bytes Total");
    EXPECT_EQ(sockets.SocketHandle(), -1);
    EXPECT_TRUE(messages.Shown.empty());
}

}  // namespace
}  // namespace quillon
