// A short tour of the real program for newcomers, played on a virtual desktop
// with the local stand-in answering in Lithuanian: the first-run window, a
// summary, a fact check with its sources, a proofreading diff, the mode menu
// and the settings tabs. Each moment is saved as a screenshot of the screen.
//
//     pelkora_demo OUTPUT_FOLDER
//
// Runs inside scripts/lib/keyring-session and scripts/lib/x-session (see
// scripts/demo), with the user's hands played by XTest and xdotool and
// mousepad as the user's editor.

#include <X11/extensions/XTest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "desktop/editor.hpp"
#include "desktop/program_under_test.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/gemini_stand_in.hpp"

namespace pelkora::demo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::eventually;

// Three paragraphs, one per run; hard-wrapped because the editor does not wrap.
const char* const kNote =
    "Nuo kitų metų kovo Vilniaus viešajame transporte keleiviai galės mokėti\n"
    "banko kortele tiesiai autobuse ar troleibuse. Popierinių bilietų nebeliks,\n"
    "o mėnesinis bilietas kainuos 29 eurus. Savivaldybė tikisi, kad įlipimas\n"
    "paspartės, o bilietų spausdinimo išlaidos sumažės. Senieji bilietai\n"
    "galios iki birželio pabaigos.\n"
    "\n"
    "Lietuva įstojo į Europos Sąjungą 2004 metais. Aukščiausias šalies taškas\n"
    "yra Juozapinės kalnas, iškilęs 450 metrų. Kuršių nerija įrašyta į UNESCO\n"
    "pasaulio paveldo sąrašą, o cepelinai – populiariausias lietuvių patiekalas.\n"
    "\n"
    "Sveiki, rytoj negalėsiu ateit į susirinkima, nes turiu vizitą pas\n"
    "gydytoją. Gal galim perkelti jį į penktadienį?\n";

struct Lines {
    int first;
    int count;
};
constexpr Lines kArticle{0, 5}, kClaims{6, 3}, kMessage{10, 2};

const std::vector<std::string> kSummary = {
    "**Esmė:** nuo kovo Vilniaus autobusuose ir troleibusuose bus galima ",
    "mokėti banko kortele.\n\n",
    "- Popieriniai bilietai panaikinami.\n",
    "- Mėnesinis bilietas kainuos **29 €**.\n",
    "- Tikslas – greitesnis įlipimas ir mažesnės spausdinimo išlaidos.\n",
    "- Senieji bilietai galioja iki **birželio pabaigos**.",
};

const std::vector<std::string> kVerdicts = {
    "[TIESA] Lietuva įstojo į ES 2004 m. — Narystė įsigaliojo 2004 m. gegužės 1 d.\n",
    "[MELAS] Aukščiausias taškas – Juozapinės kalnas, 450 m — Aukščiausia vieta yra "
    "Aukštojo kalnas (293,84 m); Juozapinė siekia apie 292,7 m.\n",
    "[TIESA] Kuršių nerija – UNESCO paveldas — Į sąrašą įrašyta 2000 m. kaip kultūrinis "
    "kraštovaizdis.\n",
    "[ABEJOTINA] Cepelinai – populiariausias patiekalas — Apklausos skiriasi, patikimų "
    "palyginamų duomenų trūksta.",
};

const std::vector<std::pair<std::string, std::string>> kSources = {
    {"lt.wikipedia.org", "https://lt.wikipedia.org/wiki/Lietuva_Europos_S%C4%85jungoje"},
    {"vle.lt", "https://www.vle.lt/straipsnis/aukstojo-kalnas/"},
    {"whc.unesco.org", "https://whc.unesco.org/en/list/994"},
};

const char* const kCorrected =
    "Sveiki, rytoj negalėsiu ateiti į susirinkimą, nes turiu vizitą pas\n"
    "gydytoją. Gal galime perkelti jį į penktadienį?";

// A streamed answer: one event per piece, a little apart, as Gemini sends them.
test::ScriptedResponse streamed(const std::vector<std::string>& pieces,
                                nlohmann::json grounding = nullptr) {
    test::ScriptedResponse r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.framing = test::Framing::chunked;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        nlohmann::json candidate = {
            {"content", {{"role", "model"}, {"parts", {{{"text", pieces[i]}}}}}}};
        if (i + 1 == pieces.size()) {
            candidate["finishReason"] = "STOP";
            if (!grounding.is_null()) candidate["groundingMetadata"] = grounding;
        }
        r.body.push_back(
            {test::sse_event(nlohmann::json{{"candidates", {candidate}}}.dump()), 120ms});
    }
    return r;
}

