// pelkora-cli end to end: the real binary against the local Gemini stand-in,
// with a private configuration folder. Tests that need a key use the
// throwaway keyring of scripts/lib/keyring-session and skip without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/chat_stand_in.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "fakes/throwaway_keyring.hpp"
#include "gemini/errors.hpp"
#include "gemini/request.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "image/codec.hpp"
#include "image/prepare.hpp"
#include "modes/catalogue.hpp"
#include "modes/instruction.hpp"
#include "modes/own_modes.hpp"
#include "modes/prompt.hpp"
#include "platform/linux/services/secret_store.hpp"
#include "util/base64.hpp"

// POSIX has the program declare this variable itself. CliProcess reads it to pass on the test's
// own environment to the child.
extern char** environ;

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::body_response;
using test::GeminiStandIn;
using test::sse_event;
using test::sse_response;
using test::text_json;
using ::testing::HasSubstr;

// Real exit statuses end at 255, so the two ranges cannot meet: a child that dies of SIGINT (2)
// gives 1002, while one that catches it and calls exit(130) gives 130.
constexpr int kSignalled = 1000;  // exit() of 1000 + signal number when killed

// One run of the binary with its own pipes. Output is collected as it comes,
// so a test can act in the middle of a run (send Ctrl+C, for instance).
class CliProcess {
public:
    // Starts the child, feeds it the whole input and closes its standard input, all before
    // returning. A failed start does not throw: it leaves pid_ at -1, which started() reports.
    CliProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& input) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the pipes' own descriptors out of the child; only the copies made by
        // adddup2 on 0, 1 and 2 survive. Without it the child would hold the write end of its own
        // standard input and never see the end of it.
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        std::vector<std::string> argv_text = {PELKORA_CLI_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // These pointers go into the strings of argv_text, so the vector must be complete before
        // this loop and must outlive the spawn call. The same holds for env_text and envp below.
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);

        // A map holds one value per name, so a variable given by the test replaces the inherited
        // one instead of standing beside it as a second entry.
        std::map<std::string, std::string> merged;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [k, v] : env) merged[k] = v;
        std::vector<std::string> env_text;
        for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        if (posix_spawn(&pid_, PELKORA_CLI_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copies of the child's ends. While it held out[1] or err[1]
        // open, reading would never reach the end of the output and finish() would run until its
        // timeout.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
        // Small inputs fit the pipe; write them whole and signal the end.
        std::string_view rest = input;
        // write() may take only part of the data, hence the loop. Nothing is read from the child
        // meanwhile, so an input larger than the pipe's buffer gets through only if the child
        // reads it before its own output fills a pipe.
        while (!rest.empty()) {
            const ssize_t n = write(in[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // Closing the write end is what gives the child its end of input; a command that reads its
        // text to the end would otherwise wait forever.
        close(in[1]);
    }
    // Cleans up after a test that left early, such as through a failed ASSERT between start and
    // finish(). A child already reaped is left alone, because its pid may by then belong to
    // another process.
    ~CliProcess() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }

    bool started() const { return pid_ > 0; }

    // Reads until standard output holds `text` or the time is up.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
        // The deadline is fixed once, so several short reads share one timeout. Text that arrived
        // earlier counts too, since the search covers all the output so far. If the child ends
        // without printing the text, the wait still lasts until the deadline.
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (out.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= until || !pump(until)) return false;
        }
        return true;
    }

    // Call it only between a successful start and finish(): after the child is reaped, its pid no
    // longer stands for it.
    void send(int signal_number) { kill(pid_, signal_number); }

    // Reads both pipes to their end and reaps the child; the exit status, or
    // none when it did not end in time (it is then killed).
    std::optional<int> finish(std::chrono::milliseconds timeout = 20s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // Both pipes are read together. Reading one to its end first could block the child on the
        // other once that pipe is full. A descriptor turns to -1 when drain() meets its end, and
        // that ends this loop.
        while (out_fd_ >= 0 || err_fd_ >= 0) {
            if (!pump(until)) {
                kill(pid_, SIGKILL);
                break;
            }
        }
        int status = 0;
        // Closed pipes do not yet mean an ended process, so this waits for the exit itself. After
        // the kill above it collects the killed child and leaves no zombie.
        waitpid(pid_, &status, 0);
        // The status is kept even when the call reports a timeout, so that the destructor does not
        // signal or wait for a child already reaped.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        return status_;
    }

    // Grows only inside pump(), so in the middle of a run it holds what has been read so far, not
    // everything the child has written.
    std::string out;
    std::string err;

private:
    // One poll round; false when the time is up.
    bool pump(std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        // A closed pipe stands here as -1, which poll() skips and gives zero revents, so the other
        // pipe can still be waited for alone.
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        // A timeout or an interrupted poll() counts as a round without data. The next call
        // measures the time again and returns false if none is left.
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
        drain(fds[0], out_fd_, out);
        drain(fds[1], err_fd_, err);
        return true;
    }
    static void drain(const pollfd& p, int& fd, std::string& sink) {
        // Any event leads to a read, a hang-up included: data still in the pipe comes out first,
        // and only then does read() return 0. One round takes at most 4096 bytes, so 10,000
        // waiting bytes need three rounds.
        if (fd < 0 || p.revents == 0) return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            sink.append(buffer, static_cast<std::size_t>(n));
        } else {
            // The end of the pipe and a read error are handled alike. The descriptor is passed by
            // reference, so setting it to -1 here marks the member itself as closed.
            close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    // Empty until the child has been reaped; the destructor reads it as the sign that nothing is
    // left to kill.
    std::optional<int> status_;
};

// The outcome of a finished run. A status of -1 stands for a run that did not end in time, and no
// exit status or kSignalled value can equal it.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

constexpr const char* kKey = "AIzaSyTest-0123456789-key";
const std::string kNoKeyLine =
    "Nėra rakto: Įvesk nemokamą Gemini raktą nustatymuose (skirtukas „Raktas“).\n";
const std::string kNothingSelectedLine =
    "Nepažymėtas tekstas: Pažymėk tekstą pele ir paspausk klavišą dar kartą.\n";

class CliTest : public ::testing::Test {
protected:
    // The process id and the test's name together give each test its own folder, even when test
    // processes run side by side. The folder is removed first in case an earlier process with the
    // same id left one behind.
    void SetUp() override {
        config_home = fs::temp_directory_path() /
                      ("pelkora-cli-test-" + std::to_string(getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(config_home);
        fs::create_directories(config_home);
    }
    void TearDown() override {
        fs::remove_all(config_home);
        // The key is removed only if need_keyring() succeeded in this test, so tests that never
        // asked for the keyring do not touch any.
        if (keyring_used) (void)store.remove_api_key();
    }

    // Skips the test unless the throwaway keyring is there; starts it empty.
    bool need_keyring() {
        // On failure the reason is left in skip_reason for NEED_KEYRING to print. On success the
        // key is removed before keyring_used can matter to the test, so each such test starts
        // without a Gemini key, whatever ran earlier.
        test::ThrowawayKeyring keyring;
        if (!keyring.why_not().empty()) {
            skip_reason = keyring.why_not();
            return false;
        }
        keyring_used = true;
        (void)store.remove_api_key();
        return true;
    }

    std::map<std::string, std::string> env() const {
        // The history too stays in the test's own folder.
        return {{"PELKORA_API_BASE", server.base()},
                {"XDG_CONFIG_HOME", config_home.string()},
                {"XDG_DATA_HOME", (config_home / "data").string()}};
    }

    // Runs the command to its end and returns everything it printed. It uses EXPECT because ASSERT
    // can only be used in functions returning void; a failed check therefore marks the test but
    // still returns a result. Tests that must act during a run use CliProcess directly.
    CliResult run(const std::vector<std::string>& args, const std::string& input = "") {
        CliProcess cli(args, env(), input);
        EXPECT_TRUE(cli.started());
        const auto status = cli.finish();
        EXPECT_TRUE(status.has_value()) << "pelkora-cli did not end";
        return {status.value_or(-1), cli.out, cli.err};
    }

    // Has to match the place where the program looks under XDG_CONFIG_HOME. SetUp() makes only
    // config_home, so write_settings_file() creates the inner folder first.
    fs::path settings_file() const { return config_home / "lt.pelkora.Pelkora" / "settings.json"; }
    void write_settings_file(const std::string& text) const {
        fs::create_directories(settings_file().parent_path());
        std::ofstream(settings_file(), std::ios::binary) << text;
    }

    GeminiStandIn server;
    fs::path config_home;
    SecretServiceStore store;
    bool keyring_used = false;
    std::string skip_reason;
};

// A macro because GTEST_SKIP returns from the function it stands in: it has to be the test body,
// or only a helper would end. Checks placed before it still run on a machine without the keyring.
#define NEED_KEYRING() \
    if (!need_keyring()) GTEST_SKIP() << skip_reason

std::string read_file(const fs::path& path) {
    // Binary mode keeps the bytes as they are, which matters for comparing a file with what was
    // written. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CliTest, PrintRequestWritesTheExactBodyAndSendsNothing) {
    write_settings_file(R"({"answer_language": "as_text", "model": "gemini-test-model"})");
    // The line break, the quotes and the closing newline must all reach the request, so a body
    // built from trimmed or badly escaped text would differ.
    const std::string text = "Sveiki,\n\"prašau\" atsakyti iki penktadienio.\n";

    const CliResult r =
        run({"--print-request", "atsakymas", "--tone", "trumpas", "--context", "C"}, text);

    RunOptions options;
    options.tone = "trumpas";
    options.context = "C";
    // The expected body comes from the same library functions the program links. What is compared
    // is what the command line adds: the settings read, the options passed on and the text left
    // unchanged, byte for byte.
    GenerateRequest expected;
    expected.model = "gemini-test-model";
    expected.system_instruction =
        compose_system_instruction(ModeId::atsakymas, AnswerLanguage::as_text);
    expected.user_text = compose_user_text(ModeId::atsakymas, text, options);
    expected.minimal_thinking = true;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, build_request_body(expected));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, PrintRequestFollowsTheModesSwitches) {
    const CliResult fact =
        run({"--print-request", "faktu_patikra"}, "Vilnius yra Latvijos sostinė.");
    EXPECT_NE(fact.out.find(R"("tools":[{"google_search":{}}])"), std::string::npos) << fact.out;
    // The switch stands after the mode here and before it above; both orders must work. This mode
    // asks for a JSON answer and must not carry the search tool.
    const CliResult scam = run({"scam", "--print-request"}, "Laimėjote milijoną!");
    EXPECT_NE(scam.out.find(R"("responseMimeType":"application/json")"), std::string::npos)
        << scam.out;
    EXPECT_EQ(scam.out.find("tools"), std::string::npos);
}

// A photo-sized picture of smooth colours.
Picture camera_picture(int width, int height) {
    // Four bytes per pixel, red, green, blue and alpha, so a 4000 by 3000 picture takes 48,000,000
    // bytes.
    Picture p{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const auto at = i / 4;
        // Red grows from left to right and green from top to bottom. In a row of 4000 pixels,
        // column 2000 gives 2000 * 255 / 4000 = 127 and the last column 254, so the value always
        // fits a byte.
        p.rgba[i] = static_cast<std::uint8_t>(at % static_cast<std::size_t>(width) * 255 / width);
        p.rgba[i + 1] =
            static_cast<std::uint8_t>(at / static_cast<std::size_t>(width) * 255 / height);
        p.rgba[i + 2] = 120;
        p.rgba[i + 3] = 255;
    }
    return p;
}

TEST_F(CliTest, AnImageFileOfAnySizeIsScaledAndItsRequestPrintedWhole) {
    const fs::path file = config_home / "nuotrauka.jpg";
    const std::string jpeg = *encode_jpeg(camera_picture(4000, 3000), 90);
    std::ofstream(file, std::ios::binary) << jpeg;

    const CliResult r = run({"--print-request", "--image", file.string(), "santrauka"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(server.requests().empty());
    // Parsing also proves that a body this long was printed to its end: cut JSON would throw and
    // fail the test.
    const auto body = nlohmann::json::parse(r.out);
    const auto& picture = body["contents"][0]["parts"][0]["inline_data"];
    // The same JPEG goes through the library here, so the comparison relies on
    // prepare_image_file() giving equal bytes for equal input. The width check makes sure that
    // scaling took place, from 4000 down to 1568.
    const auto expected = prepare_image_file(jpeg);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->width, 1568);
    EXPECT_EQ(picture["mime_type"], expected->mime_type);
    EXPECT_EQ(picture["data"], base64_encode(expected->bytes));
}

TEST_F(CliTest, AnImageThatCannotBeReadIsSaidSoAndNothingIsSent) {
    const fs::path cut = config_home / "nepilnas.png";
    const std::string png = *encode_png(camera_picture(80, 60));
    // Half of the bytes leaves a file that begins like a real PNG but lacks the rest of its
    // picture, so looking at the signature alone would not reveal the damage.
    std::ofstream(cut, std::ios::binary) << png.substr(0, png.size() / 2);
    const CliResult damaged = run({"--image", cut.string(), "santrauka"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "Paveikslėlis netinka: " + std::string(image_text::unreadable) + "\n");
    const CliResult missing = run({"--image", (config_home / "nėra.png").string(), "santrauka"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("nepavyko"));
    // An option without its value is a mistake in the command line and gives 2; a picture that
    // cannot be used gives 1, as above.
    const CliResult no_file = run({"santrauka", "--image"});
    EXPECT_EQ(no_file.status, 2);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, AServerWhoseModelTakesNoPictureNamesIt) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    write_settings_file(R"({"provider": {"kind": "openai_compatible", "base_url": ")" + base +
                        R"(", "model": "llama3.2"}})");
    const fs::path file = config_home / "ekranas.png";
    std::ofstream(file, std::ios::binary) << *encode_png(camera_picture(120, 80));
    // Ollama's OpenAI-compatible endpoint on a text-only model (ollama/ollama issue 17301).
    server.push(test::body_response(
        400,
        R"({"error":{"message":"this model does not support image input","type":"invalid_request_error","param":null,"code":null}})"));
    const CliResult r = run({"--image", file.string(), "scam"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Modelis „llama3.2“ nepriima paveikslėlių: pasirink modelį, "
                                 "kuris moka skaityti vaizdus."));
    // The picture travels as the second part of the second message. Checking this shows that the
    // refusal answered a request that really held a picture.
    const auto sent = nlohmann::json::parse(server.requests().at(0).body);
    EXPECT_EQ(sent["messages"][1]["content"][1]["type"], "image_url");
}

TEST_F(CliTest, OwnModesRunByTheirIdsAndUnknownOnesAreUsageErrors) {
    // The mode is switched off and has no hotkey, yet the command line must still run it by its
    // id.
    write_settings_file(
        R"({"own_modes": [{"id": "ticket", "name": "Į užduotį", "instruction": "Make a ticket.",
        "place": "window", "hotkey": null, "enabled": false}]})");
    const CliResult r =
        run({"--print-request", "ticket", "--tone", "trumpas"}, "Spausdintuvas neveikia.");
    OwnMode own{"ticket", "Į užduotį", "", "Make a ticket.", Place::window, std::nullopt, false};
    GenerateRequest expected;
    expected.model = default_settings().model;
    expected.system_instruction = compose_own_instruction(own, AnswerLanguage::lt);
    // The tone given on the command line leaves no trace here: the request of an own mode holds
    // only the text under its heading.
    expected.user_text = "Text:\nSpausdintuvas neveikia.";
    expected.minimal_thinking = true;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, build_request_body(expected));
    EXPECT_NE(r.out.find("Make a ticket."), std::string::npos);

    // One letter more than the stored id: ids are matched whole, and the near miss ends as a usage
    // error.
    const CliResult unknown = run({"tickets"}, "Tekstas.");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("nežinomas režimas"), std::string::npos) << unknown.err;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, AskCarriesOutATypedInstructionAndPrintsItsRequest) {
    const std::string text = "Jonas atvyks pirmadienį, Ona – antradienį.\n";
    const CliResult r = run({"--print-request", "--ask", "Išvardyk vardus"}, text);
    GenerateRequest expected;
    expected.model = default_settings().model;
    expected.system_instruction = compose_instruction_system(AnswerLanguage::lt, Place::window);
    expected.user_text = "Instruction: Išvardyk vardus\nText:\n" + text;
    expected.minimal_thinking = true;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, build_request_body(expected));
    EXPECT_EQ(r.out.find("google_search"), std::string::npos);

    // The printed request was checked without a keyring; only the real run below needs one.
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key(kKey).ok());
    server.push(sse_response({text_json("Jonas, Ona")}));
    const CliResult answered = run({"--ask", "Išvardyk vardus"}, text);
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, "Jonas, Ona");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The body sent equals the one expected from --print-request above, so what that option shows
    // is what a run sends.
    EXPECT_EQ(requests[0].body, build_request_body(expected));
}

