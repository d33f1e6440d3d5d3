#include "scan/scan_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <random>

#include <sys/stat.h>

#include "market/page_scan.h"
#include "scan/evaluation.h"
#include "scan/reply_status.h"
#include "scan/symbol_file.h"
#include "tests/support/temp_dir.h"

namespace quillon {
namespace {

using testing::TempDir;

class FakeSocket final : public QuoteSocket {
  public:
    void SetServer(const std::string& h, const std::string& p) override {
        host = h;
        port = p;
    }
    void SConnect() override { ++connects; }
    void SetText(const std::string& text) override { sent.push_back(text); }
    int SReceive(char* buffer, int max) override {
        if (incoming.empty()) return -1;
        // Read on from an offset: a chunk of many megabytes is not moved
        // down after every receive.
        const std::string& chunk = incoming.front();
        const std::size_t n = std::min(static_cast<std::size_t>(max), chunk.size() - taken);
        std::copy_n(chunk.data() + taken, n, buffer);
        taken += n;
        if (taken == chunk.size()) {
            incoming.pop_front();
            taken = 0;
        }
        return static_cast<int>(n);
    }
    void Disconnect() override { ++disconnects; }

    std::string host, port;
    int connects = 0;
    int disconnects = 0;
    std::vector<std::string> sent;
    std::deque<std::string> incoming;
    std::size_t taken = 0;  // bytes of incoming.front() already received
};

class ScanDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context.files = WorkingFileNames::In(dir.Path());
        context.settings.SymbolFileName = dir.File("Symbols.sym");
        // Each symbol committed at once, as if a second apart.
        context.outputs.CommitInterval = {};
    }

    void WriteSymbols(int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "S" + std::to_string(10 + i) + "\r\n";
        dir.Write("Symbols.sym", text);
    }

    void Open() {
        driver = std::make_unique<ScanDriver>(context, view, socket, parts);
        driver->FormShow();
        driver->FormActivate();
    }

    void Step(int times = 1) {
        for (int i = 0; i < times; ++i)
            driver->ScanStep();
    }

    bool Done() const { return !driver->Running() && view.Panels[0] == kDone; }

    int RunToDone(int limit = 100000) {
        int steps = 0;
        while (!Done() && steps < limit) {
            driver->ScanStep();
            ++steps;
        }
        return steps;
    }

    // Completes the connection the driver waits for in Connecting and lets it
    // send its request.
    void ConnectAndSend() {
        driver->Sockets1SessionConnected();
        driver->Sockets1DataNeeded();
        Step();  // SendRequest
    }

    // Drives one request of a server scan from NextSymbol through ProcessReply.
    void ServeOneRequest(const std::string& reply = "<html>page</html>") {
        ASSERT_EQ(driver->ScanState(), NextSymbol);
        Step();  // NextSymbol: connect
        ASSERT_EQ(driver->ScanState(), Connecting);
        ConnectAndSend();
        ASSERT_EQ(driver->ScanState(), AwaitReply);
        socket.incoming.push_back(reply);
        driver->Sockets1DataAvailable();
        driver->Sockets1SessionClosed();
        Step();  // ProcessReply
    }

    TempDir dir;
    FixedClock clock{DateTime{2026, 12, 1, 10, 0, 0}};
    ScriptedMessages messages;
    CountingBeeper beeper;
    RecordingNotifications notices;
    Context context{clock, messages, beeper, notices};
    RecordingScanView view;
    FakeSocket socket;
    ScanParts parts = ScanParts::Defaults();
    std::unique_ptr<ScanDriver> driver;
};

TEST_F(ScanDriverTest, FirstStepAsksForGoUnlessDoneIsShown) {
    WriteSymbols(2);
    Open();
    Step();
    EXPECT_EQ(view.Panels[0], kPressGo);
    EXPECT_EQ(view.Lamp, LampColour::clRed);
    EXPECT_TRUE(view.IsEnabled(ScanControl::PB_Go));
    EXPECT_FALSE(view.IsEnabled(ScanControl::PB_Pause));

    view.Panels[0] = kDone;
    driver->FormActivate();
    Step();
    EXPECT_EQ(view.Panels[0], kDone);
}

TEST_F(ScanDriverTest, SymbolFileThatCannotStartAScanShowsMessageAndCloses) {
    struct Case {
        const char* name;
        bool create;
        std::string content;
    };
    const Case cases[] = {
        {"missing", false, ""},
        {"zero bytes", true, ""},
        {"bytes but no symbol", true, "  IBM\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.File("Symbols.sym"));
        if (c.create) dir.Write("Symbols.sym", c.content);
        messages.Shown.clear();
        view.Closed = false;
        Open();
        driver->PB_GoClick();
        Step();
        ASSERT_EQ(messages.Shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.Shown[0], dir.File("Symbols.sym") +
                                         " contains no symbols, process stopped.\r\n"
                                         "Please use File menu - Choose Symbol File to select "
                                         "another file.")
            << c.name;
        EXPECT_TRUE(view.Closed) << c.name;
        EXPECT_FALSE(driver->Running()) << c.name;
    }
}

TEST_F(ScanDriverTest, UnreadableSymbolFileSaysSo) {
    std::filesystem::create_directory(dir.File("Symbols.sym"));
    dir.Write("Symbols.sym/x", "padding so the size query sees something");
    Open();
    driver->PB_GoClick();
    Step();
    // A directory has size 0 here, so it reads as "no symbols" or an error;
    // either way the scan does not start.
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_TRUE(view.Closed);
}

TEST_F(ScanDriverTest, ReadSymbolsShowsCountAndFilterFlags) {
    dir.Write("Symbols.sym", "msft\nIBM\nibm\n");
    SetDefaultFilters(context.settings.Filters);
    Open();
    driver->PB_GoClick();
    Step();
    EXPECT_EQ(driver->SymbolList(), (std::vector<std::string>{"IBM", "MSFT"}));
    EXPECT_EQ(view.Panels[1], "2 symbols");
    EXPECT_EQ(view.Panels[0], "");
    EXPECT_EQ(context.counters.SymbolCount, 2);
    EXPECT_TRUE(context.counters.RatioFiltersActive);
    EXPECT_TRUE(context.counters.OptionFiltersActive);
    EXPECT_EQ(socket.host, "127.0.0.1");
    EXPECT_EQ(socket.port, "80");
    EXPECT_EQ(driver->ScanState(), NextSymbol);
}

TEST_F(ScanDriverTest, LocalPassVisitsEverySymbolWritesProgressAndEndsDone) {
    WriteSymbols(5);
    context.settings.QuotesFromLocalFile = 1;
    std::vector<std::string> seen;
    parts.ReplayQuote = [&](Context& c) { seen.push_back(c.quote.Ticker); };
    Open();
    EXPECT_TRUE(dir.Exists("Quote.txt"));
    EXPECT_TRUE(dir.Exists("AscQuote.txt"));
    EXPECT_FALSE(view.IsEnabled(ScanControl::CkRepeat));
    driver->PB_GoClick();
    RunToDone();
    EXPECT_EQ(seen, (std::vector<std::string>{"S10", "S11", "S12", "S13", "S14"}));
    EXPECT_EQ(view.Panels[1], "");
    EXPECT_EQ(context.counters.SymbolIndex, 0);
    // The finished pass leaves a resume point that starts the next one.
    EXPECT_EQ(dir.Read("Progress.---"), "0 0");
    EXPECT_EQ(driver->ScanState(), NextSymbol);
}

TEST_F(ScanDriverTest, ResumeInsideTheListContinuesWithoutRotation) {
    WriteSymbols(10);
    dir.Write("Progress.---", "3 7");
    dir.Write("Results.txt", "earlier\r\n");
    context.settings.QuotesFromLocalFile = 1;
    std::vector<std::string> seen;
    parts.ReplayQuote = [&](Context& c) { seen.push_back(c.quote.Ticker); };
    Open();
    EXPECT_EQ(context.counters.ProcessCount, 3);
    driver->PB_GoClick();
    Step(2);  // ReadSymbols, NextSymbol
    EXPECT_EQ(context.quote.Ticker, "S17");
    EXPECT_EQ(context.counters.ProcessCount, 3);
    EXPECT_EQ(dir.Read("Results.txt"), "earlier\r\n");
    EXPECT_FALSE(dir.Exists("Results.bak"));
    RunToDone();
    EXPECT_EQ(seen, (std::vector<std::string>{"S17", "S18", "S19"}));
}

TEST_F(ScanDriverTest, ResumePastTheListStartsANewPassWithRotation) {
    WriteSymbols(7);
    dir.Write("Progress.---", "3 8");
    dir.Write("Results.txt", "earlier\r\n");
    context.settings.QuotesFromLocalFile = 1;
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    // What Progress.--- reads when Results.txt is about to be moved aside: a
    // scan stopped there starts the new pass again.
    std::optional<std::string> progressAtRename;
    context.outputs.BeforeWrite = [&](const std::string& name) {
        if (name == dir.File("Results.txt") && !progressAtRename)
            progressAtRename = dir.Read("Progress.---");
        return 0;
    };
    Open();
    driver->PB_GoClick();
    Step(2);
    EXPECT_EQ(context.quote.Ticker, "S10");
    EXPECT_EQ(context.counters.ProcessCount, 0);
    Step(2);  // ReadLocal, EvaluateLocal: the first write of the pass rotates
    EXPECT_EQ(dir.Read("Results.bak"), "earlier\r\n");
    EXPECT_EQ(progressAtRename, "0 0");
    EXPECT_EQ(dir.Read("Progress.---"), "0 1");
}

TEST_F(ScanDriverTest, NegativeIndexFromDamagedProgressStartsAtFirstSymbol) {
    WriteSymbols(3);
    dir.Write("Progress.---", "1 -4");
    context.settings.QuotesFromLocalFile = 1;
    Open();
    driver->PB_GoClick();
    Step(2);
    EXPECT_EQ(context.quote.Ticker, "S10");
}

TEST_F(ScanDriverTest, ServerSymbolMakesTwoRequestsAndRotatesOncePerPass) {
    WriteSymbols(2);
    dir.Write("Results.txt", "previous pass\r\n");
    context.settings.UserName = "guest";
    context.settings.Password = "lantern4";
    parts.ParseStockPage = [](Context&) { return true; };
    int evaluated = 0;
    parts.EvaluateSymbol = [&](Context& c, AlarmControl&) {
        ++evaluated;
        c.pending.PendingResults += c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = std::to_string(c.counters.SymbolIndex);
    };
    Open();
    driver->PB_GoClick();
    Step();  // ReadSymbols

    ServeOneRequest();  // stock page of S10: nothing written yet
    EXPECT_FALSE(dir.Exists("Results.bak"));
    EXPECT_EQ(driver->RequestPhase(), 1);
    ServeOneRequest();  // option page of S10: rotation at the first write
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(dir.Read("Results.bak"), "previous pass\r\n");
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\n");
    EXPECT_EQ(driver->RequestPhase(), 0);

    ASSERT_EQ(socket.sent.size(), 2u);
    const std::string auth = "Authorization: Basic Z3Vlc3Q6bGFudGVybjQ=\r\n\r\n";
    EXPECT_EQ(socket.sent[0], "GET /cgi-bin/getquote.dll?TICKER=S10\r\n" + auth);
    EXPECT_EQ(socket.sent[1], "GET /cgi-bin/options.dll?TICKER=S10\r\n" + auth);
    EXPECT_EQ(view.Panels[0], "Requesting options data of S10");
    EXPECT_EQ(socket.connects, 2);
    EXPECT_EQ(socket.disconnects, 2);
}

TEST_F(ScanDriverTest, RejectedStockPageSkipsTheOptionRequest) {
    WriteSymbols(2);
    Open();
    driver->PB_GoClick();
    Step();
    ServeOneRequest("PLEASE TRY AGAIN");
    EXPECT_EQ(driver->RequestPhase(), 0);
    EXPECT_EQ(context.counters.SymbolIndex, 1);
    EXPECT_FALSE(dir.Exists("Progress.---"));
    ServeOneRequest();
    EXPECT_EQ(socket.sent.back().rfind("GET /cgi-bin/getquote.dll?TICKER=S11\r\n", 0), 0u);
    // A pass whose last symbols were rejected still ends: the next opening
    // starts a new pass instead of resuming this one.
    EXPECT_EQ(dir.Read("Progress.---"), "0 0");
}

// Resumed, the first symbol rejected, the window closed: the next opening
// resumes at that symbol instead of starting a new pass.
TEST_F(ScanDriverTest, OpeningTheFilesKeepsTheResumePoint) {
    WriteSymbols(10);
    dir.Write("Progress.---", "2 5");
    dir.Write("Results.txt", "this pass\r\n");
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "2 " + std::to_string(c.counters.SymbolIndex);
    };
    Open();
    driver->PB_GoClick();
    Step();
    ServeOneRequest("PLEASE TRY AGAIN");  // S15 rejected
    driver->Sockets1ErrorOccurred(10061, "Connection refused");
    driver->FormClose();
    EXPECT_EQ(dir.Read("Progress.---"), "2 5");

    Open();
    driver->PB_GoClick();
    Step(2);
    EXPECT_EQ(context.quote.Ticker, "S15");
    EXPECT_EQ(context.counters.ProcessCount, 2);
    EXPECT_FALSE(dir.Exists("Results.bak"));
}

