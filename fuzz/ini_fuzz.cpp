// The settings store's INI text: any text read and written back reads the
// same, and a value written with any bytes reads back as written (line breaks
// and NUL as blanks), blanks at its ends included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

using platform::TIniFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The bytes after the first NUL (if any) are a value to write.
  const size_t cut = input.find('\0');
  const std::string text = input.substr(0, cut);
  const TIniFile first = TIniFile::Parse(text);
  const std::string written = first.Text();
  TIniFile again = TIniFile::Parse(written);
  fuzz::Check(again.Text() == written, "written text reads back otherwise");
  if (cut == std::string::npos) return 0;
  std::string value = input.substr(cut + 1);
  again.WriteString("Fuzz", "value", value);
  for (char& c : value)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  const TIniFile reread = TIniFile::Parse(again.Text());
  fuzz::Check(reread.ReadString("Fuzz", "value", "<none>") == value, "a written value reads back otherwise");
  return 0;
}