TEST_F(CliTest, DamagedSettingsFileGivesDefaultsAndIsLeftAlone) {
    // This is well-formed JSON with contents the program does not accept. The file is then given
    // up as a whole, so even its usable model name must not appear in the request.
    const std::string damaged = R"({"model": "kept-aside-model", "modes": {"translate": {}}})";
    write_settings_file(damaged);

    const CliResult r = run({"--print-request", "santrauka"}, "Tekstas.");

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("kept-aside-model"), std::string::npos);
    EXPECT_EQ(read_file(settings_file()), damaged);
    // Exactly one entry in the folder: the program must leave no backup or temporary file beside
    // the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(settings_file().parent_path()),
                            fs::directory_iterator()),
              1);
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndSendNothing) {
    // In order: no arguments, an unknown mode, an unknown option, an option without a value, an
    // option given twice, and a key on the command line, which --set-key takes only from standard
    // input.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"translate"},
        {"santrauka", "--colour", "red"},
        {"santrauka", "--tone"},
        {"santrauka", "--tone", "a", "--tone", "b"},
        {"--set-key", kKey},
    };
    for (const auto& args : lines) {
        const CliResult r = run(args, "Tekstas.");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Naudojimas:"), std::string::npos);
        // Matters for the last line, where an error that quoted the unexpected argument would
        // print the key.
        EXPECT_EQ(r.err.find(kKey), std::string::npos) << "the key was echoed";
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, BlankSelectionIsReportedBeforeTheKeyIsLookedFor) {
    // The last input holds a no-break space and an em space, so a check for ASCII blanks alone
    // would take it for real text and go on to ask for the key.
    for (const std::string input : {"", " \n\t", "\u00A0\u2003\n"}) {
        const CliResult r = run({"santrauka"}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kNothingSelectedLine);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, RunWithoutAKeyReportsNoKeyAndSendsNothing) {
    NEED_KEYRING();
    const CliResult r = run({"santrauka"}, "Ilgas tekstas.");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNoKeyLine);

    // Without a mode to run, only the title is printed, not the longer advice of kNoKeyLine.
    const CliResult models = run({"--list-models"});
    EXPECT_EQ(models.status, 1);
    EXPECT_EQ(models.err, "Nėra rakto\n");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CliTest, SetKeyProbesStoresAndForgetKeyRemoves) {
    NEED_KEYRING();
    write_settings_file(R"({"model": "probe-model"})");
    server.push(sse_response({text_json("OK")}));

    // The blanks before the key and the line ending after it imitate a careless paste. Both the
    // stored key and the header of the probe must hold the bare key.
    const CliResult set = run({"--set-key"}, std::string("  ") + kKey + "\r\n");

    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_EQ(store.read_api_key(), kKey);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1beta/models/probe-model:streamGenerateContent?alt=sse");
    EXPECT_EQ(requests[0].header("x-goog-api-key"), kKey);
    // The values are positional, so this line depends on the order of the fields in
    // GenerateRequest.
    EXPECT_EQ(requests[0].body,
              build_request_body({"probe-model", "Reply with OK.", "Ping", false, false, true}));

    const CliResult forget = run({"--forget-key"});
    EXPECT_EQ(forget.status, 0) << forget.err;
    EXPECT_EQ(store.read_api_key(), std::nullopt);

    // Nothing is left to remove now, and that is reported as a failure rather than passed over.
    const CliResult again = run({"--forget-key"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, std::string(KEYRING_NOT_FOUND_TEXT) + "\n");
}

TEST_F(CliTest, RejectedKeyIsNotStoredAndThePreviousOneStays) {
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key("AIzaSy-previous-key-000").ok());
    // The status alone does not tell a bad key from another bad request; the reason in the details
    // does, and it must come out as bad_key.
    server.push(body_response(
        400,
        R"({"error":{"code":400,"message":"API key not valid.","details":[{"reason":"API_KEY_INVALID"}]}})"));

    const CliResult bad = run({"--set-key"}, kKey);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, error_message({ErrorKind::bad_key, {}}) + "\n");

    // Nothing is pushed for this one: a key of 19 characters is refused before any request, so the
    // count below stays at 1. The 25 characters of kKey got as far as the server.
    const CliResult short_key = run({"--set-key"}, "AIzaSyA0123456789ab\n");
    EXPECT_EQ(short_key.status, 1);
    EXPECT_EQ(short_key.err,
              "Tai nepanašu į raktą. Nukopijuok visą raktą iš aistudio.google.com/apikey.\n");

    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(store.read_api_key(), "AIzaSy-previous-key-000");
}