TEST_F(ScanDriverTest, ReceivedDataIsUpperCasedUpToAZeroByte) {
    WriteSymbols(1);
    Open();
    driver->PB_GoClick();
    Step(2);
    ConnectAndSend();
    socket.incoming.push_back("<b>Last</b> 12 \xe9t\xe9");
    socket.incoming.push_back(std::string("ask\0hidden", 10));
    socket.incoming.push_back(std::string(9000, 'x'));
    driver->Sockets1DataAvailable();
    EXPECT_EQ(context.quote.PageText.substr(0, 22),
              "<B>LAST</B> 12 \xe9T\xe9"
              "ASKX");
    EXPECT_EQ(context.quote.PageText.size(), 21u + 9000u);
    EXPECT_EQ(view.Panels[1], "Receiving 9021 Bytes");
    EXPECT_EQ(driver->TimeoutTicks(), kTimeoutTicks);
    driver->Sockets1SessionClosed();
    EXPECT_EQ(view.Panels[1], "Received 9021 Bytes Total");
    EXPECT_EQ(driver->ScanState(), ProcessReply);
}

// A connection closed without a byte of reply is a failed request: it is
// repeated, and after three repeats the symbol is listed as bad with a word
// in the window, and the scan goes on.
TEST_F(ScanDriverTest, EmptyRepliesAreRetriedThenTheSymbolIsListedAsBad) {
    WriteSymbols(2);
    int parsed = 0;
    parts.ParseStockPage = [&](Context&) {
        ++parsed;
        return false;
    };
    Open();
    driver->PB_GoClick();
    Step();  // ReadSymbols
    for (int attempt = 1; attempt <= 1 + kEmptyReplyRetries; ++attempt) {
        SCOPED_TRACE(attempt);
        Step();  // NextSymbol: connect
        ASSERT_EQ(driver->ScanState(), Connecting);
        EXPECT_EQ(context.quote.Ticker, "S10");
        ConnectAndSend();
        driver->Sockets1SessionClosed();
        EXPECT_EQ(driver->ScanState(), NextSymbol);
        if (attempt <= kEmptyReplyRetries) {
            EXPECT_EQ(view.Panels[1], "Timeout Retry");
        }
    }
    Step();  // the symbol is given up
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(view.Panels[1], "No reply for S10: listed in BadSym.txt");
    EXPECT_EQ(dir.Read("BadSym.txt"), "S10\r\n");
    EXPECT_EQ(dir.Read("Progress.---"), "0 1");
    Step();
    EXPECT_EQ(context.quote.Ticker, "S11");
    EXPECT_EQ(socket.connects, 5);
}

// A reply starts the count of empty replies afresh: two empty replies to the
// stock page, the page, then three empty replies to the option page leave the
// symbol still asked for; the fourth in a row gives it up.
TEST_F(ScanDriverTest, AReplyStartsTheCountOfEmptyRepliesAfresh) {
    WriteSymbols(2);
    parts.ParseStockPage = [](Context&) { return true; };
    Open();
    driver->PB_GoClick();
    Step();  // ReadSymbols
    auto emptyReply = [&] {
        Step();  // NextSymbol: connect
        ASSERT_EQ(driver->ScanState(), Connecting);
        ASSERT_EQ(context.quote.Ticker, "S10");
        ConnectAndSend();
        driver->Sockets1SessionClosed();
        ASSERT_EQ(driver->ScanState(), NextSymbol);
    };
    emptyReply();
    emptyReply();
    ServeOneRequest();
    ASSERT_EQ(driver->RequestPhase(), 1);
    for (int i = 0; i < 3; ++i)
        emptyReply();
    EXPECT_EQ(view.Panels[1], "Timeout Retry");
    EXPECT_FALSE(dir.Exists("BadSym.txt"));
    emptyReply();
    Step();  // the symbol is given up
    EXPECT_EQ(view.Panels[1], "No reply for S10: listed in BadSym.txt");
    EXPECT_EQ(dir.Read("BadSym.txt"), "S10\r\n");
    EXPECT_EQ(driver->RequestPhase(), 0);
    Step();
    EXPECT_EQ(context.quote.Ticker, "S11");
    EXPECT_EQ(socket.connects, 2 + 1 + 4 + 1);
}

