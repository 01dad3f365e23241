#pragma once
// A stand-in for a runtime's page (ICoreWebView2 up to ICoreWebView2_19), for
// the environment's views to configure and drive. It is written against the
// SDK's C view of the interfaces (stand_in_web_view.cpp), which names every
// slot of their tables, so only the calls a view makes need an answer; this
// header names no SDK type, and the page crosses as a plain pointer.

#include <string>
#include <vector>

namespace pelkora::test {

struct StandInPageLog {
    // "Navigate", "TrySuspend", "Resume", "MemoryUsageTargetLevel low" / "... normal".
    std::vector<std::string> calls;
};

// A page holding one reference for the caller; `log` outlives it.
void* stand_in_page(StandInPageLog& log);
// The page has loaded, as the runtime tells its NavigationCompleted handler.
void finish_stand_in_navigation(void* page);
// The page's title changes, as the runtime tells its DocumentTitleChanged handler.
void set_stand_in_title(void* page, const std::wstring& title);
void release_stand_in_page(void* page);

}  // namespace pelkora::test
