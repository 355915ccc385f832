#include "commands/arguments.h"

namespace foldmatch::commands {

namespace {

// A non-negative integer; fractions (1.5, also 1.0) and negative numbers are not.
std::optional<std::uint64_t> unsignedValue(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

Json const& emptyObject()
{
    static Json const empty = Json::object();
    return empty;
}

}

Arguments::Arguments(std::string_view command, Json const& args)
    : m_command(command)
    , m_args(args.is_null() ? &emptyObject() : &args)
{
    if (!m_args->is_object())
        throw ArgumentError("Command \"" + m_command + "\": arguments must be a JSON object.");
}

void Arguments::fail(std::string_view name, std::string_view problem) const
{
    throw ArgumentError("Command \"" + m_command + "\": argument \"" + std::string(name) + "\" " + std::string(problem) + ".");
}

Json const& Arguments::required(std::string_view name)
{
    auto it = m_args->find(name);
    if (it == m_args->end())
        fail(name, "is missing");
    return *it;
}

std::uint64_t Arguments::unsignedIn(std::string_view name, std::uint64_t max)
{
    Json const& value = required(name);
    std::string range = "must be an integer from 0 to " + std::to_string(max);
    auto n = unsignedValue(value);
    if (!n || *n > max)
        fail(name, range);
    return *n;
}

std::optional<std::uint64_t> Arguments::optionalUnsignedIn(std::string_view name, std::uint64_t max)
{
    auto it = m_args->find(name);
    if (it == m_args->end() || it->is_null())
        return std::nullopt;
    return unsignedIn(name, max);
}

std::vector<engine::NodeId> Arguments::ids()
{
    Json const& value = required("ids");
    if (!value.is_array())
        fail("ids", "must be an array of integers from 0 to 4294967295");
    std::vector<engine::NodeId> out;
    out.reserve(value.size());
    for (Json const& item : value) {
        auto n = unsignedValue(item);
        if (!n || *n > UINT32_MAX)
            fail("ids", "must be an array of integers from 0 to 4294967295");
        out.push_back(static_cast<engine::NodeId>(*n));
    }
    return out;
}

engine::Side Arguments::side(std::string_view name)
{
    Json const& value = required(name);
    if (value == "left")
        return engine::Side::Left;
    if (value == "right")
        return engine::Side::Right;
    fail(name, "must be \"left\" or \"right\"");
}

engine::CompareMode Arguments::mode()
{
    Json const& value = required("mode");
    if (value == "quick")
        return engine::CompareMode::Quick;
    if (value == "content")
        return engine::CompareMode::Content;
    fail("mode", "must be \"quick\" or \"content\"");
}

std::string Arguments::text(std::string_view name)
{
    Json const& value = required(name);
    if (!value.is_string())
        fail(name, "must be a string");
    return value.get<std::string>();
}

std::optional<std::string> Arguments::optionalText(std::string_view name)
{
    auto it = m_args->find(name);
    if (it == m_args->end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(name, "must be a string or null");
    return it->get<std::string>();
}

bool Arguments::flag(std::string_view name)
{
    Json const& value = required(name);
    if (!value.is_boolean())
        fail(name, "must be true or false");
    return value.get<bool>();
}

}
