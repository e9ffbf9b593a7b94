#pragma once

#include <string_view>

namespace quillora::wire {

// The shapes of the names the store accepts. Kinds and keys become index entries,
// never SQL text, but a narrow alphabet keeps them readable and unambiguous.
class Name
{
public:
    static constexpr std::size_t maxLength = 64;

    // Kind and key names: 1 to 64 of A-Z a-z 0-9 _.
    static bool isValid(std::string_view name);
    // Store-assigned ids (objectId, file ids): 1 to 64 letters and digits.
    static bool isValidId(std::string_view id);
    // Stored file names: 1 to 128 of A-Z a-z 0-9 _ . -, not starting with a dot.
    static bool isValidFileName(std::string_view name);
};

} // namespace quillora::wire
