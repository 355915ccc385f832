/*
 * Turns the JSON arguments of one command into typed values, or into an error that names the
 * command and the argument. Mandatory values are fetched through `required`, whose failure TRY
 * passes straight up. Optional readers look the key up themselves, answer the fallback when it is
 * absent or null, and otherwise apply the same strict checks. The JSON object is held by pointer,
 * not copied, so it must outlive the Arguments made from it.
 */
#include "commands/arguments.h"

#include "base/messages.h"

namespace foldmatch::commands {

namespace {

// A non-negative integer; fractions (1.5, also 1.0) and negative numbers are not.
std::optional<std::uint64_t> unsignedValue(Json const& value)
{
    // Unsigned values are taken first because is_number_integer is true for them as well, and one
    // of 2^63 or more would turn negative when read as int64.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // JSON built in code from a signed integer stays signed even when positive, so 5 can arrive in
    // either form. The sign is tested before the cast, which would otherwise wrap -1 to the
    // largest uint64.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

Json const& emptyObject()
{
    // Static, because Arguments keeps a pointer to it after `read` has returned.
    static Json const empty = Json::object();
    return empty;
}

}

Result<Arguments> Arguments::read(std::string_view command, Json const& args)
{
    Json const& object = args.is_null() ? emptyObject() : args;
    if (!object.is_object())
        return Error{0, messages::fillIn(messages::ARGUMENTS_NOT_AN_OBJECT, {command})};
    return Arguments(command, object);
}

Error Arguments::fail(std::string_view name, std::string_view problem) const
{
    return Error{0, messages::fillIn(messages::ARGUMENT_REJECTED, {m_command, name, problem})};
}

// A key that is present with the value null passes here; the caller's own check then rejects it as
// a wrong value, not as a missing one.
Result<Json const*> Arguments::required(std::string_view name) const
{
    auto it = m_args->find(name);
    if (it == m_args->end())
        return fail(name, messages::ARGUMENT_MISSING);
    return &*it;
}

// The limit is inclusive: for `filter`, 255 passes and 256 fails. The narrowing casts in `id` and
// `filter` rely on this check having been made first.
Result<std::uint64_t> Arguments::unsignedIn(std::string_view name, std::uint64_t max) const
{
    Json const& value = *TRY(required(name));
    auto n = unsignedValue(value);
    if (!n || *n > max)
        return fail(name, messages::fillIn(messages::ARGUMENT_NOT_IN_RANGE, {std::to_string(max)}));
    return *n;
}

Result<engine::NodeId> Arguments::id() const
{
    return static_cast<engine::NodeId>(TRY(unsignedIn("id", UINT32_MAX)));
}

Result<engine::FilterMask> Arguments::filter() const
{
    return static_cast<engine::FilterMask>(TRY(unsignedIn("filter", 255)));
}

// Only an absent or null value gives the fallback; a present but unusable one such as -1 is still
// an error.
Result<std::uint64_t> Arguments::optionalCount(std::string_view name, std::uint64_t fallback) const
{
    auto it = m_args->find(name);
    if (it == m_args->end() || it->is_null())
        return fallback;
    return unsignedIn(name, UINT64_MAX);
}

// One bad item rejects the whole list. An empty array is accepted and gives an empty vector; order
// and duplicates are kept as sent.
Result<std::vector<engine::NodeId>> Arguments::ids() const
{
    Json const& value = *TRY(required("ids"));
    std::string const notIds = messages::fillIn(messages::ARGUMENT_NOT_IDS, std::to_string(UINT32_MAX));
    if (!value.is_array())
        return fail("ids", notIds);
    std::vector<engine::NodeId> out;
    out.reserve(value.size());
    for (Json const& item : value) {
        auto n = unsignedValue(item);
        if (!n || *n > UINT32_MAX)
            return fail("ids", notIds);
        out.push_back(static_cast<engine::NodeId>(*n));
    }
    return out;
}

Result<engine::Side> Arguments::side(std::string_view name) const
{
    Json const& value = *TRY(required(name));
    // Comparing a JSON value of another type with a string is simply false, so numbers and null
    // reach the failure below without a type check. The match is exact: "Left" is rejected.
    if (value == "left")
        return engine::Side::Left;
    if (value == "right")
        return engine::Side::Right;
    return fail(name, messages::ARGUMENT_NOT_A_SIDE);
}

Result<engine::CompareMode> Arguments::mode() const
{
    Json const& value = *TRY(required("mode"));
    if (value == "quick")
        return engine::CompareMode::Quick;
    if (value == "content")
        return engine::CompareMode::Content;
    return fail("mode", messages::ARGUMENT_NOT_A_MODE);
}

Result<std::string> Arguments::text(std::string_view name) const
{
    Json const& value = *TRY(required(name));
    if (!value.is_string())
        return fail(name, messages::ARGUMENT_NOT_A_STRING);
    return value.get<std::string>();
}

// An empty string comes back as a present value, distinct from nullopt, and the caller decides
// what it means; `children` treats both as no name search.
Result<std::optional<std::string>> Arguments::optionalText(std::string_view name) const
{
    auto it = m_args->find(name);
    if (it == m_args->end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return fail(name, messages::ARGUMENT_NOT_A_STRING_OR_NULL);
    return std::optional<std::string>(it->get<std::string>());
}

Result<bool> Arguments::flag(std::string_view name) const
{
    Json const& value = *TRY(required(name));
    if (!value.is_boolean())
        return fail(name, messages::ARGUMENT_NOT_A_FLAG);
    return value.get<bool>();
}

// A false that was sent wins over a fallback of true, since the fallback stands in only for absent
// or null.
Result<bool> Arguments::optionalFlag(std::string_view name, bool fallback) const
{
    auto it = m_args->find(name);
    if (it == m_args->end() || it->is_null())
        return fallback;
    return flag(name);
}

Result<engine::FilterMask> Arguments::optionalFilter(engine::FilterMask fallback) const
{
    auto it = m_args->find("filter");
    if (it == m_args->end() || it->is_null())
        return fallback;
    return filter();
}

Result<engine::SyncFrom> Arguments::syncFrom() const
{
    Json const& value = *TRY(required("from"));
    if (value == "left")
        return engine::SyncFrom::Left;
    if (value == "right")
        return engine::SyncFrom::Right;
    if (value == "newer")
        return engine::SyncFrom::Newer;
    return fail("from", messages::ARGUMENT_NOT_A_SYNC_SIDE);
}

Result<engine::ChildOrder> Arguments::childOrder() const
{
    engine::ChildOrder order;
    // Read before "sort" because an absent "sort" returns early: {"descending": true} alone must
    // still give a descending order with the default key.
    auto descending = m_args->find("descending");
    if (descending != m_args->end() && !descending->is_null()) {
        if (!descending->is_boolean())
            return fail("descending", messages::ARGUMENT_NOT_A_FLAG);
        order.descending = descending->get<bool>();
    }
    auto sort = m_args->find("sort");
    if (sort == m_args->end() || sort->is_null())
        return order;
    // Stays empty both for a value that is not a string and for a name sortKeyFromName does not
    // know, so the two share one rejection.
    std::optional<engine::SortKey> key;
    if (sort->is_string())
        key = engine::sortKeyFromName(sort->get_ref<std::string const&>());
    if (!key)
        return fail("sort", messages::ARGUMENT_NOT_A_SORT);
    order.key = *key;
    return order;
}

}
