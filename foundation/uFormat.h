// Filling placeholders of texts.
//
// Texts (from the catalogue, a language file or the service) are never used as
// printf formats. FormatText fills the placeholders "%s", "%d", "%u", "%x",
// "%f", "%.2f", "%5d", "%-5s", "%0:s" (argument index) and "%%", and leaves
// every other "%" and any placeholder without an argument as it stands.
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "texts/uPlaceholders.h"  // FormatPlaceholders

class TFmtArg {
 public:
  TFmtArg(const std::string& s) : FKind(kText), FText(s) {}
  TFmtArg(std::string_view s) : FKind(kText), FText(s) {}
  TFmtArg(const char* s) : FKind(kText), FText(s ? s : "") {}
  TFmtArg(int v) : FKind(kInt), FInt(v) {}
  TFmtArg(long v) : FKind(kInt), FInt(v) {}
  TFmtArg(long long v) : FKind(kInt), FInt(v) {}
  TFmtArg(unsigned v) : FKind(kInt), FInt(static_cast<int64_t>(v)) {}
  TFmtArg(unsigned long v) : FKind(kInt), FInt(static_cast<int64_t>(v)) {}
  TFmtArg(unsigned long long v) : FKind(kInt), FInt(static_cast<int64_t>(v)) {}
  TFmtArg(double v) : FKind(kFloat), FFloat(v) {}

  std::string Render(char type, int prec) const;
  // Whether the value suits a placeholder type ("s" takes any value, the
  // integer types only integers, the float types integers or floats).
  bool Suits(char type) const;

 private:
  enum Kind { kText, kInt, kFloat } FKind;
  std::string FText;
  int64_t FInt = 0;
  double FFloat = 0;
};

std::string FormatText(std::string_view pattern, const std::vector<TFmtArg>& args);

// For the program's own fixed formats: fills like FormatText but raises
// EConvertError when a placeholder has no argument or a value that does not
// suit it.
std::string FormatTextStrict(std::string_view pattern, const std::vector<TFmtArg>& args);

