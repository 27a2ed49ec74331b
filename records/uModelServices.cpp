#include "records/uModelServices.h"

#include <atomic>
#include <vector>

namespace {

TModelServices& Services() {
  static TModelServices services;
  return services;
}

// The modules' installers, run again by ResetModelServices.
std::vector<void (*)(TModelServices&)>& Installers() {
  static std::vector<void (*)(TModelServices&)> installers;
  return installers;
}

// Stand-ins until the transfer lists and the account install theirs.
std::atomic<int64_t> gDownloadLocalID{-2};
std::atomic<bool> gUploaderLoggedIn{false};

}  // namespace

TModelServices& ModelServices() { return Services(); }

bool InstallModelServices(void (*install)(TModelServices&)) {
  Installers().push_back(install);
  install(Services());
  return true;
}

void ResetModelServices() {
  Services() = TModelServices();
  for (auto install : Installers()) install(Services());
  gDownloadLocalID = -2;
  gUploaderLoggedIn = false;
}

int64_t NextDownloadLocalID() {
  auto& s = Services();
  if (s.NextDownloadLocalID) return s.NextDownloadLocalID();
  return gDownloadLocalID.fetch_sub(1) - 1;
}

bool GetUploaderLoggedIn() {
  auto& s = Services();
  return s.GetUploaderLoggedIn ? s.GetUploaderLoggedIn() : gUploaderLoggedIn.load();
}

void SetUploaderLoggedIn(bool value) {
  auto& s = Services();
  if (s.SetUploaderLoggedIn)
    s.SetUploaderLoggedIn(value);
  else
    gUploaderLoggedIn = value;
}

