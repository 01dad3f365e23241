/*
 * Builds the JSON that describes a run and the payloads of its events. The objects are
 * ordered_json, which keeps keys in the order they are first assigned, so the order of the
 * statements is the order in the output; moving a line changes what is sent.
 */
#include "runner/run_info.hpp"

#include "modes/run_options_json.hpp"
#include "util/base64.hpp"

namespace pelkora {

using ojson = nlohmann::ordered_json;

ojson run_info_json(const RunInfo& info) {
    ojson out = ojson::object();
    out["runId"] = info.run_id;
    // A typed instruction's run is no mode's: its options carry the instruction.
    out["mode"] = info.options.instruction ? std::string() : info.mode.text();
    out["name"] = info.name;
    // No hotkey is written as null, so the key is there either way, unlike the optional members
    // further down.
    out["hotkey"] = info.hotkey ? ojson(*info.hotkey) : ojson(nullptr);
    out["original"] = info.original;
    out["output"] = output_kind_text(info.output);
    out["options"] = run_options_to_json(info.options);
    if (info.review) out["review"] = true;
    if (!info.server.empty()) out["server"] = info.server;
    // This tests whether `kept` holds a value, not the value itself: a closed conversation holds
    // false and gives "kept": true with "continues": false.
    if (info.kept) {
        out["kept"] = true;
        out["continues"] = *info.kept;
    }
    if (info.picture)
        out["picture"] =
            "data:" + info.picture->mime_type + ";base64," + base64_encode(info.picture->bytes);
    return out;
}

ojson text_payload(const std::string& chunk, RunId id) {
    ojson out = ojson::object();
    out["chunk"] = chunk;
    out["runId"] = id;
    return out;
}

ojson sources_payload(RunId id, const std::vector<Source>& sources) {
    // Started as an array so that no sources give [] and not null.
    ojson list = ojson::array();
    for (const Source& s : sources) {
        ojson entry = ojson::object();
        entry["title"] = s.title;
        entry["uri"] = s.uri;
        list.push_back(std::move(entry));
    }
    ojson out = ojson::object();
    out["runId"] = id;
    out["sources"] = std::move(list);
    return out;
}

ojson note_payload(const std::string& message, RunId id) {
    ojson out = ojson::object();
    out["message"] = message;
    out["runId"] = id;
    return out;
}

ojson done_payload(long long ms, RunId id) {
    ojson out = ojson::object();
    out["ms"] = ms;
    out["runId"] = id;
    return out;
}

// `id` is the follow-up's own run, `thread` the run whose answer it belongs to; both are RunId, so
// swapped arguments would compile.
ojson follow_payload(const std::string& question, RunId id, RunId thread) {
    ojson out = ojson::object();
    out["question"] = question;
    out["runId"] = id;
    out["thread"] = thread;
    return out;
}

ojson error_payload(const std::string& kind, const std::string& message, RunId id,
                    const std::string& title) {
    ojson out = ojson::object();
    out["kind"] = kind;
    out["message"] = message;
    out["runId"] = id;
    out["title"] = title;
    return out;
}

}  // namespace pelkora
