/*
 * Writes the comparison's model types as JSON objects with a fixed key order and turns finished
 * JSON into text. The forms nest: a page or a compare result holds nodes, and a node holds its two
 * sides and its summary.
 */
#include "commands/json_forms.h"

#include "base/utf8.h"

// Provides the code that the header's extern template declaration tells other sources not to
// generate; without this line they would fail to link.
template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace foldmatch::commands {

Json toJson(engine::EntryMeta const& meta)
{
    Json j = Json::object();
    j["isDir"] = meta.isDir;
    j["size"] = meta.size;
    j["modified"] = meta.modified ? Json(*meta.modified) : Json(nullptr);
    return j;
}

Json toJson(std::optional<engine::EntryMeta> const& meta)
{
    // A side where the item does not exist is sent as null, not as an empty object.
    return meta ? toJson(*meta) : Json(nullptr);
}

Json toJson(engine::Summary const& s)
{
    Json j = Json::object();
    j["same"] = s.same;
    j["different"] = s.different;
    j["onlyLeft"] = s.onlyLeft;
    j["onlyRight"] = s.onlyRight;
    return j;
}

Json toJson(engine::DiffNode const& node)
{
    Json j = Json::object();
    j["id"] = node.id;
    j["name"] = node.name;
    // Only on an item whose sides spell it differently, so that every other item's answer stays as it was.
    if (node.rightName)
        j["rightName"] = *node.rightName;
    j["relPath"] = node.relPath;
    j["left"] = toJson(node.left);
    j["right"] = toJson(node.right);
    j["status"] = engine::statusName(node.status);
    j["newer"] = node.newer ? Json(engine::sideName(*node.newer)) : Json(nullptr);
    // Sent for a node without an error too, as false, so a reader can test it before looking for
    // errorText.
    j["error"] = static_cast<bool>(node.error);
    // Only where something failed, so that every other item's answer stays as it was.
    if (node.error)
        j["errorText"] = node.errorText;
    j["summary"] = toJson(node.summary);
    j["hasChildren"] = node.hasChildren;
    return j;
}

Json toJson(engine::ChildPage const& page)
{
    Json items = Json::array();
    for (auto const& item : page.items)
        items.push_back(toJson(item));
    Json j = Json::object();
    j["items"] = std::move(items);
    j["moreCount"] = page.moreCount;
    return j;
}

Json compareResultJson(std::uint64_t generation, engine::DiffNode const& root, std::string const& leftRoot,
    std::string const& rightRoot)
{
    Json j = Json::object();
    j["generation"] = generation;
    j["root"] = toJson(root);
    // Only the roots are made valid UTF-8 here; the node's texts go in as they are.
    j["leftRoot"] = toValidUtf8(leftRoot);
    j["rightRoot"] = toValidUtf8(rightRoot);
    return j;
}

Json progressInfoJson(std::uint64_t entries, std::uint64_t bytesCompared, std::string const& current)
{
    Json j = Json::object();
    j["entries"] = entries;
    j["bytesCompared"] = bytesCompared;
    j["current"] = current;
    return j;
}

std::string dumpJson(Json const& j)
{
    // The -1 keeps the text on one line, and false leaves non-ASCII characters unescaped. The
    // default error handler would throw on ill-formed UTF-8.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}
