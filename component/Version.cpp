/*
 * Splits dotted version strings into fields and compares them from left to right until one
 * differs. Fields that both pass the digit test are compared by numeric value, other pairs as
 * wide-character text. If all shared fields are equal, the version with more fields is newer, so
 * "1.2" is older than "1.2.0".
 */
#include "Version.h"

#include <cwchar>

#include "BaseCmp.h"
#include "Pattern.h"

namespace {

bool IsNumber(const std::wstring& field)
{
    return UPattern::matches(L"\\d+", field, 0);
}

// Compares two digit strings by value, whatever their length.
int CompareNumbers(const std::wstring& a, const std::wstring& b)
{
    size_t aStart = a.find_first_not_of(L'0'), bStart = b.find_first_not_of(L'0');
    // Without leading zeros the longer digit string is the larger number, so no conversion can
    // overflow: "010" becomes "10" and beats "9" on length.
    std::wstring aDigits = aStart == std::wstring::npos ? L"" : a.substr(aStart);
    std::wstring bDigits = bStart == std::wstring::npos ? L"" : b.substr(bStart);
    if (aDigits.size() != bDigits.size())
        return aDigits.size() < bDigits.size() ? -1 : 1;
    int order = aDigits.compare(bDigits);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int CompareTexts(const std::wstring& a, const std::wstring& b)
{
    int order = wcscmp(a.c_str(), b.c_str());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

std::vector<std::wstring> SplitVersion(const std::wstring& text, wchar_t delimiter)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (size_t end = text.find(delimiter); end != std::wstring::npos; end = text.find(delimiter, start)) {
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A trailing delimiter adds no empty field: "1.2." gives two fields, while "1..2" gives three
    // with an empty middle one.
    if (start < text.size())
        fields.push_back(text.substr(start));
    return fields;
}

int CompareVersionParts(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b)
{
    for (size_t i = 0;; ++i) {
        if (i == a.size())
            return a.size() >= b.size() ? 0 : -1;
        if (i == b.size())
            return 1;
        int order = IsNumber(a[i]) && IsNumber(b[i]) ? CompareNumbers(a[i], b[i]) : CompareTexts(a[i], b[i]);
        if (order != 0)
            return order;
    }
}

int CBaseCmp::CompareVersions(const std::wstring& a, const std::wstring& b)
{
    return CompareVersionParts(SplitVersion(a, L'.'), SplitVersion(b, L'.'));
}
