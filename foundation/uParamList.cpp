/*
 * Finds switches by scanning the arguments in order; the first match wins, and an entry is split
 * at its first "=", so "a=b=c" has the value "b=c".
 */
#include "foundation/uParamList.h"

#include "foundation/uUtf8.h"

int TParamList::IndexOfName(const std::string& name) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const std::string& e = FEntries[i];
    const size_t eq = e.find('=');
    if (eq != std::string::npos && SameText(std::string_view(e).substr(0, eq), name)) return static_cast<int>(i);
  }
  // Bare entries count only when no "name=value" entry matched: for "x", "x=1" the index is 1.
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (SameText(FEntries[i], name)) return static_cast<int>(i);
  return -1;
}

std::string TParamList::Value(const std::string& name) const {
  for (const auto& e : FEntries) {
    const size_t eq = e.find('=');
    if (eq != std::string::npos && SameText(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
  }
  return {};
}
