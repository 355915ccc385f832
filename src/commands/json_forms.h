#pragma once

#include "engine/model.h"
#include "engine/pages.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace foldmatch::commands {

// Keys keep the order in which they are written.
using Json = nlohmann::ordered_json;

}

// Compiled once, in json_forms.cpp: instantiating the whole class in every source that uses it was most of
// the build's time.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace foldmatch::commands {

Json toJson(engine::EntryMeta const&);
Json toJson(std::optional<engine::EntryMeta> const&);
Json toJson(engine::Summary const&);
Json toJson(engine::DiffNode const&);
Json toJson(engine::ChildPage const&);

Json compareResultJson(std::uint64_t generation, engine::DiffNode const& root, std::string const& leftRoot,
    std::string const& rightRoot);
Json progressInfoJson(std::uint64_t entries, std::uint64_t bytesCompared, std::string const& current);

// Compact JSON text; ill-formed UTF-8 in strings is replaced rather than thrown on.
std::string dumpJson(Json const&);

}
