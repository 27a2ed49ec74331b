/*
 * Scans a text from left to right and collects one type letter for each placeholder.
 * FormatPlaceholders finds each '%', passes over "%%" and lets ParsePlaceholder read what follows;
 * on success it goes on at ph.end, otherwise one character further. No state is kept between
 * calls.
 */
#include "texts/uPlaceholders.h"

#include <cctype>

namespace {

bool IsType(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 's': case 'd': case 'u': case 'x': case 'f': case 'e': case 'g': case 'n': case 'm':
      return true;
    default:
      return false;
  }
}

}  // namespace

// Fields that do not occur keep the value they had, and a failed read may leave some already set,
// so pass a new TPlaceholder each time.
bool ParsePlaceholder(std::string_view p, size_t pos, TPlaceholder& ph) {
  size_t i = pos + 1;
  auto readNum = [&](int& out) {
    size_t start = i;
    int v = 0;
    // Six digits at most, so the number cannot overflow an int. In "%1234567d" the 7 is left over,
    // is no type, and the read fails.
    while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])) && i - start < 6) {
      v = v * 10 + (p[i] - '0');
      ++i;
    }
    if (i == start) return false;
    out = v;
    return true;
  };
  size_t save = i;
  int n;
  // Digits are an index only when ':' follows; in "%5d" the position goes back and the 5 is read
  // again as the width.
  if (readNum(n) && i < p.size() && p[i] == ':') {
    ph.index = n;
    ++i;
  } else {
    i = save;
  }
  if (i < p.size() && p[i] == '-') {
    ph.left = true;
    ++i;
  }
  if (readNum(n)) ph.width = n;
  if (i < p.size() && p[i] == '.') {
    ++i;
    if (!readNum(n)) return false;
    ph.prec = n;
  }
  if (i >= p.size() || !IsType(p[i])) return false;
  ph.type = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
  if (p[i] == 'X') ph.type = 'X';
  ph.end = i + 1;
  return true;
}

std::string FormatPlaceholders(std::string_view pattern) {
  std::string types;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      i += 2;
      continue;
    }
    TPlaceholder ph;
    if (ParsePlaceholder(pattern, i, ph)) {
      // "%X" and "%x" take the same argument, so they count as one type.
      types += ph.type == 'X' ? 'x' : ph.type;
      i = ph.end;
    } else {
      ++i;
    }
  }
  return types;
}