TEST_F(CliTest, RunStreamsTheAnswerToStdoutAndNotesToStderr) {
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key(kKey).ok());
    // The key allows no search: the run goes on without it, then is cut off.
    server.push(body_response(429, R"({"error":{"code":429,"message":"Resource exhausted"}})"));
    // One event brings the last text, a source and the reason for stopping, so the program must
    // use all three and not stop reading at the first.
    const std::string last =
        R"({"candidates":[{"content":{"parts":[{"text":"antra."}]},)"
        R"("groundingMetadata":{"groundingChunks":[{"web":{"title":"LRT","uri":"https://lrt.lt/a"}}]},)"
        R"("finishReason":"MAX_TOKENS"}]})";
    server.push(sse_response({text_json("Pirma, "), last}));

    const CliResult r = run({"faktu_patikra"}, "Vilnius yra Lietuvos sostinė.");

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Pirma, antra.");
    // The notes have a fixed order: the sources, then the missing search, then the cut. A cut
    // answer still ends with status 0, and standard output holds the answer alone, without an
    // added newline.
    EXPECT_EQ(r.err,
              "LRT — https://lrt.lt/a\n"
              "Patikrinta be paieškos internete (nemokamas raktas paieškos neleidžia) – gali būti "
              "netikslu.\n"
              "Atsakymas per ilgas ir buvo nukirptas – pažymėk trumpesnę ištrauką.\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first request asked for the search and was refused with 429; the second must be the same
    // run without it.
    EXPECT_NE(requests[0].body.find("google_search"), std::string::npos);
    EXPECT_EQ(requests[1].body.find("google_search"), std::string::npos);
    for (const auto& request : requests) {
        // The key travels in its header and nowhere else.
        const std::string request_line = request.head.substr(0, request.head.find("\r\n"));
        EXPECT_EQ(request_line.find(kKey), std::string::npos) << request_line;
        EXPECT_EQ(request.body.find(kKey), std::string::npos);
        EXPECT_EQ(request.header("x-goog-api-key"), kKey);
    }
}

