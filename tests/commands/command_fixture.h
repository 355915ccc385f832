/*
 * Gives command tests an application state, a sink that records events and a temporary file tree,
 * with helpers that send a command and return its answer. The helpers end in InvokeCommand, which
 * runs the command against the shared state and reports its events to the sink. A test usually
 * writes files into the tree, calls compare and then asks for items or a report under the
 * generation that came back. Events may arrive on another thread, so the recorded list is guarded
 * by a lock.
 */
#pragma once

#include "commands/dispatcher.h"
#include "platform/paths.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace foldmatch::test {

using commands::Json;

// Records every event; an optional hook runs on the emitting thread for each one.
class RecordingSink : public commands::FrontEnd {
public:
    Result<void> emit(std::string_view event, Json const& payload) override
    {
        // The hook is copied under the lock and called after it is released. A hook may read the
        // recorded events or run a command that emits again, and either would deadlock on the held
        // mutex.
        std::function<void(Json const&)> hook;
        {
            std::lock_guard lock(m_lock);
            m_events.push_back({std::string(event), payload});
            hook = onEvent;
        }
        if (hook)
            hook(payload);
        return {};
    }

    std::size_t count()
    {
        std::lock_guard lock(m_lock);
        return m_events.size();
    }

    std::vector<std::pair<std::string, Json>> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

    // Tests assign this directly, without taking m_lock, so set or clear it while no command is
    // running that could emit.
    std::function<void(Json const&)> onEvent;

private:
    std::mutex m_lock;
    std::vector<std::pair<std::string, Json>> m_events;
};

class CommandTest : public ::testing::Test {
protected:
    Result<Json, commands::Rejection> call(std::string_view name, Json const& args = Json::object())
    {
        return commands::InvokeCommand(state, sink, name, args);
    }

    // An unexpected rejection is recorded as a failure but does not stop the test: the caller gets
    // a null JSON value and goes on.
    Json ok(std::string_view name, Json const& args = Json::object())
    {
        auto result = call(name, args);
        // The error is read in the rejected case alone, since a successful result has none to
        // give.
        EXPECT_TRUE(result.ok()) << std::string(name) + " rejected: " + (result.ok() ? "" : result.error().text());
        return result.ok() ? result.value() : Json();
    }

    std::string rejection(std::string_view name, Json const& args = Json::object())
    {
        auto result = call(name, args);
        EXPECT_FALSE(result.ok()) << name << " unexpectedly answered " << (result.ok() ? result.value().dump() : "");
        return result.ok() ? std::string() : result.error().text();
    }

    Json compare(std::string const& left, std::string const& right, std::string mode = "quick", std::string ignore = "")
    {
        return ok("start_compare", {{"left", left}, {"right", right}, {"mode", mode}, {"ignore", ignore}});
    }

    // Every item below `id` under `filter`, depth first, keyed by relPath.
    std::map<std::string, Json> items(std::uint64_t generation, std::uint32_t id = 0, int filter = 15)
    {
        std::map<std::string, Json> out;
        // One answer is taken per folder and its moreCount is not read, so the map is complete as
        // long as a folder's items fit into one answer.
        Json page = ok("children", {{"generation", generation}, {"id", id}, {"filter", filter}});
        for (Json const& item : page["items"]) {
            // Keyed with "/" on every system, so that one table of paths serves both builds.
            std::string key = item["relPath"].get<std::string>();
            std::replace(key.begin(), key.end(), platform::PATH_SEPARATOR, '/');
            out[key] = item;
            if (item["hasChildren"].get<bool>())
                out.merge(items(generation, item["id"].get<std::uint32_t>(), filter));
        }
        return out;
    }

    commands::AppState state;
    RecordingSink sink;
    TempTree tree;
};

}
