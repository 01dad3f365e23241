// What we read from sway, without a sway: the IPC framing, the focused
// window in a tree, the bindings of a configuration, our spelling of keys.

#include <gtest/gtest.h>

#include "platform/linux/wayland/sway_config_bindings.hpp"
#include "platform/linux/wayland/sway_focus.hpp"
#include "platform/linux/wayland/sway_hotkeys.hpp"
#include "platform/linux/wayland/sway_ipc.hpp"

namespace pelkora {

// gtest finds this printer by argument-dependent lookup, so it must stand in the namespace of
// SwayBinding itself. In the unnamed namespace below it would be missed, and a failed comparison
// would not print in this form.
void PrintTo(const SwayBinding& b, std::ostream* os) {
    *os << b.keys << " → " << b.command;
}

namespace {

using nlohmann::json;

TEST(SwayFraming, HeadersRoundTripAndBadOnesFail) {
    const std::string framed = sway::frame(4, "{}");
    // The payload "{}" is two bytes long, so the frame is the header plus 2, and the parsed header
    // must give back length 2 and type 4.
    ASSERT_EQ(framed.size(), sway::kHeaderSize + 2);
    const auto header = sway::parse_header(std::string_view(framed).substr(0, sway::kHeaderSize));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 2u);
    EXPECT_EQ(header->type, 4u);

    // Only the first byte changes, so length and type are still good and the refusal can come from
    // the magic alone.
    std::string wrong_magic = framed.substr(0, sway::kHeaderSize);
    wrong_magic[0] = 'x';
    EXPECT_FALSE(sway::parse_header(wrong_magic));
    // The magic is right here, but the text ends after six bytes, before the length and the type.
    EXPECT_FALSE(sway::parse_header("i3-ipc"));
    // A header put together by hand: six bytes of magic, four of length, four of type. The length
    // bytes read as 2147483647 in little-endian order, so the size must be refused from the
    // header, before anyone allocates for it.
    const std::string huge =
        sway::frame(0, "").substr(0, 6) + std::string("\xff\xff\xff\x7f", 4) + std::string(4, '\0');
    const auto too_large = sway::parse_header(huge);
    ASSERT_FALSE(too_large);
    EXPECT_NE(too_large.error().message.find("too large"), std::string::npos);
}

TEST(SwayFraming, FieldsOfTheWrongTypeAreAbsent) {
    const json reply = json::parse(R"({"success": "yes", "error": 3, "change": "run"})");
    // The text "yes" is not the boolean true, and the number 3 is not a string. Neither is
    // converted; a field of the wrong type counts as not there.
    EXPECT_FALSE(sway::true_field(reply, "success"));
    EXPECT_EQ(sway::string_field(reply, "error"), std::nullopt);
    EXPECT_EQ(sway::string_field(reply, "change"), "run");
    EXPECT_EQ(sway::string_field(json::array(), "change"), std::nullopt);
}

TEST(SwayFocusedNode, FindsTheFocusedWindowAnywhereInTheTree) {
    const json tree = json::parse(R"({
      "id": 1, "type": "root", "focused": false, "nodes": [
        {"id": 3, "type": "output", "focused": false, "nodes": [
          {"id": 4, "type": "workspace", "focused": false, "nodes": [
            {"id": 7, "type": "con", "app_id": "mousepad", "pid": 4242, "focused": false}],
           "floating_nodes": [
            {"id": 9, "type": "floating_con", "app_id": null, "window": 2097153, "pid": 77,
             "focused": true}]}]}]})");
    // The focused window is listed under floating_nodes, so a search through nodes alone would
    // miss it. Its app_id is null and it has an X11 window number instead, and it must still count
    // as a window.
    EXPECT_EQ(focused_node(tree), (SwayFocusedNode{9, 77}));

    // The focus moves from the floating window to the workspace that holds it, as on an empty
    // workspace. A workspace is no window, so there is no answer.
    json workspace_focused = tree;
    workspace_focused["nodes"][0]["nodes"][0]["floating_nodes"][0]["focused"] = false;
    workspace_focused["nodes"][0]["nodes"][0]["focused"] = true;
    EXPECT_EQ(focused_node(workspace_focused), std::nullopt);

    // A pid of the wrong type loses only the pid: the window is still found by its id.
    json no_pid = tree;
    no_pid["nodes"][0]["nodes"][0]["floating_nodes"][0]["pid"] = "77";
    EXPECT_EQ(focused_node(no_pid), (SwayFocusedNode{9, std::nullopt}));
}