// The server drops a connection that waited, paused, before its request: the
// previous symbol's text still in PageText must not be parsed as this reply.
TEST_F(ScanDriverTest, AConnectionClosedBeforeItsRequestIsRetried) {
    WriteSymbols(2);
    int parsed = 0;
    parts.ParseStockPage = [&](Context&) {
        ++parsed;
        return true;
    };
    Open();
    driver->PB_GoClick();
    Step(2);
    context.quote.PageText = "THE PREVIOUS SYMBOL'S REPORT";
    driver->Sockets1SessionConnected();
    driver->PB_PauseClick();
    driver->Sockets1DataNeeded();
    Step(3);
    ASSERT_TRUE(socket.sent.empty());
    driver->Sockets1SessionClosed();
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    EXPECT_EQ(view.Panels[1], "Timeout Retry");
    driver->PB_GoClick();
    Step(3);
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(driver->RequestPhase(), 0);
    EXPECT_EQ(socket.connects, 2);
    EXPECT_EQ(context.quote.Ticker, "S10");
}

// A reply past the size cap ends its request and says why; one that trickles
// in for ever is given up when the request's whole time (5455 ticks of 55 ms,
// 300.0 s) is over, however the chunks re-arm the time-out.
TEST_F(ScanDriverTest, RepliesThatNeverEndAreGivenUp) {
    WriteSymbols(1);
    Open();
    driver->PB_GoClick();
    Step(2);
    ConnectAndSend();
    socket.incoming.push_back(std::string(33554432, 'x'));
    socket.incoming.push_back("y");
    driver->Sockets1DataAvailable();
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    EXPECT_EQ(view.Panels[1], "Reply too large for S10");
    EXPECT_TRUE(context.quote.PageText.empty());

    struct Case {
        const char* name;
        int chunkEvery;  // ticks between two chunks
        int chunkAt;     // the tick of the first chunk
    } cases[] = {
        {"a chunk every 100 ticks", 100, 0},
        {"a chunk every tick", 1, 0},
        {"chunks just inside the time-out", 1090, 1089},
        {"a chunk on the tick before the limit", 909, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Step();  // NextSymbol: the request again
        ASSERT_EQ(driver->ScanState(), Connecting);
        ConnectAndSend();
        int steps = 0;
        while (driver->ScanState() == AwaitReply && steps < 2 * 5455) {
            if (steps >= c.chunkAt && (steps - c.chunkAt) % c.chunkEvery == 0) {
                socket.incoming.push_back("a little more");
                driver->Sockets1DataAvailable();
            }
            Step();
            ++steps;
        }
        EXPECT_EQ(steps, 5455);
        EXPECT_EQ(driver->ScanState(), NextSymbol);
        EXPECT_EQ(view.Panels[1], "Timeout Retry");
    }
}

// The size cap is 33554432 bytes (32 MiB): a reply of exactly that many is
// a page; one byte more is refused as too large, asked again, and after the
// retries its symbol is listed as bad with the reason.
TEST_F(ScanDriverTest, AReplyOverThirtyTwoMebibytesIsTooLarge) {
    WriteSymbols(2);
    std::vector<std::size_t> parsed;
    parts.StripBytesPerStep = std::size_t{64} << 20;  // one step for the whole page
    parts.ParseStockPage = [&](Context& c) {
        parsed.push_back(c.quote.PageText.size());
        return false;
    };
    Open();
    driver->PB_GoClick();
    Step();  // ReadSymbols
    ServeOneRequest(std::string(33554432, 'x'));
    EXPECT_EQ(parsed, std::vector<std::size_t>{33554432});
    EXPECT_EQ(context.counters.SymbolIndex, 1);

    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        Step();  // NextSymbol: connect
        ASSERT_EQ(driver->ScanState(), Connecting);
        EXPECT_EQ(context.quote.Ticker, "S11");
        ConnectAndSend();
        socket.incoming.push_back(std::string(33554433, 'x'));
        driver->Sockets1DataAvailable();
        EXPECT_EQ(driver->ScanState(), NextSymbol);
        EXPECT_TRUE(context.quote.PageText.empty());
        if (attempt < 4) {
            EXPECT_EQ(view.Panels[1], "Reply too large for S11");
        }
        socket.incoming.clear();
        socket.taken = 0;
    }
    Step();  // the symbol is given up
    EXPECT_EQ(view.Panels[1], "Reply too large for S11: listed in BadSym.txt");
    EXPECT_EQ(dir.Read("BadSym.txt"), "S11\r\n");
    EXPECT_EQ(parsed.size(), 1u);
}

