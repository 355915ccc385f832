#pragma once

// The fixture of the file-action tests (action_test.cpp, delete_action_test.cpp, window_action_test.cpp):
// the commands through a stand-in window, with the log in the test's own folder.
#include "command_fixture.h"

#include "support/scoped_variable.h"
#include "support/test_trash.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace foldmatch::test {

// The window's side of the seam, recording what the commands asked of it.
class WindowStandIn : public RecordingSink {
public:
    Result<void> setFileClipboard(std::span<std::string const> paths, commands::ClipboardMode mode) override
    {
        if (clipboardFailure)
            return *clipboardFailure;
        clipboard.assign(paths.begin(), paths.end());
        clipboardMode = mode;
        return {};
    }

    Result<void> setTextClipboard(std::string_view text) override
    {
        if (clipboardFailure)
            return *clipboardFailure;
        clipboardText = text;
        return {};
    }

    Result<std::optional<std::string>> pickFolder(std::string const& title,
        std::optional<std::string> const& start) override
    {
        pickerTitle = title;
        pickerStart = start;
        if (pickerFailure)
            return *pickerFailure;
        return pickerAnswer;
    }

    std::vector<std::string> clipboard;
    std::optional<commands::ClipboardMode> clipboardMode;
    std::optional<std::string> clipboardText;
    std::optional<Error> clipboardFailure;
    std::string pickerTitle;
    std::optional<std::string> pickerStart;
    std::optional<std::string> pickerAnswer;
    std::optional<Error> pickerFailure;
};

// Commands through a stand-in window, log lines in the test's own folder.
class ActionTest : public CommandTest {
protected:
    void SetUp() override
    {
        tree.mkdir("log");
        tree.chmod("log", 0777);
        logHome.emplace("LOCALAPPDATA", tree.path("log"));
    }
    void TearDown() override { logHome.reset(); }

    Result<Json, commands::Rejection> act(std::string_view name, Json const& args) { return commands::InvokeCommand(state, window, name, args); }
    // Until the running action has done a few entries; fails when `action` ended before that.
    void waitUntilUnderWay(std::future<Json>& action)
    {
        for (;;) {
            {
                std::lock_guard lock(state.actionLock);
                if (state.action && state.action->itemsDone.load() > 10)
                    return;
            }
            ASSERT_EQ(action.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "finished before it could be stopped";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    Json acted(std::string_view name, Json const& args)
    {
        auto result = act(name, args);
        EXPECT_TRUE(result.ok()) << std::string(name) << " rejected: " << (result.ok() ? "" : result.error().text());
        return result.ok() ? result.value() : Json();
    }
    std::string refused(std::string_view name, Json const& args)
    {
        auto result = act(name, args);
        EXPECT_FALSE(result.ok()) << name << " answered " << (result.ok() ? result.value().dump() : "");
        return result.ok() ? std::string() : result.error().text();
    }

    // The log lines written since the last comparison, without their time stamps.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(tree.path("log/Foldmatch/foldmatch.log")));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (n++ >= m_logMark)
                out.push_back(line.size() > 20 ? line.substr(20) : line);
        return out;
    }

    // Compares L and R of the tree and returns every item by relPath.
    std::map<std::string, Json> compared(std::string const& base = {})
    {
        std::string root = base.empty() ? tree.root() : base;
        generation = compare(root + "/L", root + "/R")["generation"].get<std::uint64_t>();
        m_logMark = 0;
        m_logMark = logLines().size();
        return items(generation);
    }

    static std::uint32_t id(std::map<std::string, Json> const& all, std::string const& rel)
    {
        return all.at(rel)["id"].get<std::uint32_t>();
    }

    WindowStandIn window;
    std::uint64_t generation = 0;
    std::optional<ScopedVariable> logHome;

private:
    std::size_t m_logMark = 0;
};

}