TEST_F(CliTest, FailedRunsPrintTitleAndMessage) {
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key(kKey).ok());
    struct Case {
        test::ScriptedResponse response;
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {body_response(503, "overloaded"), ErrorKind::overloaded},
        {sse_response({text_json(" \n ")}), ErrorKind::empty},
        {sse_response({R"({"promptFeedback":{"blockReason":"SAFETY"}})"}), ErrorKind::blocked},
    };
    for (const Case& c : cases) {
        server.push(c.response);
        const CliResult r = run({"paaiskink"}, "Kvantinis susietumas.");
        EXPECT_EQ(r.status, 1);
        // Only a blocked request carries a detail, the server's blockReason; the message for the
        // other kinds is built without one.
        const GeminiError error{c.kind, c.kind == ErrorKind::blocked ? "SAFETY" : ""};
        EXPECT_EQ(r.err, std::string(error_title(c.kind)) + ": " + error_message(error) + "\n");
    }
}

TEST_F(CliTest, ListModelsPrintsOnePerLine) {
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key(kKey).ok());
    server.push(body_response(200, R"({"models":[
        {"name":"models/gemini-3.5-flash-lite","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-3.5-flash","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-3.5-pro","supportedGenerationMethods":["generateContent"]}]})"));

    const CliResult r = run({"--list-models"});

    EXPECT_EQ(r.status, 0) << r.err;
    // The names lose their "models/" prefix and come out sorted, not in the server's order:
    // "gemini-3.5-flash" goes before the longer name that begins with it. The pro model is left
    // out.
    EXPECT_EQ(r.out, "gemini-3.5-flash\ngemini-3.5-flash-lite\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("x-goog-api-key"), kKey);
}