// The advice after the messages is the program's own: the desktop program's
// menus and buttons by default, the words a program sets in its place.
TEST_F(ScanDriverTest, MessagesEndWithTheProgramsAdvice) {
    ScanAdvice runner;
    runner.ChooseSymbolFile = "Use --symbol-file FILE.";
    runner.CheckLogin = "Use --user.";
    runner.LoginRefusedStatus = "Refused: --user";
    struct Case {
        const char* name;
        std::optional<ScanAdvice> advice;
        std::string noSymbols;
        std::string refused;
        std::string refusedStatus;
    };
    const Case cases[] = {
        {"desktop", std::nullopt,
         "Please use File menu - Choose Symbol File to select another file.",
         "The quote server refused the user name or password. Check them in Setup, Quotes "
         "Server, then open the scan again.",
         "Login refused: see Setup, Quotes Server"},
        {"runner", runner, "Use --symbol-file FILE.",
         "The quote server refused the user name or password. Use --user.", "Refused: --user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context.advice = c.advice.value_or(ScanAdvice());
        context.runtime.SymbolsLoaded = false;
        dir.Write("Symbols.sym", "");
        messages.Shown.clear();
        Open();
        driver->PB_GoClick();
        Step();
        ASSERT_EQ(messages.Shown.size(), 1u);
        EXPECT_EQ(
            messages.Shown[0],
            dir.File("Symbols.sym") + " contains no symbols, process stopped.\r\n" + c.noSymbols);

        WriteSymbols(1);
        Open();
        driver->PB_GoClick();
        Step();
        ServeOneRequest("HTTP/1.0 401 Unauthorized\r\n\r\n");
        ASSERT_EQ(messages.Shown.size(), 2u);
        EXPECT_EQ(messages.Shown[1], c.refused);
        EXPECT_EQ(view.Panels[1], c.refusedStatus);
    }
}

// A refused login pauses the scan with the cause and where to mend it;
// nothing is rotated, archived or listed for it.
TEST_F(ScanDriverTest, ARefusedLoginPausesWithTheCause) {
    for (const char* status :
         {"HTTP/1.0 401 Unauthorized", "http/1.1 403 Forbidden",
          "HTTP/1.1 407 Proxy Authentication Required", "HTTP/1.1 401Unauthorized",
          "\r\n\r\nHTTP/1.1 401 Unauthorized", "\nHTTP/1.0\t403\tForbidden"}) {
        SCOPED_TRACE(status);
        TempDir here;
        context.files = WorkingFileNames::In(here.Path());
        context.settings.SymbolFileName = here.File("Symbols.sym");
        here.Write("Symbols.sym", "IBM\r\n");
        here.Write("Results.txt", "previous pass\r\n");
        messages.Shown.clear();
        context.runtime.SymbolsLoaded = false;  // a new window reads the list again
        Open();
        driver->PB_GoClick();
        Step();
        ServeOneRequest(std::string(status) + "\r\nWWW-Authenticate: Basic\r\n\r\nNo.");
        ASSERT_EQ(messages.Shown.size(), 1u);
        EXPECT_EQ(messages.Shown[0], kLoginRefused);
        EXPECT_FALSE(driver->Running());
        EXPECT_EQ(driver->LastStop(), ScanStop::LoginRefused);
        EXPECT_EQ(view.Panels[1], kLoginRefusedShort);
        Step();
        EXPECT_EQ(view.Panels[0], kPressGo);
        EXPECT_EQ(here.Read("Results.txt"), "previous pass\r\n");
        EXPECT_FALSE(here.Exists("Results.bak"));
        EXPECT_FALSE(here.Exists("BadSym.txt"));
        EXPECT_FALSE(here.Exists("Quote.txt"));
        EXPECT_FALSE(here.Exists("Progress.---"));
    }
}

// The status line is read as HTTP clients read it; a reply that does not
// begin with one has no status.
TEST(ReplyStatusCode, ReadsTheStatusLineAsClientsDo) {
    const struct {
        const char* reply;
        int code;
    } cases[] = {
        {"HTTP/1.0 401 Unauthorized\r\n", 401},
        {"HTTP/1.1 403 Forbidden\r\n\r\n<html>", 403},
        {"http/1.1 407 Proxy Authentication Required", 407},
        {"Http/1.0 200 OK", 200},
        {"HTTP/1.1\t401\tUnauthorized", 401},
        {"HTTP/1.1   \t 403   Forbidden", 403},
        {"\r\nHTTP/1.1 401 Unauthorized", 401},
        {"\n\n\r\n\r\nHTTP/1.0 403 Forbidden", 403},
        {"HTTP/1.1 401Unauthorized", 401},
        {"HTTP/1.1 403\r\n", 403},
        {"HTTP/1.1 407", 407},
        {"HTTP/1.1 4010 Unauthorized", 0},
        {"HTTP/1.1 40", 0},
        {"HTTP/1.1 ", 0},
        {"HTTP/1.1", 0},
        {"HTTP/1.", 0},
        {"HTTP/", 0},
        {"HTT", 0},
        {"HTTP/ 401 Unauthorized", 0},
        {"HTTP/1.1\r\n401 Unauthorized", 0},
        {"HTTP/1.1 4O1 Unauthorized", 0},
        {" HTTP/1.1 401 Unauthorized", 0},
        {"XHTTP/1.1 401 Unauthorized", 0},
        {"<HTML>HTTP/1.1 401 Unauthorized", 0},
        {"401 Unauthorized", 0},
        {"\r\n\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplyStatusCode(c.reply), c.code) << '"' << c.reply << '"';
    }
    for (int code : {401, 403, 407}) {
        EXPECT_TRUE(LoginRefusedStatus(code)) << code;
    }
    for (int code : {0, 200, 400, 402, 404, 406, 408, 500}) {
        EXPECT_FALSE(LoginRefusedStatus(code)) << code;
    }
}

// A refusal is the login's, and pauses the scan, when it is 401 or 407, or a
// 403 before anything of the run was answered or for two symbols in a row. A
// 403 for one symbol among answered ones lists it in BadSym.txt, says so, and
// the scan goes on with the next symbol.
TEST_F(ScanDriverTest, ARefusalForOneSymbolListsItAndTheScanGoesOn) {
    struct Case {
        const char* name;
        // The status line of the refused requests: "S11" its stock page,
        // "S11+" its option page.
        std::vector<std::pair<std::string, std::string>> refused;
        bool paused;
        std::vector<std::string> evaluated;
        std::optional<std::string> badSym;
        std::optional<std::string> progress;
        std::vector<std::string> notes;  // status panel 1 when a symbol is listed
    } cases[] = {
        {"403 for one symbol",
         {{"S11", "HTTP/1.1 403 Forbidden"}},
         false,
         {"S10", "S12", "S13"},
         "S11\r\n",
         "0 0",
         {"S11 refused (403): listed in BadSym.txt"}},
        {"403 for one symbol's option page",
         {{"S11+", "HTTP/1.0 403 Forbidden"}},
         false,
         {"S10", "S12", "S13"},
         "S11\r\n",
         "0 0",
         {"S11 refused (403): listed in BadSym.txt"}},
        {"403 for the first symbol's option page, its stock page answered",
         {{"S10+", "HTTP/1.1 403 Forbidden"}},
         false,
         {"S11", "S12", "S13"},
         "S10\r\n",
         "0 0",
         {"S10 refused (403): listed in BadSym.txt"}},
        {"403 for the last symbol",
         {{"S13", "\r\nHTTP/1.1 403Forbidden"}},
         false,
         {"S10", "S11", "S12"},
         "S13\r\n",
         "0 0",
         {"S13 refused (403): listed in BadSym.txt"}},
        {"403 for two symbols apart",
         {{"S11", "HTTP/1.1 403 Forbidden"}, {"S13", "HTTP/1.1 403 Forbidden"}},
         false,
         {"S10", "S12"},
         "S11\r\nS13\r\n",
         "0 0",
         {"S11 refused (403): listed in BadSym.txt", "S13 refused (403): listed in BadSym.txt"}},
        {"403 on the first request of the run",
         {{"S10", "HTTP/1.1 403 Forbidden"}},
         true,
         {},
         std::nullopt,
         std::nullopt,
         {}},
        {"403 for two symbols in a row",
         {{"S11", "HTTP/1.1 403 Forbidden"}, {"S12", "HTTP/1.1 403 Forbidden"}},
         true,
         {"S10"},
         "S11\r\n",
         "0 2",
         {"S11 refused (403): listed in BadSym.txt"}},
        {"403 in a row though the stock page between was answered",
         {{"S11", "HTTP/1.1 403 Forbidden"}, {"S12+", "HTTP/1.1 403 Forbidden"}},
         true,
         {"S10"},
         "S11\r\n",
         "0 2",
         {"S11 refused (403): listed in BadSym.txt"}},
        {"401 after answers", {{"S11", "HTTP/1.1 401 Unauthorized"}}, true, {"S10"}, "", "0 1", {}},
        {"407 after answers",
         {{"S12+", "HTTP/1.1 407 Proxy Authentication Required"}},
         true,
         {"S10", "S11"},
         "",
         "0 2",
         {}},
    };
    parts.ParseStockPage = [](Context&) { return true; };
    parts.ParseOptionPage = [](Context&) { return true; };
    parts.SaveQuote = [](Context&) {};
    std::vector<std::string> evaluated;
    parts.EvaluateSymbol = [&](Context& c, AlarmControl&) {
        evaluated.push_back(c.quote.Ticker);
        c.pending.PendingResults += c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        context.files = WorkingFileNames::In(here.Path());
        context.settings.SymbolFileName = here.File("Symbols.sym");
        here.Write("Symbols.sym", "S10\r\nS11\r\nS12\r\nS13\r\n");
        context.runtime.SymbolsLoaded = false;
        messages.Shown.clear();
        evaluated.clear();
        view = RecordingScanView();
        Open();
        driver->PB_GoClick();
        Step();  // ReadSymbols
        std::vector<std::string> notes;
        for (int guard = 0; guard < 50 && driver->Running(); ++guard) {
            if (driver->ScanState() != NextSymbol) break;
            const bool optionPage = driver->RequestPhase() == 1;
            Step();  // NextSymbol: connect
            if (driver->ScanState() != Connecting) break;
            const std::string page = context.quote.Ticker + (optionPage ? "+" : "");
            std::string reply = "<html>page</html>";
            for (const auto& [which, status] : c.refused) {
                if (which == page) reply = status + "\r\n\r\nNo.";
            }
            ConnectAndSend();
            socket.incoming.push_back(reply);
            driver->Sockets1DataAvailable();
            driver->Sockets1SessionClosed();
            Step();  // ProcessReply
            if (view.Panels[1].find("BadSym.txt") != std::string::npos)
                notes.push_back(view.Panels[1]);
        }
        driver->FormClose();
        EXPECT_EQ(driver->LastStop(), c.paused ? ScanStop::LoginRefused : ScanStop::None);
        EXPECT_EQ(messages.Shown.size(), c.paused ? 1u : 0u);
        EXPECT_EQ(Done(), !c.paused);
        EXPECT_EQ(evaluated, c.evaluated);
        EXPECT_EQ(here.Exists("BadSym.txt") ? std::optional(here.Read("BadSym.txt")) : std::nullopt,
                  c.badSym);
        EXPECT_EQ(
            here.Exists("Progress.---") ? std::optional(here.Read("Progress.---")) : std::nullopt,
            c.progress);
        EXPECT_EQ(notes, c.notes);
    }
}

// The end of a pass that cannot be written is told as such: every symbol is
// in the files, and Go ends the pass rather than making it again.
TEST_F(ScanDriverTest, AFailedPassEndIsToldAndEndedByTheNextGo) {
    WriteSymbols(3);
    context.settings.QuotesFromLocalFile = 1;
    parts.ReplayQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    // Full once the last symbol's point is on the disk.
    context.outputs.BeforeWrite = [&](const std::string& name) {
        return name == dir.File("Progress.---") && dir.Read("Progress.---") == "0 3" ? ENOSPC : 0;
    };
    Open();
    driver->PB_GoClick();
    Step(10);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0], "Cannot write " + dir.File("Progress.---") +
                                     ": No space left on device\r\nEvery symbol of the pass is "
                                     "written; the resume point of the next pass is not. Make "
                                     "room, then press Go to end the pass.");
    EXPECT_EQ(driver->LastStop(), ScanStop::WriteFailed);
    EXPECT_EQ(dir.Read("Progress.---"), "0 3");

    context.outputs.BeforeWrite = nullptr;
    driver->PB_GoClick();
    RunToDone();
    EXPECT_EQ(dir.Read("Progress.---"), "0 0");
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\nS11\r\nS12\r\n");
    EXPECT_FALSE(dir.Exists("Results.bak")) << "no new pass";
    EXPECT_EQ(driver->SymbolsFinished(), 3);
}

