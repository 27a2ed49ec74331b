// TParamList: the program's command-line arguments, one entry per argument
// in order, without the program itself. A switch is "name" or "name=value";
// names are compared without regard to case.
//
// Threading: built once and then only read.
#pragma once

#include <string>
#include <vector>

class TParamList {
 public:
  TParamList() = default;
  explicit TParamList(std::vector<std::string> entries) : FEntries(std::move(entries)) {}

  // The entry "name=value" whose name matches; else the entry equal to the
  // whole name; -1 for neither.
  int IndexOfName(const std::string& name) const;
  bool HasParam(const std::string& name) const { return IndexOfName(name) >= 0; }
  // The text after the first "=" of the name's entry; empty for a bare
  // entry or an absent one. A value in the next argument is never read.
  std::string Value(const std::string& name) const;

  int Count() const { return static_cast<int>(FEntries.size()); }
  const std::string& operator[](int index) const { return FEntries[static_cast<size_t>(index)]; }
  void Add(std::string entry) { FEntries.push_back(std::move(entry)); }
  // Replaces the entry IndexOfName finds for the name, else adds one.
  void Set(const std::string& name, std::string entry) {
    const int i = IndexOfName(name);
    if (i < 0) Add(std::move(entry));
    else FEntries[static_cast<size_t>(i)] = std::move(entry);
  }

 private:
  std::vector<std::string> FEntries;
};
