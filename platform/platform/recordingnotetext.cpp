/*
 * Turns a recording's two paths into length-prefixed text and parses it back, one read position
 * being handed on from field to field.
 */
#include "platform/recordingnotetext.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const MAGIC = "tarnwick recording 1\n";

// The path /tmp/a becomes 6:/tmp/a and a newline; the length counts bytes, not characters.
std::string Field(const std::string& value)
{
    return std::to_string(value.size()) + ":" + value + "\n";
}

bool ReadField(const std::string& text, size_t& at, std::string& value)
{
    const size_t colon = text.find(':', at);
    if (colon == std::string::npos || colon == at || colon - at > 6)
        return false;
    const size_t length = std::strtoul(text.substr(at, colon - at).c_str(), nullptr, 10);
    // The closing newline must stand exactly where the length puts it, which catches a value cut
    // short.
    if (colon + 1 + length + 1 > text.size() || text[colon + 1 + length] != '\n')
        return false;
    value = text.substr(colon + 1, length);
    at = colon + 1 + length + 1;
    return true;
}

}  // namespace

std::string RecordingNoteText(const std::string& temporary, const std::string& target)
{
    return MAGIC + Field(temporary) + Field(target);
}

bool ReadRecordingNoteText(const std::string& text, bool (*isAbsolute)(const std::string& path),
                           std::string* temporary, std::string* target)
{
    size_t at = std::strlen(MAGIC);
    // The order matters: each ReadField moves at past its own field, and a failure after the first
    // leaves *temporary already filled.
    return text.compare(0, at, MAGIC) == 0 && ReadField(text, at, *temporary) && isAbsolute(*temporary) &&
           ReadField(text, at, *target) && isAbsolute(*target);
}