// A mode's own server is followed as the program follows it: the e-mail
// analysis goes to the local server, a summary to Gemini.
TEST_F(CliTest, AModesOwnServerAnswersItsRuns) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    write_settings_file(R"({"modes": {"laisko_analize": {"enabled": true, "hotkey": null,
        "place": "window", "provider": {"kind": "openai_compatible", "base_url": ")" +
                        base + R"(", "model": "qwen3"}}}})");
    ASSERT_TRUE(store.write_api_key(kKey));
    // Nothing is sent here; the shape of the body tells which server it is meant for. The match
    // depends on compact JSON with the stream field right after the model.
    const CliResult shown = run({"--print-request", "laisko_analize"}, "Laiškas.");
    EXPECT_NE(shown.out.find(R"("model":"qwen3","stream":true)"), std::string::npos) << shown.out;
    // The provider above belongs to one mode only, so this one must keep the Gemini form,
    // recognisable by systemInstruction.
    const CliResult gemini = run({"--print-request", "santrauka"}, "Tekstas.");
    EXPECT_EQ(gemini.out.find("qwen3"), std::string::npos) << gemini.out;
    EXPECT_NE(gemini.out.find("systemInstruction"), std::string::npos) << gemini.out;
}

TEST_F(CliTest, AnotherServerInTheSettingsAnswersListsItsModelsAndGetsItsOwnKey) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    write_settings_file(R"({"provider": {"kind": "openai_compatible", "base_url": ")" + base +
                        R"(", "model": "llama3.2"}})");
    // Server keys are stored by base address, so this must be the same string as in the settings
    // for the program to find the key.
    ASSERT_TRUE(store.write_server_key(base, "sk-cli-key"));

    const CliResult shown = run({"--print-request", "santrauka"}, "Tekstas.");
    EXPECT_NE(shown.out.find(R"("model":"llama3.2","stream":true)"), std::string::npos)
        << shown.out;

    server.push(test::chat_response({test::delta_json("Trumpai."), test::delta_json("", "stop")}));
    const CliResult answered = run({"santrauka"}, "Ilgas tekstas.");
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, "Trumpai.");
    server.push(test::models_response({"qwen3", "llama3.2"}));
    const CliResult listed = run({"--list-models"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "llama3.2\nqwen3\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-cli-key");
    EXPECT_EQ(requests[1].target, "/v1/models");
    // The Gemini key item was never involved.
    EXPECT_EQ(store.read_api_key(), std::nullopt);

    // An empty input (Enter alone) changes nothing: forgetting is --forget-key's.
    const CliResult empty = run({"--set-key"}, "\n");
    EXPECT_NE(empty.status, 0);
    EXPECT_EQ(empty.err.find("išsaugotas"), std::string::npos) << empty.err;
    // The key stored at the start is still there, so an empty line neither overwrote nor removed
    // it.
    EXPECT_EQ(store.read_server_key(base), std::optional<std::string>("sk-cli-key"));

    const CliResult forgot = run({"--forget-key"});
    EXPECT_EQ(forgot.status, 0) << forgot.err;
    // With another server in the settings, --forget-key removes the key of that server.
    EXPECT_EQ(store.read_server_key(base), std::nullopt);
}

