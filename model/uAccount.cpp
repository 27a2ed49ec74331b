#include "model/uAccount.h"

#include "foundation/uLog.h"
#include "foundation/uObjects.h"

namespace {
TAccountServices& ServicesSlot() {
  static TAccountServices s;
  return s;
}
}  // namespace

TAccountServices& AccountServices() { return ServicesSlot(); }
void ResetAccountServices() { ServicesSlot() = TAccountServices{}; }

// ---- TLimitStatus

TLimitStatus::TLimitStatus(TAccount* account) : FAccount(account) { Reset(); }
TLimitStatus::~TLimitStatus() { Reset(); }

void TLimitStatus::Reset() {
  OverSizeLimit = false;
  OverFileCountLimit = false;
  OverFolderCountLimit = false;
  NoPermissionsLimit = false;
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOverInFolderLimit.clear();
}

bool TLimitStatus::CheckStatus(TLimitStatusTypeSet, bool, int32_t) { return false; }
bool TLimitStatus::CheckStatus(int64_t, TLimitStatusTypeSet, bool) { return false; }
int32_t TLimitStatus::FindInArray(int64_t) { return -1; }
void TLimitStatus::AddOverInFolderLimit(int64_t) {}
void TLimitStatus::RemoveOverInFolderLimit(int64_t) {}
void TLimitStatus::StartCheckLimitStatusThread() {}
std::vector<int64_t> TLimitStatus::TEST_FolderSlots() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FOverInFolderLimit;
}

// ---- TAccount

TAccount::TAccount() : LimitStatus(std::make_unique<TLimitStatus>(this)) { CreateFolderModel(); }

TAccount::~TAccount() {
  List.reset();
  Buffer.reset();
  LimitStatus.reset();
}

TLoginThread* TAccount::SignIn(TThreadEndHandler, intptr_t, bool, bool) { return nullptr; }
TSignUpThread* TAccount::SignUp(TThreadEndHandler, intptr_t, const std::string&, const std::string&,
                                const std::string&, const std::string&, bool) {
  return nullptr;
}
TGetAccountDataThread* TAccount::GetData(TThreadEndHandler, intptr_t, bool) { return nullptr; }
TLoadDataThread* TAccount::LoadData(TThreadEndHandler, intptr_t) { return nullptr; }
void TAccount::SetLogin(const std::string& value) { FLogin = value; }
void TAccount::SetEMail(const std::string& value) { FEMail = value; }
bool TAccount::UpdateFreeSpace(intptr_t, bool) { return false; }
void TAccount::SetFreeSpace(int64_t, intptr_t) {}

void CreateGlobalAccount() { Runtime().Account.Set(std::make_unique<TAccount>()); }

// ---- threads (not yet running)

TLoginThread::TLoginThread() = default;
TLoginThread::~TLoginThread() = default;
void TLoginThread::Execute() { resultText = "error"; }
TSignUpThread::TSignUpThread() = default;
TSignUpThread::~TSignUpThread() = default;
void TSignUpThread::Execute() { resultText = "error"; }
TGetAccountDataThread::TGetAccountDataThread() = default;
TGetAccountDataThread::~TGetAccountDataThread() = default;
void TGetAccountDataThread::Execute() { resultText = "error"; }
void TGetAccountDataThread::FillDirList(TMyList<TMyItem>&) {}
TLoadDataThread::TLoadDataThread() = default;
TLoadDataThread::~TLoadDataThread() = default;
void TLoadDataThread::Execute() { resultText = "error"; }
TGetAccountFreeSpaceThread::TGetAccountFreeSpaceThread() = default;
TGetAccountFreeSpaceThread::~TGetAccountFreeSpaceThread() = default;
void TGetAccountFreeSpaceThread::Execute() {}
TCheckLimitStatusThread::TCheckLimitStatusThread() = default;
void TCheckLimitStatusThread::Execute() {}
