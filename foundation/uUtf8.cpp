/*
 * Walks text with utf8proc one code point at a time to count, cut, map and compare. A byte that
 * starts no valid sequence is stepped over as one character, so counting, cutting and mapping
 * still reach the end. The comparisons without regard to case work on folded text, except that
 * CompareText handles pure ASCII directly.
 */
#include "foundation/uUtf8.h"

#include <utf8proc.h>

#include <algorithm>

namespace {

// Length in bytes of the sequence that starts at s[i], 1 for an invalid one.
size_t SeqLen(std::string_view s, size_t i) {
  utf8proc_int32_t cp;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// Decodes each code point, maps it and encodes the result again. The output can differ from the
// input in bytes, as a mapped code point may need more or fewer, so the reserved size is only a
// first estimate.
template <typename Map>
std::string MapCodePoints(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      out += s[i];
      ++i;
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto len = utf8proc_encode_char(map(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

size_t Utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += SeqLen(s, i)) ++count;
  return count;
}

// Skips `start` characters, then measures `count` more and cuts by bytes. For "aéz" with start 1
// and count 1, the first loop stops at byte 1 and the second at byte 3, giving the two bytes of
// "é". A start past the end gives an empty string.
std::string Utf8Copy(std::string_view s, size_t start, size_t count) {
  size_t i = 0, cp = 0;
  while (i < s.size() && cp < start) {
    i += SeqLen(s, i);
    ++cp;
  }
  size_t from = i;
  size_t taken = 0;
  while (i < s.size() && taken < count) {
    i += SeqLen(s, i);
    ++taken;
  }
  return std::string(s.substr(from, i - from));
}

// Empty text is valid; the first bad or truncated sequence ends the scan.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::string Utf8UpperCase(std::string_view s) {
  return MapCodePoints(s, [](utf8proc_int32_t c) { return utf8proc_toupper(c); });
}

std::string Utf8LowerCase(std::string_view s) {
  return MapCodePoints(s, [](utf8proc_int32_t c) { return utf8proc_tolower(c); });
}

// Going through upper case first merges letters that share a capital: "ς" and "σ" both become "Σ"
// and then "σ", where lowering alone would keep them apart.
std::string Utf8CaseFold(std::string_view s) {
  // Simple (one-to-one) folding keeps lengths in code points, so positions found
  // in the folded text are positions in the original.
  return MapCodePoints(s, [](utf8proc_int32_t c) { return utf8proc_tolower(utf8proc_toupper(c)); });
}

namespace {

bool IsAscii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int CompareText(std::string_view a, std::string_view b) {
  // Folding maps ASCII to ASCII lower case (only other letters may fold into
  // ASCII), so two ASCII texts compare without building folded copies.
  if (IsAscii(a) && IsAscii(b)) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char ca = static_cast<unsigned char>(AsciiLower(a[i]));
      const unsigned char cb = static_cast<unsigned char>(AsciiLower(b[i]));
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter text sorts first: "ab" comes before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  std::string fa = Utf8CaseFold(a), fb = Utf8CaseFold(b);
  // Byte order of UTF-8 is code point order.
  int c = fa.compare(fb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// An empty `sub` is found at position 0 and gives true.
bool ContainsText(std::string_view s, std::string_view sub) {
  return Utf8CaseFold(s).find(Utf8CaseFold(sub)) != std::string::npos;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  std::string fp = Utf8CaseFold(prefix), fs = Utf8CaseFold(s);
  // compare stops at the end of fs, so a prefix "abc" against "ab" gives false; an empty prefix
  // gives true.
  return fs.compare(0, fp.size(), fp) == 0;
}
