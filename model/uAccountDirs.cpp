// The account's folder model: its folder list and cut/copy buffer.
#include "foundation/uObjects.h"
#include "model/uAccount.h"
#include "model/uAccountBuffer.h"
#include "model/uAccountList.h"

void TAccountPartsDeleter::operator()(TAccountList* p) const noexcept { SafeFreeAndNil(p); }
void TAccountPartsDeleter::operator()(TAccountBuffer* p) const noexcept { SafeFreeAndNil(p); }

// Frees any earlier list and buffer, so references taken from them must no longer be used.
void TAccount::CreateFolderModel() {
  List.reset(new TAccountList());
  Buffer.reset(new TAccountBuffer());
}

// The reference stays the account's property and is valid until its List is replaced or freed.
TAccountList& AccountDirList() {
  TAccount& account = Account();
  if (!account.List) RaiseExitException();
  return *account.List;
}

int64_t AccountCurrentDirId() { return Account().currentDirId; }
