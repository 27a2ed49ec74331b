// The account's folder model: its folder list and cut/copy buffer.
#include "model/uAccount.h"

// Until the folder model is built the account holds neither part.
void TAccountPartsDeleter::operator()(TAccountList*) const noexcept {}
void TAccountPartsDeleter::operator()(TAccountBuffer*) const noexcept {}

void TAccount::CreateFolderModel() {}