// A history that the IV filters cannot read is told once, as one that
// cannot be recorded is; the scan goes on.
TEST_F(ScanDriverTest, AHistoryTheIvFiltersCannotReadIsToldOnce) {
    WriteSymbols(3);
    context.settings.QuotesFromLocalFile = 1;
    parts.ReplayQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.ivHistory.Problem = "History.db: database is locked";
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    Open();
    driver->PB_GoClick();
    Step(4);  // the first symbol is written
    EXPECT_EQ(view.Panels[1], "IV rank and percentile n/a: History.db: database is locked");
    EXPECT_EQ(driver->HistoryProblem(), view.Panels[1]);
    RunToDone();
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\nS11\r\nS12\r\n");
}

// Symbols written within a second share one commit of the resume point;
// a pause commits at once.
TEST_F(ScanDriverTest, APauseCommitsTheResumePoint) {
    WriteSymbols(3);
    context.settings.QuotesFromLocalFile = 1;
    context.outputs.CommitInterval = std::chrono::hours(1);
    parts.ReplayQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    Open();
    driver->PB_GoClick();
    Step(7);  // two symbols written
    ASSERT_EQ(dir.Read("Results.txt"), "S10\r\nS11\r\n");
    EXPECT_EQ(dir.Read("Progress.---"), "0 0");
    driver->PB_PauseClick();
    EXPECT_EQ(dir.Read("Progress.---"), "0 2");
}

// A symbol whose output cannot be written pauses the scan at it with the
// file and the cause; once there is room, Go finishes the pass with nothing
// lost and nothing twice.
// What the user is told to do fits the cause: a full disk wants room, a
// directory that may not be written its permissions, anything else to be
// put right; the last words are the program's.
TEST_F(ScanDriverTest, AWriteFailureIsAdvisedByItsCause) {
    const struct {
        int error;
        const char* goOn;
        const char* advice;
    } cases[] = {
        {ENOSPC, nullptr, "Make room, then press Go."},
        {EDQUOT, nullptr, "Make room, then press Go."},
        {EACCES, nullptr, "The directory cannot be written: check its permissions, then press Go."},
        {EROFS, nullptr, "The directory cannot be written: check its permissions, then press Go."},
        {EPERM, nullptr, "The directory cannot be written: check its permissions, then press Go."},
        {EISDIR, nullptr, "When the file can be written again, press Go."},
        {EIO, nullptr, "When the file can be written again, press Go."},
        {ENOSPC, "run again", "Make room, then run again."},
        {EACCES, "run again",
         "The directory cannot be written: check its permissions, then run again."},
    };
    WriteSymbols(1);
    context.settings.QuotesFromLocalFile = 1;
    parts.ReplayQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advice);
        context.advice.GoOn = c.goOn != nullptr ? c.goOn : "press Go";
        context.runtime.SymbolsLoaded = false;  // a new window reads the list again
        messages.Shown.clear();
        Open();
        const int error = c.error;
        context.outputs.BeforeWrite = [error](const std::string&) { return error; };
        driver->PB_GoClick();
        Step(4);
        ASSERT_EQ(messages.Shown.size(), 1u);
        const std::string& shown = messages.Shown[0];
        EXPECT_NE(shown.find(std::string(": ") + std::strerror(c.error) + "\r\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.substr(shown.find("written. ") + 9), c.advice);
        context.outputs.BeforeWrite = nullptr;
        driver->FormClose();
    }
}

TEST_F(ScanDriverTest, AWriteFailurePausesAtTheSymbol) {
    WriteSymbols(3);
    context.settings.QuotesFromLocalFile = 1;
    parts.ReplayQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    Open();
    driver->PB_GoClick();
    Step(4);  // the first symbol is written
    ASSERT_EQ(dir.Read("Results.txt"), "S10\r\n");
    context.outputs.BeforeWrite = [](const std::string&) { return ENOSPC; };
    Step(3);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0], "Cannot write " + dir.File("Results.txt") +
                                     ": No space left on device\r\nThe scan is paused at S11, "
                                     "whose output was not written. Make room, then press Go.");
    EXPECT_EQ(view.Panels[1], "Cannot write Results.txt");
    EXPECT_FALSE(driver->Running());
    EXPECT_EQ(driver->LastStop(), ScanStop::WriteFailed);
    EXPECT_EQ(dir.Read("Progress.---"), "0 1");
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\n");

    context.outputs.BeforeWrite = nullptr;
    driver->PB_GoClick();
    RunToDone();
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\nS11\r\nS12\r\n");
}

TEST_F(ScanDriverTest, TimeoutRetriesOnlyAfterAFirstConnection) {
    WriteSymbols(1);
    dir.Write("Results.txt", "previous pass\r\n");
    Open();
    driver->PB_GoClick();
    Step(2);  // ReadSymbols, NextSymbol -> Connecting
    ASSERT_EQ(driver->ScanState(), Connecting);
    Step(3 * kTimeoutTicks);
    EXPECT_EQ(driver->ScanState(), Connecting);
    EXPECT_NE(view.Panels[1], "Timeout Retry");

    // Once connected, a stalled reply is retried after the time-out of 1091
    // ticks (60.0 s): 1090 silent ticks are still waited for.
    ConnectAndSend();
    ASSERT_EQ(driver->ScanState(), AwaitReply);
    Step(1090);
    EXPECT_EQ(driver->ScanState(), AwaitReply);
    Step();
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    EXPECT_EQ(view.Panels[1], "Timeout Retry");
    Step();  // the same page is asked for again, without a new rotation
    EXPECT_EQ(driver->ScanState(), Connecting);
    EXPECT_EQ(socket.connects, 2);

    // A chunk of the reply starts the 1091 ticks afresh.
    ConnectAndSend();
    Step(500);
    socket.incoming.push_back("part of a page");
    driver->Sockets1DataAvailable();
    Step(1090);
    EXPECT_EQ(driver->ScanState(), AwaitReply);
    Step();
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    Step();
    EXPECT_EQ(socket.connects, 3);
    // Nothing of the new pass was written: the previous pass stays in place.
    EXPECT_EQ(dir.Read("Results.txt"), "previous pass\r\n");
    EXPECT_FALSE(dir.Exists("Results.bak"));
}

TEST_F(ScanDriverTest, TimeoutWhilePausedStillRetriesAndWaitsForGo) {
    WriteSymbols(1);
    Open();
    driver->PB_GoClick();
    Step(2);
    ConnectAndSend();
    driver->PB_PauseClick();
    Step(kTimeoutTicks);
    EXPECT_EQ(view.Panels[1], "Timeout Retry");
    int connects = socket.connects;
    Step(5);
    EXPECT_EQ(socket.connects, connects);
    EXPECT_EQ(view.Panels[0], kPressGo);
    driver->PB_GoClick();
    Step();
    EXPECT_EQ(socket.connects, connects + 1);
}

TEST_F(ScanDriverTest, ResetAfterAPausedTimeoutStartsTheNewPassAtOnce) {
    WriteSymbols(2);
    dir.Write("Results.txt", "previous pass\r\n");
    Open();
    driver->PB_GoClick();
    Step(2);
    ConnectAndSend();
    driver->PB_PauseClick();
    Step(kTimeoutTicks);
    ASSERT_EQ(view.Panels[1], "Timeout Retry");
    dir.Write("Results.txt", "abandoned pass\r\n");
    messages.Answers = {true};
    driver->PB_ResetClick();
    Step(2);  // ReadSymbols, NextSymbol: the new pass starts at once
    EXPECT_TRUE(context.outputs.RotationPending());
    EXPECT_FALSE(context.runtime.RestartPending);
    EXPECT_EQ(context.quote.Ticker, "S10");
}

TEST_F(ScanDriverTest, PageReceivedWhilePausedIsParsedAfterGo) {
    WriteSymbols(1);
    int parsed = 0;
    parts.ParseStockPage = [&](Context&) {
        ++parsed;
        return false;
    };
    Open();
    driver->PB_GoClick();
    Step(2);
    ConnectAndSend();
    driver->PB_PauseClick();
    socket.incoming.push_back("LAST SALE");
    driver->Sockets1DataAvailable();
    driver->Sockets1SessionClosed();
    Step(5);
    EXPECT_EQ(driver->ScanState(), ProcessReply);
    EXPECT_EQ(parsed, 0);
    driver->PB_GoClick();
    Step();
    EXPECT_EQ(parsed, 1);
}

