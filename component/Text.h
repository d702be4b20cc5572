// Text helpers shared by the components.
#pragma once

#include <string>
#include <vector>

// Runs a fixed command through the shell and returns its standard output, or "ERROR".
std::string RunCommand(const std::string& command);

// Converts with mbstowcs in the default locale; an unconvertible byte ends the text.
std::wstring ToWideString(const std::string& text);

// One byte to one wide character.
std::wstring WidenBytes(const std::string& text);

// One wide character to one byte, by truncation.
std::string NarrowBytes(const std::wstring& text);

// The text without what XML 1.0 does not allow in a document: control characters other than tab,
// line feed and carriage return, and bytes that are not UTF-8 of an allowed character.
std::string XmlCharsOnly(const std::string& text);

// Lines split at '\n'; a last line without a line end counts, no empty line follows a final one.
std::vector<std::string> SplitLines(const std::string& text);