// --set-key says what the check could tell, as the settings do: a server
// whose list and chat answer anyone (llama-server without --api-key, its
// tools/server/server.cpp) needs no key; one whose chat refuses the key
// (OpenRouter's 401 "User not found.") keeps nothing.
TEST_F(CliTest, SetKeyForAnotherServerSaysWhatTheCheckCouldTell) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    write_settings_file(R"({"provider": {"kind": "openai_compatible", "base_url": ")" + base +
                        R"(", "model": "qwen3"}})");
    // The script counts on the check fetching the list twice before it tries the chat. The chat is
    // asked once here, where it answers, and twice below, where it refuses.
    for (int i = 0; i < 2; ++i) server.push(test::models_response({"qwen3"}));
    // A reply stopped by the length limit still proves that the chat answers, so it counts as a
    // success.
    server.push(test::chat_response({test::delta_json("OK", "length")}));
    const CliResult open = run({"--set-key"}, "sk-any-0123\n");
    EXPECT_EQ(open.status, 0) << open.err;
    EXPECT_EQ(open.err,
              "Raktas išsaugotas, bet šiam serveriui jo nereikia: jis atsako ir be rakto.\n");
    EXPECT_EQ(store.read_server_key(base), std::optional<std::string>("sk-any-0123"));
    // Without this the first key would still be stored, and the last check could not show that a
    // refused key is not kept.
    ASSERT_TRUE(store.remove_server_key(base));

    for (int i = 0; i < 2; ++i) server.push(test::models_response({"qwen3"}));
    // The first refusal says that no credentials came, the second that the user is unknown. After
    // both the key must not be stored.
    server.push(test::body_response(
        401, R"({"error":{"message":"No auth credentials found","code":401}})"));
    server.push(test::body_response(401, R"({"error":{"message":"User not found.","code":401}})"));
    const CliResult refused = run({"--set-key"}, "sk-or-v1-wrong\n");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err.find("išsaugotas"), std::string::npos) << refused.err;
    EXPECT_EQ(store.read_server_key(base), std::nullopt);
}

