// Constant tables shared by several subsystems: the reserved special folders
// inside a synchronised folder, and the mobile client platforms with their
// download addresses.
//
// Threading: the names are constants; the address table may be read and
// written from any thread (it is guarded).
#pragma once

#include <array>
#include <cstddef>
#include <string>

// The special folders; the value is the index into the name tables.
enum TAdvDirectory : int {
  adOthers = 0,
  adAudio,
  adVideo,
  adPhoto,
  adBooks,
  adDocs,
  adGmail,
  adGoogle,
  adOrcut,
  adPicasa,
  adDropbox,
  adScreenshots,
};

constexpr size_t AdvDirectoryCount = 12;

// "My Media", "My Music", … in the order of TAdvDirectory.
const std::array<std::string, AdvDirectoryCount>& AdvDirectoryNames();
// The same names upper-cased (Unicode); the path tests compare against these.
const std::array<std::string, AdvDirectoryCount>& AdvDirectoryNamesUpper();
const std::string& AdvDirectoryName(TAdvDirectory dir);
const std::string& AdvDirectoryNameUpper(TAdvDirectory dir);

constexpr size_t MobilePlatformCount = 4;

// "IPHONE", "ANDROID", "SIMBIAN", "BLACKBERRY" (index 0 to 3).
const std::string& MobilePlatformName(size_t index);
// Download address of the mobile client of a platform; empty until the main
// controller fills it from the service. An index out of range reads empty
// and is not written.
std::string MobileClientAddress(size_t index);
void SetMobileClientAddress(size_t index, const std::string& address);
