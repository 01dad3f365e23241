// pelkora-cli.exe as a user runs it: bytes in through standard input, the
// answer out on standard output exactly, the key in the Credential Manager.
#include <windows.h>
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <thread>

#include "fakes/gemini_stand_in.hpp"
#include "platform/windows/services/win_credentials.hpp"
#include "platform/windows/wide.hpp"
#include "windows/helper_path.hpp"

namespace pelkora {
namespace {

using test::GeminiStandIn;

struct Outcome {
    DWORD code = 0;
    std::string out;
    std::string err;
};

// Reads a pipe to its end on a thread of its own, so neither pipe can fill up.
std::thread drain(HANDLE pipe, std::string& into) {
    // The thread holds a reference to the caller's string, so that string must stay in place until
    // the thread is joined.
    return std::thread([pipe, &into] {
        char buffer[4096];
        DWORD got = 0;
        // Once the last write handle of the pipe is closed and its data is read, ReadFile fails
        // and the loop ends.
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
            into.append(buffer, got);
    });
}

// Starts the program with three pipes as its standard handles, feeds it the input, then collects
// both outputs and the exit code. The order of the closes and joins below is what lets each side
// see the end of its pipes.
Outcome run_cli(const std::wstring& args, const std::string& input) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    EXPECT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 0));
    EXPECT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 0));
    // The pipes were created inheritable at both ends. Our ends are taken out again, or the child
    // would hold a copy of in_write and never see the end of its own input.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
    PROCESS_INFORMATION pi{};
    const std::wstring program = test::helper_path(PELKORA_CLI_PATH);
    // CreateProcessW may write into the command line, so it gets a mutable string. The quoted path
    // comes first because the child expects its own name as the first argument.
    std::wstring command = L"\"" + program + L"\" " + args;
    Outcome outcome;
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    EXPECT_TRUE(started) << GetLastError();
    // The child has its own copies by now. While ours stayed open, the output pipes would never
    // report their end and the drain threads would not finish.
    CloseHandle(in_read);
    CloseHandle(out_write);
    CloseHandle(err_write);
    // The readers start before the input is written: a child that fills an output pipe while we
    // still write would otherwise block, and we with it.
    std::thread out = drain(out_read, outcome.out), err = drain(err_read, outcome.err);
    DWORD wrote = 0;
    WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &wrote, nullptr);
    // Closing the write end is how the child learns that its input is complete; with empty input
    // this is all it gets.
    CloseHandle(in_write);
    if (started) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
        GetExitCodeProcess(pi.hProcess, &outcome.code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // Both threads are joined before the handles they read are closed and before the strings they
    // fill are returned.
    out.join();
    err.join();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return outcome;
}

class CliProgram : public testing::Test {
protected:
    void SetUp() override {
        // Set in this process and inherited by the child, which is started without an environment
        // block of its own.
        SetEnvironmentVariableW(L"PELKORA_API_BASE", win::widen(server_.base()).c_str());
        (void)store_.remove_api_key();  // nothing stored is fine
    }
    void TearDown() override { (void)store_.remove_api_key(); }

    GeminiStandIn server_;
    WinCredentials store_;
};

// Line ends and Lithuanian letters pass through unchanged, both ways.
TEST_F(CliProgram, PrintRequestCarriesTheSelectionByteForByte) {
    const Outcome r = run_cli(L"--print-request santrauka",
                              "Laba diena,\r\n\xC5\xA1ilta \xC4\x85\xC4\x8D\xC4\x99.");
    EXPECT_EQ(r.code, 0u) << r.err;
    // The line end shows up as the four characters \r\n, escaped as in a JSON string, while the
    // letters stay raw UTF-8.
    EXPECT_NE(r.out.find("Laba diena,\\r\\n\xC5\xA1ilta \xC4\x85\xC4\x8D\xC4\x99."),
              std::string::npos)
        << r.out;
    // The input's own carriage return is escaped by now, so a raw one could come only from newline
    // translation on the way out.
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "text-mode output on standard output";
    EXPECT_TRUE(server_.requests().empty());
}