// Model ids and error texts are the server's: an escape sequence in them
// (a clipboard write, a title change, a screen wipe) or a direction override
// must reach the terminal as harmless text.
TEST_F(CliTest, ServerTextsReachTheTerminalWithTheirControlsNeutralised) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    write_settings_file(R"({"provider": {"kind": "openai_compatible", "base_url": ")" + base +
                        R"(", "model": "llama3.2"}})");

    // The JSON escapes stand for ESC, BEL, the one-character form of ESC [ and a right-to-left
    // override. They become real control characters once the program has parsed the list.
    server.push(test::body_response(
        200,
        R"({"object":"list","data":[{"id":"a\u001b]52;c;aGk=\u0007b"},{"id":"t\u001b]0;x\u0007\u009b2J\u202e"}]})"));
    const CliResult listed = run({"--list-models"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // Each control character turns into one U+FFFD, the bytes EF BF BD, and the harmless rest of
    // the sequence stays readable. The literals are split because a hex escape takes in every hex
    // digit after it: an unsplit "\xBDb" would be read as one number.
    EXPECT_EQ(listed.out,
              "a\xEF\xBF\xBD]52;c;aGk=\xEF\xBF\xBD"
              "b\n"
              "t\xEF\xBF\xBD]0;x\xEF\xBF\xBD\xEF\xBF\xBD"
              "2J\xEF\xBF\xBD\n");

    // The error arrives after part of the answer, so it comes through the stream and not through
    // an HTTP status.
    server.push(test::chat_response(
        {test::delta_json("Dalis"), test::chat_error_json("over \x1b[2J\x1b[31mred\n\xe2\x80\xae"
                                                          "evil")}));
    const CliResult failed = run({"santrauka"}, "Tekstas.");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.err.find('\x1b'), std::string::npos) << failed.err;
    EXPECT_EQ(failed.err.find("\xE2\x80\xAE"), std::string::npos) << failed.err;
    // In an error text the escapes vanish instead of being replaced, and the newline together with
    // the override leaves a single space, so the message stays on one line.
    EXPECT_NE(failed.err.find("over [2J[31mred evil"), std::string::npos) << failed.err;
}

