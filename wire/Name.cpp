/*
 * Checks names, ids and file names by length and by an ASCII-only alphabet; nothing is changed or
 * thrown, the caller gets only a bool.
 */
#include "wire/Name.h"

#include <algorithm>

namespace quillora::wire {

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool Name::isValid(std::string_view name)
{
    return !name.empty() && name.size() <= maxLength &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_'; });
}

bool Name::isValidId(std::string_view id)
{
    return !id.empty() && id.size() <= maxLength && std::all_of(id.begin(), id.end(), isAsciiAlnum);
}

bool Name::isValidFileName(std::string_view name)
{
    // The empty test must come first: front() on an empty view is undefined, and all_of accepts an
    // empty range.
    return !name.empty() && name.size() <= 128 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '_' || c == '.' || c == '-'; });
}

} // namespace quillora::wire