nlohmann::json grounding() {
    nlohmann::json chunks = nlohmann::json::array();
    for (const auto& [title, uri] : kSources)
        chunks.push_back({{"web", {{"uri", uri}, {"title", title}}}});
    return {{"groundingChunks", chunks}};
}

class Tour {
public:
    explicit Tour(fs::path out) : out_(std::move(out)) {}

    bool play() {
        home_ = fs::temp_directory_path() / ("pelkora-demo-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        paint_desktop(0x56707c);
        const bool played = onboarding() && runs() && menu() && settings();
        if (!played && program_)
            std::cerr << "--- the program's output:\n" << program_->stderr_text();
        program_.reset();
        fs::remove_all(home_);
        return played;
    }

private:
    bool fail(const std::string& why) {
        std::cerr << "demo: " << why << "\n";
        return false;
    }

    // The colour of the root window's pixel (x, y) as the screen shows it.
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(probe_.display(), DefaultRootWindow(probe_.display()), x, y, 1, 1,
                                  AllPlanes, ZPixmap);
        if (!image) return 0;
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p;
    }

    // A window is mapped before its page paints: wait for its header to show.
    bool painted(const test::XWindowInfo& w) {
        const unsigned long desktop = pixel(2, 2);
        return eventually([&] { return pixel(w.x + w.width / 2, w.y + 20) != desktop; });
    }

    // A calm desktop colour instead of the bare server's grey: the compositor
    // draws the root pixmap named by _XROOTPMAP_ID, kept while we are connected.
    void paint_desktop(unsigned long rgb) {
        Display* d = probe_.display();
        const Window root = DefaultRootWindow(d);
        Pixmap tile = XCreatePixmap(d, root, 1, 1, DefaultDepth(d, DefaultScreen(d)));
        GC gc = XCreateGC(d, tile, 0, nullptr);
        XSetForeground(d, gc, rgb);
        XFillRectangle(d, tile, gc, 0, 0, 1, 1);
        XFreeGC(d, gc);
        XSetWindowBackgroundPixmap(d, root, tile);
        XClearWindow(d, root);
        XChangeProperty(d, root, XInternAtom(d, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&tile), 1);
        XSync(d, False);
    }

    void shoot(const std::string& name) {
        const fs::path file = out_ / (name + ".png");
        std::string quoted = "'";
        for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        if (std::system(("import -window root " + quoted).c_str()) == 0)
            std::cout << "  " << file.filename().string() << "\n";
        else
            std::cerr << "demo: no screenshot " << file.string() << "\n";
    }

    std::optional<test::XWindowInfo> shown(int width) {
        for (const auto& w : probe_.windows_of(program_->pid()))
            if (w.viewable && w.width == width) return w;
        return std::nullopt;
    }

    void point_at(int x, int y) {
        XTestFakeMotionEvent(probe_.display(), -1, x, y, CurrentTime);
        XSync(probe_.display(), False);
    }

    // A spot in the window, from its left or top edge, or from its right or
    // bottom edge when negative.
    void click(const test::XWindowInfo& w, int dx, int dy) {
        probe_.click(dx < 0 ? w.x + w.width + dx : w.x + dx,
                     dy < 0 ? w.y + w.height + dy : w.y + dy, 1);
    }

    void type(std::string_view ascii) {
        for (char c : ascii) probe_.tap(XStringToKeysym(std::string(1, c).c_str()));
    }

    // The first start: welcome, the key (checked against the stand-in), the try step.
    bool onboarding() {
        std::cout << "onboarding\n";
        server_.push(streamed({"OK"}));
        program_ = std::make_unique<test::ProgramUnderTest>(
            PELKORA_APP_PATH, home_, home_ / "pelkora.stderr",
            std::vector<std::string>{"PELKORA_API_BASE=" + server_.base()});
        std::optional<test::XWindowInfo> w;
        if (!eventually([&] { return (w = shown(520)).has_value(); }) || !painted(*w))
            return fail("no first-run window");
        std::this_thread::sleep_for(500ms);
        shoot("01-onboarding-welcome");
        // The window fits its height to each step.
        if (!(w = shown(520))) return fail("the first-run window went away");
        click(*w, -80, -36);  // "Pradėti →"
        std::this_thread::sleep_for(800ms);
        type("demoraktas0123456789abcdefghijklmnopq");
        std::this_thread::sleep_for(300ms);
        shoot("02-onboarding-key");
        probe_.tap(XK_Return);
        if (!server_.wait_for_requests(1, 30s)) return fail("the key was not checked");
        std::this_thread::sleep_for(1200ms);
        shoot("03-onboarding-try");
        if (!(w = shown(520))) return fail("the first-run window went away");
        click(*w, -70, -36);  // "Baigti"
        if (!eventually([&] { return !shown(520); })) return fail("the first-run window stayed");
        return true;
    }

