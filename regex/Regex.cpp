// The engine's one translation unit: the templates are defined in the .ipp
// files and built here for narrow and for wide strings.
#include <algorithm>
#include <bitset>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "CharSet.h"
#include "NFANode.h"
#include "Pattern.h"
#include "RegexChar.h"

#include "Pattern.ipp"
#include "PatternParser.ipp"
#include "PatternEscapes.ipp"
#include "Matcher.ipp"
#include "PatternClassText.ipp"

template class BasicPattern<char>;
template class BasicPattern<wchar_t>;
template class BasicMatcher<char>;
template class BasicMatcher<wchar_t>;
