// Dotted-version comparison.
#pragma once

#include <string>
#include <vector>

std::vector<std::wstring> SplitVersion(const std::wstring& text, wchar_t delimiter);
// 1 when a is newer than b, -1 when older, 0 when equal.
int CompareVersionParts(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b);