// The message of a failed write is a modal box, and the timer keeps ticking
// while it is open: the scan must not go on to the next symbol behind it.
TEST_F(ScanDriverTest, NothingMovesWhileTheWriteFailureIsShown) {
    class SteppingMessages final : public MessageService {
      public:
        void ShowMessage(const std::string& text) override {
            Shown.push_back(text);
            for (int i = 0; i < 10 && Driver != nullptr; ++i)
                Driver->ScanStep();
        }
        bool Confirm(const std::string&) override { return false; }
        ScanDriver* Driver = nullptr;
        std::vector<std::string> Shown;
    };
    SteppingMessages boxes;
    Context here(clock, boxes, beeper);
    here.files = context.files;
    here.settings.SymbolFileName = context.settings.SymbolFileName;
    here.settings.QuotesFromLocalFile = 1;
    WriteSymbols(4);
    std::vector<std::string> replayed;
    parts.ReplayQuote = [&](Context& c) { replayed.push_back(c.quote.Ticker); };
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
        c.pending.PendingProgress = "0 " + std::to_string(c.counters.SymbolIndex);
    };
    ScanDriver scan(here, view, socket, parts);
    boxes.Driver = &scan;
    scan.FormShow();
    scan.FormActivate();
    scan.PB_GoClick();
    here.outputs.BeforeWrite = [](const std::string&) { return ENOSPC; };
    for (int i = 0; i < 6; ++i)
        scan.ScanStep();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(replayed, std::vector<std::string>{"S10"});
    EXPECT_FALSE(scan.Running());
    EXPECT_EQ(scan.LastStop(), ScanStop::WriteFailed);
}

// The status panels name the server with its port: while connecting, and
// beside a socket error's text.
TEST_F(ScanDriverTest, SocketErrorIsShownAndClosesOutputFiles) {
    WriteSymbols(1);
    dir.Write("QuoteHosts.txt", "quotes.example:8080\r\n");
    Open();
    driver->PB_GoClick();
    Step(2);  // ReadSymbols, NextSymbol
    EXPECT_EQ(view.Panels[0], "Connecting to quotes.example:8080");
    context.pending.PendingGoodSym = "S10\r\n";
    context.outputs.FlushPendingOutput(context.pending, context.files, false);
    ASSERT_TRUE(context.outputs.IsOpen());
    driver->Sockets1ErrorOccurred(10061, "Connection refused");
    EXPECT_EQ(view.Panels[1], "Connection refused (quotes.example:8080)");
    EXPECT_FALSE(context.outputs.IsOpen());
}

// A symbol that gets no stock quote is named in status panel 1 and kept in
// the run's list; one whose output could not be written is named once, when
// it is done again. The files are written as before: nothing for a server
// symbol without a quote.
TEST_F(ScanDriverTest, SymbolsWithoutAQuoteAreNamed) {
    WriteSymbols(3);
    parts.ParseStockPage = [](Context& c) { return c.quote.Ticker != "S11"; };
    parts.ParseOptionPage = [](Context&) { return false; };
    parts.SaveQuote = [](Context&) {};
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults = c.quote.Ticker + "\r\n";
    };
    Open();
    driver->PB_GoClick();
    Step();  // ReadSymbols
    ServeOneRequest();
    ServeOneRequest();  // S10 done
    EXPECT_TRUE(driver->NoQuoteSymbols().empty());
    ServeOneRequest();  // S11: no stock data
    EXPECT_EQ(view.Panels[1], "No quote for S11");
    EXPECT_EQ(driver->NoQuoteSymbols(), std::vector<std::string>{"S11"});
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\n");
    EXPECT_EQ(driver->SymbolsFinished(), 2);

    // Local: S10 and S12 are missing from the archive; S10's output fails
    // the first time.
    TempDir here;
    context.files = WorkingFileNames::In(here.Path());
    context.settings.SymbolFileName = dir.File("Symbols.sym");
    context.settings.QuotesFromLocalFile = 1;
    context.runtime.RestartPending = true;
    context.runtime.SymbolsLoaded = false;
    parts.ReplayQuote = [](Context& c) { c.quote.HaveStockData = c.quote.Ticker == "S11"; };
    Open();
    int writes = 0;
    context.outputs.BeforeWrite = [&writes](const std::string&) {
        return ++writes == 1 ? ENOSPC : 0;
    };
    driver->PB_GoClick();
    Step(3);  // ReadSymbols, NextSymbol, ReadLocal
    Step();   // EvaluateLocal: the write fails
    EXPECT_EQ(driver->LastStop(), ScanStop::WriteFailed);
    EXPECT_TRUE(driver->NoQuoteSymbols().empty());
    driver->PB_GoClick();
    RunToDone();
    EXPECT_EQ(driver->NoQuoteSymbols(), (std::vector<std::string>{"S10", "S12"}));
    EXPECT_EQ(here.Read("Results.txt"), "S10\r\nS11\r\nS12\r\n");
}

class AlarmTest : public ScanDriverTest {
  protected:
    void StartScanThatSaves() {
        WriteSymbols(3);
        context.settings.QuotesFromLocalFile = 1;
        view.Alarm = true;
        parts.EvaluateSymbol = [](Context& c, AlarmControl& alarm) {
            ++c.counters.ProcessCount;
            if (alarm.AlarmChecked()) alarm.StartAlarm();
        };
        Open();
        driver->PB_GoClick();
        Step(4);  // ReadSymbols, NextSymbol, ReadLocal, EvaluateLocal
        ASSERT_EQ(driver->AlarmTicks(), kAlarmTicks);
        ASSERT_EQ(view.Panels[0], "Alarm: S10 saved");
    }
};

TEST_F(AlarmTest, HoldsTheMachineForItsLengthWithABeepEveryEighteenTicks) {
    StartScanThatSaves();
    ScanState state = driver->ScanState();
    Step(kAlarmTicks - 1);
    EXPECT_EQ(driver->ScanState(), state);
    EXPECT_EQ(view.Panels[0], "Alarm: S10 saved");
    EXPECT_EQ(beeper.Count, kAlarmTicks / kAlarmBeepEvery - 1);
    Step();
    EXPECT_EQ(beeper.Count, kAlarmTicks / kAlarmBeepEvery);
    EXPECT_EQ(driver->AlarmTicks(), 0);
    Step();
    EXPECT_EQ(context.quote.Ticker, "S11");
}

TEST_F(AlarmTest, GoOrTheAlarmBoxStopsIt) {
    StartScanThatSaves();
    Step(20);
    driver->CkAlarmClick();
    EXPECT_EQ(driver->AlarmTicks(), 0);
    Step();
    EXPECT_EQ(context.quote.Ticker, "S11");
    Step(2);
    ASSERT_GT(driver->AlarmTicks(), 0);
    driver->PB_GoClick();
    EXPECT_EQ(driver->AlarmTicks(), 0);
}

// A recorder that ends each pass with the change list it is given.
class ChangesRecorder final : public PassRecorder {
  public:
    explicit ChangesRecorder(std::optional<PassChanges> changes) : changes_(std::move(changes)) {}
    void PassStarted(const Context&) override {}
    void SymbolFinished(const Context&) override {}
    std::optional<OutputFailure> Commit(const Context&) override { return std::nullopt; }
    std::optional<OutputFailure> PassEnded(const Context&) override { return std::nullopt; }
    const std::string& Problem() const override { return problem_; }
    const std::optional<PassChanges>& Changes() const override { return changes_; }

  private:
    std::optional<PassChanges> changes_;
    std::string problem_;
};

