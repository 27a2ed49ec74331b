/*
 * Replaces placeholders in a text with rendered arguments. Both public functions run the same loop
 * in Fill, which walks the pattern once, leaves placeholder syntax to ParsePlaceholder and asks
 * TFmtArg::Render for each value. The strict flag decides what a missing or unsuitable argument
 * does: strict throws, lenient keeps the placeholder or converts the value.
 */
#include "foundation/uFormat.h"

#include <cctype>
#include <cstdio>

#include "foundation/uExceptions.h"
#include "texts/uPlaceholders.h"


// A negative prec means none was given: text stays whole and floats get two decimals. Mismatched
// kinds are converted, not refused: 3.9 under 'd' gives "3", and text under a number type comes
// out unchanged.
std::string TFmtArg::Render(char type, int prec) const {
  char buf[64];
  switch (type) {
    case 's':
      if (FKind == kText) return prec >= 0 ? FText.substr(0, static_cast<size_t>(prec)) : FText;
      if (FKind == kInt) return std::to_string(FInt);
      std::snprintf(buf, sizeof buf, "%g", FFloat);
      return buf;
    case 'd':
    case 'u':
      if (FKind == kInt) return std::to_string(FInt);
      if (FKind == kFloat) return std::to_string(static_cast<int64_t>(FFloat));
      return FText;
    case 'x':
    case 'X':
      if (FKind != kInt) return FKind == kText ? FText : std::to_string(FFloat);
      std::snprintf(buf, sizeof buf, type == 'x' ? "%llx" : "%llX",
                    static_cast<unsigned long long>(FInt));
      return buf;
    default: {  // f, e, g, n, m
      double v = FKind == kFloat ? FFloat : (FKind == kInt ? static_cast<double>(FInt) : 0.0);
      if (FKind == kText) return FText;
      char t = type == 'e' ? 'e' : (type == 'g' ? 'g' : 'f');
      char fmt[16];
      // Builds a format such as "%.2f" first; the letter is limited to e, g or f, so n and m print
      // as f.
      std::snprintf(fmt, sizeof fmt, "%%.%d%c", prec >= 0 ? prec : 2, t);
      std::snprintf(buf, sizeof buf, fmt, v);
      return buf;
    }
  }
}

bool TFmtArg::Suits(char type) const {
  switch (type) {
    case 's':
      return true;
    case 'd': case 'u': case 'x': case 'X':
      return FKind == kInt;
    default:
      return FKind != kText;
  }
}

namespace {

std::string Fill(std::string_view pattern, const std::vector<TFmtArg>& args, bool strict) {
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t next = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    TPlaceholder ph;
    if (!ParsePlaceholder(pattern, i, ph)) {
      out += c;
      ++i;
      continue;
    }
    size_t argNo = ph.index >= 0 ? static_cast<size_t>(ph.index) : next;
    if (strict && (argNo >= args.size() || !args[argNo].Suits(ph.type)))
      throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
    if (argNo >= args.size()) {
      out.append(pattern.substr(i, ph.end - i));
      i = ph.end;
      continue;
    }
    // An explicit index also moves the sequence: after "%1:s" a plain "%s" takes argument 2.
    next = argNo + 1;
    std::string text = args[argNo].Render(ph.type, ph.prec);
    // Width counts bytes and never shortens: 42 under "%5d" gains three leading spaces, 123456
    // stays as it is.
    if (ph.width > 0 && static_cast<int>(text.size()) < ph.width) {
      std::string pad(static_cast<size_t>(ph.width) - text.size(), ' ');
      text = ph.left ? text + pad : pad + text;
    }
    out += text;
    i = ph.end;
  }
  return out;
}

}  // namespace

std::string FormatText(std::string_view pattern, const std::vector<TFmtArg>& args) {
  return Fill(pattern, args, false);
}

std::string FormatTextStrict(std::string_view pattern, const std::vector<TFmtArg>& args) {
  return Fill(pattern, args, true);
}
