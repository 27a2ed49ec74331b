// The placeholders of texts: "%s", "%d", "%u", "%x", "%f", "%.2f", "%5d",
// "%-5s", "%0:s" (argument index); "%%" is none. Filling them is
// foundation/uFormat.h's; the catalogue reads them to tell whether a
// translation takes the same arguments as its English text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct TPlaceholder {
  size_t end = 0;  // position after the placeholder
  int index = -1;
  bool left = false;
  int width = -1;
  int prec = -1;
  char type = 0;
};

// Reads a placeholder at p[pos] == '%'; false when it is not one.
bool ParsePlaceholder(std::string_view p, size_t pos, TPlaceholder& ph);

// The placeholder types of a text in order ("%s %d" gives "sd"; "%%" is none),
// to tell whether a translation takes the same arguments as its default.
std::string FormatPlaceholders(std::string_view pattern);
