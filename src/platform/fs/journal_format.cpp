/*
 * Converts between the journal's text lines and their values. Fields are percent-encoded so that
 * spaces can part them and newlines can end lines; parsing splits a line first and decodes each
 * field after, since a decoded path may hold spaces itself. The parser replays the lines in order:
 * a numbered step opens an entry, its done line removes it, and what remains open at the end is
 * the unfinished work. Changes are gathered apart from that and outlive their steps.
 */
#include "platform/fs/journal_format.h"

#include <cctype>
#include <cstdlib>

namespace foldmatch::platform::journal_format {

namespace {

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // The bound includes the end itself, so an empty line gives one empty field and fields[0] can
    // be read for every line. A trailing space likewise gives an empty last field, which keeps an
    // empty value in its place.
    while (at <= line.size()) {
        std::size_t space = line.find(' ', at);
        if (space == std::string_view::npos)
            space = line.size();
        out.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    return out;
}

// Text without leading digits gives 0, and a value too large gives the largest 64-bit number;
// neither is reported.
std::uint64_t number(std::string_view text) { return std::strtoull(std::string(text).c_str(), nullptr, 10); }

// The fields after the first `skip`, decoded; nothing when one does not decode.
std::optional<std::vector<std::string>> decodedFrom(std::vector<std::string_view> const& fields, std::size_t skip)
{
    std::vector<std::string> out;
    for (std::size_t i = skip; i < fields.size(); ++i) {
        auto value = decode(fields[i]);
        if (!value)
            return std::nullopt;
        out.push_back(std::move(*value));
    }
    return out;
}

bool isChange(std::string_view kind) { return kind == "created" || kind == "replaced" || kind == "trashed"; }

}

std::string encode(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, since a negative char would pass the test below and index HEX out of range.
        // Bytes from 0x80 up, as in UTF-8 names, are kept as they are; "a b%" becomes "a%20b%25".
        auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '%' || c == 0x7f) {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        // Only capital digits, as encode writes them; "%2f" does not decode.
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie within the text: "%4" fails here, while "%41" gives "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::vector<std::string> factsFields(EntryFacts const& facts)
{
    // The order readFacts relies on: a 12-byte file of unknown time with inode 7 gives "f", "12",
    // "-", "7".
    return {std::string(1, facts.type), std::to_string(facts.size),
        facts.modifiedMs ? std::to_string(*facts.modifiedMs) : std::string("-"), std::to_string(facts.inode)};
}

std::optional<EntryFacts> readFacts(std::vector<std::string> const& fields, std::size_t at)
{
    // Fields after the four are allowed, as facts may stand in the middle of a longer line.
    if (fields.size() < at + 4 || fields[at].size() != 1)
        return std::nullopt;
    EntryFacts facts;
    facts.type = fields[at][0];
    facts.size = number(fields[at + 1]);
    if (fields[at + 2] != "-")
        facts.modifiedMs = std::strtoll(fields[at + 2].c_str(), nullptr, 10);
    facts.inode = number(fields[at + 3]);
    return facts;
}

Record parseRecord(std::string_view text)
{
    Record record;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            break; // a line cut in its middle was never acted on
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line == HEADER) {
            record.known = true;
            continue;
        }
        auto fields = splitFields(line);
        std::string_view kind = fields[0];
        if (kind == "end" && fields.size() >= 2) {
            record.ended = decode(fields[1]).value_or(std::string(fields[1]));
        } else if (kind == "done" && fields.size() == 2) {
            // Only the open step goes; a number that is not open changes nothing.
            record.open.erase(number(fields[1]));
        } else if (kind == "action" && fields.size() == 5) {
            auto values = decodedFrom(fields, 1);
            if (values) {
                record.action = (*values)[0];
                record.startedMs = std::strtoll((*values)[1].c_str(), nullptr, 10);
                record.left = (*values)[2];
                record.right = (*values)[3];
            }
        } else if (kind == "undoes" && fields.size() == 2) {
            record.undoes = decode(fields[1]);
        } else if (isChange(kind)) {
            // These lines carry no step number of their own, hence the 0.
            if (auto values = decodedFrom(fields, 1))
                record.changes.push_back(Line{std::string(kind), 0, std::move(*values)});
        } else if (fields.size() >= 2 && !kind.empty() && std::isdigit(static_cast<unsigned char>(kind[0]))) {
            auto values = decodedFrom(fields, 2);
            if (!values)
                continue;
            Line step{std::string(fields[1]), number(kind), std::move(*values)};
            // Copied here before the move below: a made folder stays a change for the undo even
            // after its done line closes the step.
            if (step.kind == "making-folder")
                record.changes.push_back(step);
            record.open[step.step] = std::move(step);
        }
    }
    return record;
}

}