// With the alarm on, the first three stocks a pass saves get a notification
// each at once; a pass that saves more posts one more for the pass at its
// end, with its change list when the history gives one. The beeps stay per
// stock.
TEST_F(AlarmTest, APassThatSavesMoreThanThreeStocksPostsOneNotification) {
    PassChanges changes;
    changes.AsOf = 20261209;
    changes.Saved = 4;
    HistoryPass previous;
    previous.AsOf = 20261208;
    changes.Previous = previous;
    changes.Lines = {{'+', "S10", "UP ZORC/ZORP 2"},
                     {'+', "S11", "SAVED"},
                     {'+', "S12", "SAVED"},
                     {'-', "OLD", "Min Volume"}};
    struct Case {
        int Symbols;
        int Saving;  // the first this many are saved
        bool History;
        std::vector<std::string> Summaries;
        const char* Body;  // of the last notification
    };
    const Case cases[] = {
        {5, 0, true, {}, ""},
        {5, 1, true, {"Quillon: S10 saved"}, "S10"},
        {5, 3, true, {"Quillon: S10 saved", "Quillon: S11 saved", "Quillon: S12 saved"}, "S12"},
        {5,
         4,
         true,
         {"Quillon: S10 saved", "Quillon: S11 saved", "Quillon: S12 saved",
          "Quillon: +3 -1 since Tue 8 Dec"},
         "+ S10  UP ZORC/ZORP 2\n+ S11  SAVED\n+ S12  SAVED\n- OLD  Min Volume"},
        {7,
         6,
         false,
         {"Quillon: S10 saved", "Quillon: S11 saved", "Quillon: S12 saved", "Quillon: 6 saved"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Saving << " saved of " << c.Symbols);
        // Each case in a working directory of its own, with a window of its own.
        notices.Posted.clear();
        beeper.Count = 0;
        view = RecordingScanView();
        context.counters = ScanCounters();
        context.runtime.SymbolsLoaded = false;
        const std::string sub = "case" + std::to_string(c.Saving) + std::to_string(c.Symbols);
        ASSERT_EQ(::mkdir(dir.File(sub).c_str(), 0700), 0);
        context.files = WorkingFileNames::In(dir.File(sub));
        context.settings.SymbolFileName = dir.File(sub + "/Symbols.sym");
        std::string symbols;
        for (int i = 0; i < c.Symbols; ++i)
            symbols += "S" + std::to_string(10 + i) + "\r\n";
        dir.Write(sub + "/Symbols.sym", symbols);
        context.settings.QuotesFromLocalFile = 1;
        view.Alarm = true;
        const int saving = c.Saving;
        parts.EvaluateSymbol = [saving](Context& ctx, AlarmControl& alarm) {
            ++ctx.counters.ProcessCount;
            if (ctx.counters.SymbolIndex <= saving && alarm.AlarmChecked()) {
                ctx.pending.PendingSavedSym += ctx.quote.Ticker + "\r\n";
                alarm.StartAlarm();
            }
        };
        const std::optional<PassChanges> given =
            c.History ? std::optional<PassChanges>(changes) : std::nullopt;
        parts.MakeRecorder = [given] { return std::make_unique<ChangesRecorder>(given); };
        Open();
        driver->PB_GoClick();
        RunToDone();
        ASSERT_TRUE(Done());
        std::vector<std::string> summaries;
        for (const PostedNotification& posted : notices.Posted)
            summaries.push_back(posted.Summary);
        EXPECT_EQ(summaries, c.Summaries);
        if (!notices.Posted.empty()) {
            EXPECT_EQ(notices.Posted.back().Body, c.Body);
        }
        EXPECT_EQ(beeper.Count, c.Saving * kAlarmTicks / kAlarmBeepEvery);
        if (c.History) {
            EXPECT_EQ(driver->ChangesText(), ChangesBlock(changes));
            EXPECT_EQ(view.Memo, ChangesBlock(changes));
        } else {
            EXPECT_EQ(driver->ChangesText(), "");
        }
        driver.reset();
    }
}

TEST_F(ScanDriverTest, RepeatStartsTheNextPassAndActsAsGoWhenPaused) {
    WriteSymbols(2);
    int evaluations = 0;
    parts.EvaluateSymbol = [&](Context&, AlarmControl&) { ++evaluations; };
    context.settings.QuotesFromLocalFile = 1;
    Open();
    Step();
    view.Repeat = true;
    driver->CkRepeatClick();
    EXPECT_TRUE(driver->Running());
    EXPECT_EQ(view.Lamp, LampColour::clLime);
    Step(1 + 3 * 6);  // ReadSymbols, then two passes of two symbols
    EXPECT_EQ(evaluations, 6);
    EXPECT_TRUE(driver->Running());
    EXPECT_NE(view.Panels[0], kDone);

    view.Repeat = false;
    driver->CkRepeatClick();  // unchecking does nothing
    EXPECT_TRUE(driver->Running());
    RunToDone();
    EXPECT_TRUE(Done());
}

TEST_F(ScanDriverTest, PauseDuringLocalSymbolFinishesItAndStopsInNextSymbol) {
    WriteSymbols(3);
    context.settings.QuotesFromLocalFile = 1;
    Open();
    driver->PB_GoClick();
    Step(3);  // ReadSymbols, NextSymbol, ReadLocal
    driver->PB_PauseClick();
    Step(5);
    EXPECT_EQ(context.counters.SymbolIndex, 1);
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    EXPECT_EQ(view.Panels[0], kPressGo);
    driver->PB_GoClick();
    Step();
    EXPECT_EQ(context.quote.Ticker, "S11");
}

TEST_F(ScanDriverTest, ResetAsksAndRestartsThePassOnYes) {
    WriteSymbols(4);
    dir.Write("Progress.---", "2 3");
    context.settings.QuotesFromLocalFile = 1;
    Open();
    Step();

    messages.Answers = {false};
    driver->PB_ResetClick();
    EXPECT_EQ(messages.Asked.back(), kResetQuestion);
    EXPECT_FALSE(driver->Running());
    EXPECT_EQ(view.Lamp, LampColour::clRed);

    messages.Answers = {true};
    driver->PB_ResetClick();
    EXPECT_TRUE(driver->Running());
    EXPECT_EQ(view.Lamp, LampColour::clLime);
    Step(2);
    EXPECT_EQ(context.quote.Ticker, "S10");
    EXPECT_EQ(context.counters.ProcessCount, 0);
    EXPECT_FALSE(context.runtime.RestartPending);
}

TEST_F(ScanDriverTest, ResetMidPassRotatesWholeFilesAndWritesNewOnes) {
    WriteSymbols(4);
    context.settings.QuotesFromLocalFile = 1;
    parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
        c.pending.PendingResults += c.quote.Ticker + "\r\n";
    };
    Open();
    driver->PB_GoClick();
    Step(1 + 3 * 2);  // two symbols of the first pass; the files stay open
    ASSERT_TRUE(context.outputs.IsOpen());
    driver->PB_PauseClick();
    messages.Answers = {true};
    driver->PB_ResetClick();
    Step(1 + 3);  // the first symbol of the new pass
    EXPECT_EQ(dir.Read("Results.bak"), "S10\r\nS11\r\n");
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\n");
}

TEST_F(ScanDriverTest, ActivationRepairsInterestRateAndPicksTheQuoteHost) {
    WriteSymbols(1);
    dir.Write("QuoteHosts.txt", "quotes.example:8080\r\nfast.example\r\n");
    struct Case {
        float rate;
        float expected;
    };
    const Case rates[] = {
        {-0.01f, 0.05f}, {3.5f, 0.05f}, {0.0f, 0.0f}, {3.0f, 3.0f}, {std::nanf(""), 0.05f}};
    for (const Case& c : rates) {
        context.settings.InterestRate = c.rate;
        Open();
        EXPECT_EQ(context.settings.InterestRate, c.expected);
    }
    EXPECT_EQ(driver->ServerHost(), "quotes.example");
    EXPECT_EQ(driver->ServerPort(), "8080");
    context.settings.QuoteServer = 1;
    driver->FormActivate();
    EXPECT_EQ(driver->ServerHost(), "fast.example");
    EXPECT_EQ(driver->ServerPort(), "80");
    context.settings.QuoteServer = 7;  // no host: the previous one stays
    driver->FormActivate();
    EXPECT_EQ(driver->ServerHost(), "fast.example");
}

TEST_F(ScanDriverTest, RequestBytesForBothPagesOfIbm) {
    struct Case {
        const char* user;
        const char* password;
        const char* credentials;
    };
    const Case cases[] = {{"guest", "lantern4", "Z3Vlc3Q6bGFudGVybjQ="}, {"", "", "Og=="}};
    dir.Write("Symbols.sym", "IBM\r\n");
    parts.ParseStockPage = [](Context&) { return true; };
    for (const Case& c : cases) {
        context.settings.UserName = c.user;
        context.settings.Password = c.password;
        socket.sent.clear();
        context.runtime.SymbolsLoaded = false;  // a new window reads the file again
        Open();
        driver->PB_GoClick();
        Step();
        ServeOneRequest();
        ServeOneRequest();
        const std::string auth = std::string("Authorization: Basic ") + c.credentials + "\r\n\r\n";
        ASSERT_EQ(socket.sent.size(), 2u);
        EXPECT_EQ(socket.sent[0], "GET /cgi-bin/getquote.dll?TICKER=IBM\r\n" + auth);
        EXPECT_EQ(socket.sent[1], "GET /cgi-bin/options.dll?TICKER=IBM\r\n" + auth);
    }
}

// ---------------------------------------------------------------- long replies