// A local server that needs no key: the runs are kept, listed newest first
// with their numbers, found by a word typed without its marks, shown whole;
// with the history off nothing is kept and the list says why.
TEST_F(CliTest, RunsAreKeptListedFoundAndShownWhole) {
    NEED_KEYRING();
    const std::string base = test::chat_base(server);
    // Kept without its outer braces so that the history switch can be added beside it further
    // down.
    const std::string provider = R"("provider": {"kind": "openai_compatible", "base_url": ")" +
                                 base + R"(", "model": "llama3.2"})";
    write_settings_file("{" + provider + "}");
    server.push(
        test::chat_response({test::delta_json("Ąžuolas – medis."), test::delta_json("", "stop")}));
    ASSERT_EQ(run({"paaiskink"}, "Kas yra ąžuolas?\nAntra eilutė.").status, 0);
    server.push(test::chat_response({test::delta_json("Trumpai."), test::delta_json("", "stop")}));
    ASSERT_EQ(run({"santrauka"}, "Ilgas tekstas.").status, 0);

    const CliResult all = run({"--history"});
    EXPECT_EQ(all.status, 0) << all.err;
    // Counts records by their line ends, which works because the list gives each record one line:
    // a text of two lines is shown by its first line only.
    const auto lines = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    ASSERT_EQ(lines(all.out), 2u) << all.out;
    EXPECT_THAT(all.out, ::testing::StartsWith("2  "));
    EXPECT_THAT(all.out, HasSubstr("Santrauka  Ilgas tekstas. → Trumpai.\n1  "));
    EXPECT_THAT(all.out, HasSubstr("Kas yra ąžuolas? → Ąžuolas – medis.\n"));

    // Typed in capitals and without the marks, it must still find "ąžuolas", so both case and
    // diacritics are ignored in the search.
    const CliResult found = run({"--history", "AZUOL"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(lines(found.out), 1u) << found.out;
    EXPECT_THAT(found.out, ::testing::StartsWith("1  "));
    // Finding nothing is not a failure: the status stays 0 and the note goes to standard error,
    // leaving standard output empty.
    const CliResult none = run({"--history", "nėra", "tokio"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "pelkora-cli: nieko nerasta\n");

    const CliResult shown = run({"--history-show", "1"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr(" · " + base + " · llama3.2 · baigta\n"));
    EXPECT_THAT(shown.out, HasSubstr("— Pažymėtas tekstas —\nKas yra ąžuolas?\nAntra eilutė.\n"));
    EXPECT_THAT(shown.out, ::testing::EndsWith("— Atsakymas —\nĄžuolas – medis.\n"));
    // The follow-ups kept with it come after its answer, each with how it ended.
    {
        // Opens the very file the program uses under XDG_DATA_HOME. The inner block closes it
        // again before the next run of the binary opens it.
        OpenedHistory opened =
            SqliteHistoryFiles(config_home / "data" / "lt.pelkora.Pelkora" / "history.sqlite3")
                .open();
        ASSERT_TRUE(opened.store) << opened.detail;
        for (const HistoryTurn& turn :
             {HistoryTurn{1, "Kiek gyvena?", "Šimtus metų.", "done", "{}"},
              HistoryTurn{2, "O kodėl?", "Nes", "cut_off", "{}"}}) {
            // Two things are checked: that the call worked and that the value it returned is true.
            const auto kept = opened.store->add_turn(1, turn);
            ASSERT_TRUE(kept && *kept);
        }
    }
    // A turn kept as "cut_off" is shown with its answer marked as incomplete, while a "done" one
    // has the plain heading.
    EXPECT_THAT(run({"--history-show", "1"}).out,
                ::testing::EndsWith("— Atsakymas —\nĄžuolas – medis.\n\n— Klausimas —\nKiek "
                                    "gyvena?\n\n— Atsakymas —\nŠimtus metų.\n\n— Klausimas "
                                    "—\nO kodėl?\n\n— Atsakymas (nepilnas) —\nNes\n"));
    const CliResult missing = run({"--history-show", "3"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pelkora-cli: tokio įrašo istorijoje nėra\n");

    write_settings_file("{" + provider + R"(, "history": false})");
    server.push(
        test::chat_response({test::delta_json("Nekeičiama."), test::delta_json("", "stop")}));
    // The run itself must succeed with the history off; only the keeping of it is left out.
    ASSERT_EQ(run({"santrauka"}, "Trečias.").status, 0);
    const CliResult off = run({"--history"});
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, "pelkora-cli: istorija išjungta nustatymuose\n");
    write_settings_file("{" + provider + "}");
    // Still two after switching the history on again: the run in between was not kept, and
    // switching it off did not erase the older records.
    EXPECT_EQ(lines(run({"--history"}).out), 2u);
}

TEST_F(CliTest, CtrlCDuringAStalledStreamEndsTheRunAtOnce) {
    NEED_KEYRING();
    ASSERT_TRUE(store.write_api_key(kKey).ok());
    auto stalled = sse_response({text_json("Pradžia")});
    stalled.stall = 50s;
    server.push(stalled);

    CliProcess cli({"santrauka"}, env(), "Tekstas.");
    // The signal must not be sent before the answer has begun, or the test would show an
    // interrupted start instead of an interrupted stream.
    ASSERT_TRUE(cli.wait_for_output("Pradžia", 20s)) << cli.err;
    cli.send(SIGINT);
    // Far below the stall and the 60 s silence limit: only cancellation ends it.
    const auto status = cli.finish(20s);

    ASSERT_TRUE(status.has_value());
    // 130 is 128 plus SIGINT's number 2, the shell's usual value for Ctrl+C. The program has to
    // return it itself: if the signal killed it, finish() would give 1002.
    EXPECT_EQ(*status, 130);
    EXPECT_EQ(cli.out, "Pradžia");
    // Stopping at the user's wish is no error, so the part already printed stays and no message
    // follows it.
    EXPECT_EQ(cli.err, "");
}

}  // namespace
}  // namespace pelkora
