/*
 * Maps the enums of a file diff to fixed names, one switch per enum. No switch has a default, so
 * compilers can warn when an enumerator is added without a name; a value that matches no case
 * gives the empty string.
 */
#include "engine/file_diff.h"

namespace foldmatch::engine {

char const* encodingName(TextEncoding e)
{
    switch (e) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    case TextEncoding::Latin1: return "Latin-1";
    }
    return "";
}

char const* lineEndsName(LineEnds e)
{
    switch (e) {
    case LineEnds::Lf: return "LF";
    case LineEnds::CrLf: return "CRLF";
    case LineEnds::Cr: return "CR";
    case LineEnds::Mixed: return "mixed";
    case LineEnds::None: return "none";
    }
    return "";
}

char const* lineKindName(DiffLineKind k)
{
    switch (k) {
    case DiffLineKind::Same: return "same";
    case DiffLineKind::Left: return "left";
    case DiffLineKind::Right: return "right";
    }
    return "";
}

}
