/*
 * Holds the one table of replaceable calls through which the model reaches the rest of the
 * program. The accessors look in it on each use and fall back to local values while a call is not
 * installed.
 */
#include "model/uModelServices.h"

#include <atomic>

namespace {

TModelServices& Services() {
  static TModelServices services;
  return services;
}

// Stand-ins until the transfer lists and the account install theirs.
std::atomic<int64_t> gDownloadLocalID{-2};
std::atomic<bool> gUploaderLoggedIn{false};

}  // namespace

TModelServices& ModelServices() { return Services(); }

void ResetModelServices() {
  Services() = TModelServices();
  gDownloadLocalID = -2;
  gUploaderLoggedIn = false;
}

int64_t NextDownloadLocalID() {
  auto& s = Services();
  if (s.NextDownloadLocalID) return s.NextDownloadLocalID();
  // fetch_sub gives the value before the subtraction, so from the start of -2 the first id is -3,
  // then -4.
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

int64_t PendingUpdateId() {
  auto& s = Services();
  return s.PendingUpdateId ? s.PendingUpdateId() : 0;
}
