// UTF-8 text helpers that count and cut in characters (Unicode code points),
// and compare without regard to case (Unicode case folding).
//
// Invalid byte sequences count as one character per byte and are kept as
// they stand; nothing here throws. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Number of code points.
size_t Utf8Length(std::string_view s);

// Up to `count` code points starting at code point `start` (0-based).
std::string Utf8Copy(std::string_view s, size_t start, size_t count = std::string::npos);

// The first `count` code points.
inline std::string Utf8Left(std::string_view s, size_t count) { return Utf8Copy(s, 0, count); }

bool IsValidUtf8(std::string_view s);

// Unicode case mapping of every code point.
std::string Utf8UpperCase(std::string_view s);
std::string Utf8LowerCase(std::string_view s);
// Case folding, for comparisons without regard to case.
std::string Utf8CaseFold(std::string_view s);

// Equal without regard to case.
bool SameText(std::string_view a, std::string_view b);
// Three-way comparison without regard to case: case-folded code points in order.
int CompareText(std::string_view a, std::string_view b);
// Whether `s` contains `sub` / starts with `prefix`, without regard to case.
bool ContainsText(std::string_view s, std::string_view sub);
bool StartsText(std::string_view prefix, std::string_view s);
