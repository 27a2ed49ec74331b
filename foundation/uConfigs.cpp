/*
 * Serves fixed name tables by index and holds one changeable table of addresses. The names need no
 * lock, as they are constant; their upper-cased copy is derived once from the same table. The
 * addresses are read and written under a mutex.
 */
#include "foundation/uConfigs.h"

#include <mutex>

#include "foundation/uUtf8.h"

namespace {

// The order must follow TAdvDirectory, whose values are the indexes: adAudio is 1 and so gives "My
// Music".
const std::array<std::string, AdvDirectoryCount> kAdvNames = {
    "My Media",    "My Music",     "My Video",     "My Photo",
    "My Books",    "My Documents", "Gmail files",  "Google docs",
    "Orcut files", "Picasa files", "Dropbox files", "My Screenshots",
};

const std::array<std::string, MobilePlatformCount> kPlatformNames = {
    "IPHONE", "ANDROID", "SIMBIAN", "BLACKBERRY"};

// Every address starts empty: the service hands out the current ones, so
// no host is built in here.
std::mutex GAddressMutex;
std::array<std::string, MobilePlatformCount> GAddresses;

}  // namespace

const std::array<std::string, AdvDirectoryCount>& AdvDirectoryNames() { return kAdvNames; }

const std::array<std::string, AdvDirectoryCount>& AdvDirectoryNamesUpper() {
  // A local static is initialised once, on the first call, even when several threads arrive
  // together.
  static const std::array<std::string, AdvDirectoryCount> upper = [] {
    std::array<std::string, AdvDirectoryCount> out;
    for (size_t i = 0; i < AdvDirectoryCount; ++i) out[i] = Utf8UpperCase(kAdvNames[i]);
    return out;
  }();
  return upper;
}

const std::string& AdvDirectoryName(TAdvDirectory dir) {
  // An index outside the table raises std::out_of_range.
  return kAdvNames.at(static_cast<size_t>(dir));
}

const std::string& AdvDirectoryNameUpper(TAdvDirectory dir) {
  return AdvDirectoryNamesUpper().at(static_cast<size_t>(dir));
}

const std::string& MobilePlatformName(size_t index) { return kPlatformNames.at(index); }

std::string MobileClientAddress(size_t index) {
  // The result is a copy made under the lock, so a later change cannot touch it.
  std::lock_guard<std::mutex> g(GAddressMutex);
  return index < MobilePlatformCount ? GAddresses[index] : std::string();
}

void SetMobileClientAddress(size_t index, const std::string& address) {
  std::lock_guard<std::mutex> g(GAddressMutex);
  if (index < MobilePlatformCount) GAddresses[index] = address;
}