    // Selects whole lines of the note, pointing at the end of the selection
    // (the result window opens beside the pointer), and presses `hotkey`.
    bool run_over(test::Editor& editor, Lines lines, const std::string& hotkey) {
        std::vector<std::string> keys = {"ctrl+Home"};
        for (int i = 0; i < lines.first; ++i) keys.push_back("Down");
        for (int i = 1; i < lines.count; ++i) keys.push_back("shift+Down");
        keys.push_back("shift+End");
        if (!editor.press(keys)) return false;
        const auto w = probe_.info(editor.window());
        point_at(w.x + 700, w.y + 40 + 19 * (lines.first + lines.count));
        return editor.press({hotkey});
    }

    bool answered(std::size_t requests, std::size_t pieces) {
        if (!server_.wait_for_requests(requests, 30s)) return fail("no request from the program");
        if (!eventually([&] { return shown(470).has_value(); })) return fail("no result window");
        std::this_thread::sleep_for(120ms * pieces + 1500ms);
        return true;
    }

    bool runs() {
        std::cout << "runs\n";
        editor_ = std::make_unique<test::Editor>(kNote, "pastabos.txt");
        if (!editor_->ready()) return fail(editor_->failure());
        const auto id = std::to_string(editor_->window());
        std::system(
            ("xdotool windowsize " + id + " 720 420 windowmove " + id + " 100 140").c_str());
        std::this_thread::sleep_for(500ms);

        server_.push(streamed(kSummary));
        if (!run_over(*editor_, kArticle, "ctrl+shift+1") || !answered(2, kSummary.size()))
            return fail("summary");
        shoot("04-summary");

        server_.push(streamed(kVerdicts, grounding()));
        if (!run_over(*editor_, kClaims, "ctrl+shift+3") || !answered(3, kVerdicts.size()))
            return fail("fact check");
        shoot("05-fact-check");

        server_.push(streamed({kCorrected}));
        if (!run_over(*editor_, kMessage, "ctrl+shift+8") || !answered(4, 1))
            return fail("proofreading");
        shoot("06-proofreading");
        return true;
    }

    bool menu() {
        std::cout << "menu\n";
        if (const auto result = shown(470)) click(*result, -45, 36);  // its close button
        if (!eventually([&] { return !shown(470); })) return fail("the result window stayed");
        if (!run_over(*editor_, kArticle, "ctrl+space")) return fail("menu hotkey");
        if (!eventually([&] { return shown(360).has_value(); })) return fail("no menu");
        std::this_thread::sleep_for(800ms);
        shoot("07-menu");
        probe_.tap(XK_Escape);
        return true;
    }

    // A second launch brings up the settings of the running program.
    bool settings() {
        std::cout << "settings\n";
        // The editor steps aside: the settings window comes up centred over it.
        std::system(("xdotool windowminimize " + std::to_string(editor_->window())).c_str());
        test::ProgramUnderTest second(PELKORA_APP_PATH, home_, home_ / "second.stderr",
                                      {"PELKORA_API_BASE=" + server_.base()});
        if (second.wait_exit(30s) != 0) return fail("the second launch did not end");
        std::optional<test::XWindowInfo> w;
        if (!eventually([&] { return (w = shown(680)).has_value(); }) || !painted(*w))
            return fail("no settings window");
        std::this_thread::sleep_for(500ms);
        shoot("08-settings-modes");
        const std::pair<int, const char*> tabs[] = {
            {117, "09-settings-general"}, {172, "10-settings-key"}, {220, "11-settings-about"}};
        for (const auto& [x, name] : tabs) {
            click(*w, x, 88);
            std::this_thread::sleep_for(800ms);
            shoot(name);
        }
        return true;
    }

    fs::path out_;
    fs::path home_;
    test::XProbe probe_;
    test::GeminiStandIn server_;
    std::unique_ptr<test::ProgramUnderTest> program_;
    std::unique_ptr<test::Editor> editor_;
};

}  // namespace
}  // namespace pelkora::demo

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pelkora_demo OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    return pelkora::demo::Tour(out).play() ? 0 : 1;
}
