#pragma once
// What real chat-completions servers send, byte for byte, each taken from
// that server's own source, tests, documentation or bug reports (named in
// `source`), with what the user should get from it. The stand-in replays the
// bytes; a table-driven test runs every sample through the real client.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fakes/gemini_stand_in.hpp"

namespace pelkora::test {

struct WireSample {
    WireSample(std::string n, std::string src, std::string m, ScriptedResponse r, std::string s,
               bool cut = false, std::string e = {})
        : name(std::move(n)),
          source(std::move(src)),
          model(std::move(m)),
          response(std::move(r)),
          shown(std::move(s)),
          truncated(cut),
          error(std::move(e)) {}

    std::string name;
    std::string source;  // repository and path, or page
    std::string model;   // what the request asks for
    ScriptedResponse response;
    // What the user gets: the text shown, and either a whole answer (with
    // its cut-off note when `truncated`) or the error's message.
    std::string shown;
    bool truncated = false;
    std::string error;  // empty: the run succeeds
};

// The streamed answers and the refusals of a chat request.
std::vector<WireSample> chat_wire_samples();

struct ModelListSample {
    ModelListSample(std::string n, std::string src, ScriptedResponse r, std::vector<std::string> m,
                    std::string e = {}, bool o = true)
        : name(std::move(n)),
          source(std::move(src)),
          response(std::move(r)),
          models(std::move(m)),
          error(std::move(e)),
          offered(o) {}

    std::string name;
    std::string source;
    ScriptedResponse response;
    std::vector<std::string> models;  // sorted
    std::string error;                // empty: the list is read
    bool offered = true;              // a probe takes it for a model server
};

// GET /models answers, and whether the settings' probe offers the server.
std::vector<ModelListSample> model_list_samples();

}  // namespace pelkora::test