TEST(SwayFocusedNode, HostileTreesGiveNoWindow) {
    // In turn: a root that is no object, a focused node without type or id, nodes that is no
    // array, children that are no objects, a negative id, and a focused field that is 1 instead of
    // true.
    for (const char* text :
         {R"([])", R"({"focused": true})", R"({"nodes": 5})", R"({"nodes": [1, "x", null]})",
          R"({"nodes": [{"type": "con", "app_id": "a", "focused": true, "id": -3}]})",
          R"({"nodes": [{"type": "con", "app_id": "a", "focused": 1, "id": 3}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(focused_node(json::parse(text)), std::nullopt);
    }
    // Nesting far beyond any real layout ends the search rather than the stack.
    json deep = {{"type", "con"}, {"app_id", "a"}, {"id", 5}, {"focused", true}};
    // Each turn wraps the tree in one more parent, 200 in all. The innermost node has all that a
    // focused window needs, so only the depth can be why it is not found.
    for (int i = 0; i < 200; ++i) deep = json{{"nodes", json::array({std::move(deep)})}};
    EXPECT_EQ(focused_node(deep), std::nullopt);
}

TEST(SwayKeys, SpellsEveryKindOfKey) {
    const struct {
        const char* text;
        const char* sway;
        const char* code;  // by key position, digits only
    } cases[] = {
        {"Ctrl+Shift+Space", "Ctrl+Shift+space", ""},
        {"Alt+Win+F24", "Mod1+Mod4+F24", ""},
        {"Ctrl+0", "Ctrl+0", "Ctrl+19"},
        {"Ctrl+Shift+1", "Ctrl+Shift+1", "Ctrl+Shift+10"},
        {"Win+9", "Mod4+9", "Mod4+18"},
        {"Ctrl+Alt+Z", "Ctrl+Mod1+z", ""},
        {"Shift+F1", "Shift+F1", ""},
    };
    // Both spellings come from the same parsed hotkey. Key codes follow the number row, where 0
    // stands after 9: 1 is 10, 9 is 18 and 0 is 19. For keys other than digits the code spelling
    // is empty.
    for (const auto& c : cases) {
        const auto hotkey = parse_hotkey(c.text);
        ASSERT_TRUE(hotkey) << c.text;
        EXPECT_EQ(sway_keys(*hotkey), c.sway) << c.text;
        EXPECT_EQ(sway_code_keys(*hotkey), c.code) << c.text;
    }
}

TEST(SwayConfigBindings, ReadsTheDefaultModesBindings) {
    // $mode_key begins with the name $mod, so the longer name must win: replacing $mod first would
    // leave "Mod4e_key" instead of "r". The bindings inside the mode and bar blocks are there to
    // be left out.
    const std::string config = R"(# a comment
set $mod Mod4
set $mode_key r
bindsym $mod+Shift+q kill
bindsym --release --no-repeat Control+alt+DELETE exec \
    systemctl reboot
bindsym {
    $mod+Return exec foot
    $mod+d exec "wofi --show run"
}
mode "resize" {
    bindsym Ctrl+Shift+space nop not in the default mode
    bindsym Escape mode "default"
}
bar {
    bindsym button1 nop
}
bindcode --no-repeat 133+38 nop by key position
bindsym $mod+$mode_key mode "resize"
)";
    // In the order of the configuration, since vectors compare element by element. Options such as
    // --release are gone, the continued line is joined with a single space, quotes are dropped,
    // and a bindcode is marked with "code:" so that it cannot equal a key name.
    const std::vector<SwayBinding> expected = {
        {"Shift+Mod4+q", "kill"},
        {"Ctrl+Mod1+delete", "exec systemctl reboot"},
        {"Mod4+return", "exec foot"},
        {"Mod4+d", "exec wofi --show run"},
        {"code:133+38", "nop by key position"},
        {"Mod4+r", "mode resize"},
    };
    EXPECT_EQ(sway_config_bindings(config), expected);
}

TEST(SwayConfigBindings, EqualCombinationsCompareEqual) {
    EXPECT_EQ(normalized_sway_keys("mod4+SHIFT+Q"), "Shift+Mod4+q");
    // Super, Control and Alt are other names for Mod4, Ctrl and Mod1. Names, order and letter case
    // all differ between the two sides, yet they are one combination.
    EXPECT_EQ(normalized_sway_keys("Super+Control+Alt+space"),
              normalized_sway_keys("Ctrl+Mod1+Mod4+Space"));
    EXPECT_EQ(normalized_sway_keys("Ctrl+Shift+space"), normalized_sway_keys("Shift+Ctrl+space"));
    // Normalizing must not lose a modifier, or two different combinations would look like a clash.
    EXPECT_NE(normalized_sway_keys("Ctrl+space"), normalized_sway_keys("Ctrl+Shift+space"));
}

}  // namespace
}  // namespace pelkora