// The instruction comes through the command line, Lithuanian letters and all.
TEST_F(CliProgram, PrintRequestOfATypedInstructionKeepsItOnTheUsersLine) {
    const Outcome r = run_cli(L"--print-request --ask \"I\u0161vardyk vardus\"", "Jonas, Ona");
    EXPECT_EQ(r.code, 0u) << r.err;
    // The letter is one UTF-16 unit (U+0161) on the command line and must come out as the two
    // UTF-8 bytes C5 A1.
    EXPECT_NE(r.out.find("Instruction: I\xC5\xA1vardyk vardus\\nText:\\nJonas, Ona"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliProgram, RunWithoutAKeySaysSoAndSendsNothing) {
    const Outcome r = run_cli(L"santrauka", "Tekstas.");
    EXPECT_EQ(r.code, 1u);
    EXPECT_TRUE(r.out.empty());
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(r.err.rfind("N\xC4\x97ra rakto: ", 0), 0u) << r.err;
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CliProgram, RunStreamsTheAnswerWithTheStoredKeyAndForgetKeyRemovesIt) {
    const std::string key = "AIzaSyCliProgramTestKey000000000000000";
    ASSERT_TRUE(store_.write_api_key(key));
    server_.push(
        test::sse_response({test::text_json("Trumpai: "), test::text_json("labas.", "STOP")}));

    const Outcome r = run_cli(L"santrauka", "Ilgas tekstas.");
    EXPECT_EQ(r.code, 0u) << r.err;
    // The two streamed pieces are joined with nothing between or after them, not even a final
    // newline.
    EXPECT_EQ(r.out, "Trumpai: labas.");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("x-goog-api-key"), key);
    // The key travels in the header and must not show up in the request's URL as well.
    EXPECT_EQ(server_.requests()[0].target.find(key), std::string::npos);

    const Outcome forget = run_cli(L"--forget-key", "");
    EXPECT_EQ(forget.code, 0u) << forget.err;
    EXPECT_EQ(store_.read_api_key(), std::nullopt);
}

// The terminal program's runs are kept in %LOCALAPPDATA%\Pelkora, where the
// shell says that folder is, and found again by a word typed without its marks.
TEST_F(CliProgram, RunIsKeptInTheLocalHistoryAndFoundByAWordWithoutMarks) {
    ASSERT_TRUE(store_.write_api_key("AIzaSyCliProgramTestKey000000000000000"));
    // The Wine prefix outlives a run: the word is this run's own.
    const std::string number = std::to_string(GetTickCount64());
    // The literal is split after \xBD because a hex escape takes in every hex digit that follows:
    // unsplit, the "a" of the next letters would become part of it.
    const std::string answer =
        "\xC5\xBD"
        "al\xC4\x97s pu\xC5\xA1ys" +
        number + " \xC4\x85\xC5\xBEuolas.";
    server_.push(test::sse_response({test::text_json(answer, "STOP")}));
    const Outcome r = run_cli(L"santrauka", "Kas auga mi\xC5\xA1ke?");
    ASSERT_EQ(r.code, 0u) << r.err;

    // The stored word has small letters and a marked s, the typed one capitals and a plain S, so a
    // match shows that both differences are ignored.
    const Outcome found = run_cli(L"--history PUSYS" + win::widen(number), "");
    EXPECT_EQ(found.code, 0u) << found.err;
    ASSERT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 1) << found.out;
    EXPECT_NE(found.out.find("Kas auga mi\xC5\xA1ke? \xE2\x86\x92 " + answer), std::string::npos)
        << found.out;
    // The text before the first space of the found line is the number that --history-show takes.
    const std::string n = found.out.substr(0, found.out.find(' '));
    const Outcome shown = run_cli(L"--history-show " + win::widen(n), "");
    EXPECT_EQ(shown.code, 0u) << shown.err;
    EXPECT_NE(shown.out.find(answer + "\n"), std::string::npos) << shown.out;

    wchar_t* local = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    const std::filesystem::path file =
        std::filesystem::path(local) / L"Pelkora" / L"history.sqlite3";
    // The shell allocated this string; it can be freed here because the path above holds its own
    // copy.
    CoTaskMemFree(local);
    EXPECT_TRUE(std::filesystem::exists(file)) << file.string();
}

}  // namespace
}  // namespace pelkora