// A reply of tags and text, with "<" and ">" that pair up, nest, or stand
// alone, and lower-case letters that the receive path raises.
std::string MarkupPage(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    const std::string pieces[] = {
        "<td class=\"q\">", "</td>",         "<<b>", ">", "<", "text ", "1.25", "\r\n",
        " (.ABCDE",         "<!-- a > b -->"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string page;
    while (page.size() < bytes)
        page += pieces[pick(random)];
    return page;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

class LongReplyTest : public ScanDriverTest, public ::testing::WithParamInterface<std::size_t> {
  protected:
    // Serves the stock page and then the option page of S10, stepping each
    // reply until it is processed; the texts the two parsers saw.
    std::vector<std::string> ServeBoth(const std::string& stockPage,
                                       const std::string& optionPage) {
        std::vector<std::string> seen;
        parts.StripBytesPerStep = GetParam();
        parts.ParseStockPage = [&seen](Context& c) {
            seen.push_back(c.quote.PageText);
            return true;
        };
        parts.ParseOptionPage = [&seen](Context& c) {
            seen.push_back(c.quote.PageText);
            return true;
        };
        parts.SaveQuote = [](Context&) {};
        parts.EvaluateSymbol = [](Context& c, AlarmControl&) {
            c.pending.PendingResults += c.quote.Ticker + "\r\n";
            c.pending.PendingProgress = std::to_string(c.counters.SymbolIndex);
        };
        Open();
        driver->PB_GoClick();
        Step();  // ReadSymbols
        for (const std::string* page : {&stockPage, &optionPage}) {
            ServeOneRequest(*page);
            processSteps += 1;
            for (int guard = 0; driver->ScanState() == ProcessReply && guard < 1000000; ++guard) {
                Step();
                ++processSteps;
            }
        }
        return seen;
    }

    int processSteps = 0;
};

TEST_P(LongReplyTest, IsStrippedOverSeveralStepsToTheTextOfOneStrip) {
    WriteSymbols(1);
    const std::string stockPage = MarkupPage(3000, 1);
    const std::string optionPage = MarkupPage(20000, 2);
    const std::vector<std::string> seen = ServeBoth(stockPage, optionPage);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], StripTags(Upper(stockPage)));
    EXPECT_EQ(seen[1], StripTags(Upper(optionPage)));
    EXPECT_EQ(dir.Read("Results.txt"), "S10\r\n");
    EXPECT_EQ(context.counters.SymbolIndex, 0);  // the pass is over
    // A reply no longer than a step's share takes one step; a longer one is
    // stripped over more (a part reaches on to the next ">" when it has none).
    if (GetParam() >= optionPage.size()) {
        EXPECT_EQ(processSteps, 2);
    } else {
        EXPECT_GT(processSteps, 2);
    }
}

// A scan opened again in the middle of a long reply forgets it: the next
// reply is not joined to the part stripped before.
TEST_P(LongReplyTest, OpeningTheScanAgainDropsAReplyHalfStripped) {
    if (GetParam() >= 4000) GTEST_SKIP() << "the reply fits in one step";
    WriteSymbols(1);
    std::vector<std::string> seen;
    parts.StripBytesPerStep = GetParam();
    parts.ParseStockPage = [&seen](Context& c) {
        seen.push_back(c.quote.PageText);
        return false;
    };
    Open();
    driver->PB_GoClick();
    Step();
    ServeOneRequest(MarkupPage(4000, 3));
    ASSERT_EQ(driver->ScanState(), ProcessReply);
    driver->FormActivate();
    driver->PB_GoClick();
    Step();  // ReadSymbols
    ServeOneRequest("<b>QUOTE</b> (.S10");
    for (int i = 0; i < 100 && driver->ScanState() == ProcessReply; ++i)
        Step();
    EXPECT_EQ(driver->ScanState(), NextSymbol);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "QUOTE (.S10");
}

INSTANTIATE_TEST_SUITE_P(StripBytesPerStep, LongReplyTest,
                         ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{7},
                                           std::size_t{64}, std::size_t{1000}, kStripBytesPerStep));

// Activation settles the date the scan runs as of: --date first, then in a
// local scan the date recorded with Quote.txt, else the clock's; a date other
// than today's, and a recorded date that cannot be read, are told in status
// panel 1, also beside the symbol count once the symbols are read.
TEST_F(ScanDriverTest, ActivationChoosesTheDateTheScanRunsAsOf) {
    const DateTime june17{2025, 6, 17, 0, 0, 0};
    struct Case {
        const char* name;
        bool local;
        std::optional<std::string> dateFile;
        std::optional<DateTime> requested;
        std::optional<int> asOfDay;  // the day of June or July 2025
        std::string note;
        bool problem;
        bool recordsDate;  // a server pass writes QuoteDate.txt
    } cases[] = {
        {"recorded date", true, "2025-06-17\r\n", std::nullopt, 17,
         "Quotes of 6/17/2025 from Quote.txt", false, false},
        {"requested wins", true, "2025-06-17\r\n", DateTime{2025, 7, 1, 0, 0, 0}, 1,
         "Scanning as of 7/1/2025", false, false},
        {"unreadable", true, "17.6.2025\r\n", std::nullopt, std::nullopt,
         "QuoteDate.txt holds no date of the form YYYY-MM-DD; quotes taken as of today", true,
         false},
        {"no file", true, std::nullopt, std::nullopt, std::nullopt, "", false, false},
        {"empty file", true, "", std::nullopt, std::nullopt, "", false, false},
        {"today recorded", true, "2026-12-01\r\n", std::nullopt, 1, "", false, false},
        {"server ignores the file", false, "2025-06-17\r\n", std::nullopt, std::nullopt, "", false,
         false},
        {"server as of a date", false, std::nullopt, june17, 17, "Scanning as of 6/17/2025", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        context.files = WorkingFileNames::In(here.Path());
        context.settings.SymbolFileName = here.File("Symbols.sym");
        context.settings.QuotesFromLocalFile = c.local ? 1 : 0;
        context.runtime.SymbolsLoaded = false;
        context.requestedDate = c.requested;
        here.Write("Symbols.sym", "S10\r\nS11\r\n");
        if (c.dateFile) here.Write("QuoteDate.txt", *c.dateFile);
        view = RecordingScanView();
        Open();
        EXPECT_EQ(context.asOfDate.has_value(), c.asOfDay.has_value());
        if (context.asOfDate && c.asOfDay) {
            EXPECT_EQ(context.asOfDate->Day, *c.asOfDay);
        }
        EXPECT_EQ(driver->ScanDateNote(), c.note);
        EXPECT_EQ(driver->ScanDateProblem(), c.problem);
        EXPECT_EQ(context.outputs.ArchiveDate.has_value(), c.recordsDate);
        EXPECT_EQ(view.Panels[1], c.note);
        driver->PB_GoClick();
        Step();  // ReadSymbols
        EXPECT_EQ(view.Panels[1], c.note.empty() ? "2 symbols" : "2 symbols - " + c.note);
        if (c.local) {
            RunToDone();
            EXPECT_EQ(view.Panels[1], c.note) << "beside Done";
        }
        driver->FormClose();
    }
}

class NoAlarm final : public AlarmControl {
  public:
    bool AlarmChecked() const override { return false; }
    void StartAlarm() override {}
};

// The as-of date takes the place of the clock's date in the expiration
// calendar and in the dates of the report and the archive line; the time of
// day stays the clock's.
TEST_F(ScanDriverTest, TheAsOfDateMakesTheCalendarAndDatesTheRecords) {
    struct Case {
        std::optional<DateTime> asOf;
        int days[3];
        const char* calls;
        const char* puts;
        const char* written;  // the report's time of writing
        const char* asc;      // the date and time of the archive line
    } cases[] = {
        {std::nullopt, {18, 46, 81}, "LAB", "XMN", "12/1/2026 10:00:00 AM", ",12/1/26,10:00,"},
        {DateTime{2025, 6, 17, 0, 0, 0},
         {4, 32, 60},
         "FGH",
         "RST",
         "6/17/2025 10:00:00 AM",
         ",6/17/25,10:00,"},
        // The day before expiration, and the expiration Saturday itself,
        // counted from the Monday after.
        {DateTime{2025, 6, 20, 0, 0, 0},
         {1, 29, 57},
         "FGH",
         "RST",
         "6/20/2025 10:00:00 AM",
         ",6/20/25,10:00,"},
        {DateTime{2025, 6, 21, 0, 0, 0},
         {26, 54, 89},
         "GHI",
         "STU",
         "6/21/2025 10:00:00 AM",
         ",6/21/25,10:00,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        context.asOfDate = c.asOf;
        context.quote.PageText.clear();
        ParseStockPage(context);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(context.calendar.DaysToExpiration[static_cast<std::size_t>(k)], c.days[k])
                << k;
            EXPECT_EQ(context.calendar.MonthLetters[0][static_cast<std::size_t>(k)], c.calls[k])
                << k;
            EXPECT_EQ(context.calendar.MonthLetters[1][static_cast<std::size_t>(k)], c.puts[k])
                << k;
        }
        context.quote.HaveStockData = false;
        NoAlarm alarm;
        EvaluateSymbol(context, alarm);
        EXPECT_NE(context.quote.PageText.find(c.written), std::string::npos)
            << context.quote.PageText;
        context.quote.HaveStockData = true;
        context.pending.Clear();
        SaveQuote(context);
        EXPECT_NE(context.pending.PendingAscQuote.find(c.asc), std::string::npos)
            << context.pending.PendingAscQuote;
    }
}

}  // namespace
}  // namespace quillon
