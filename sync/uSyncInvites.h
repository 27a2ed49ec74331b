// Folders other users share with this user: invitations accepted (the user
// is asked), accepted folders brought down into "Shared With Me", and items
// whose sharing was withdrawn taken out.
//
// Threading: engine threads (folder analysis, change-history thread).
#pragma once

#include <cstdint>

#include "records/uMyObjects.h"

class TSyncTask;

// Invite record without a known task: the folder's active invitations.
bool OnInviteSTask(int64_t folderId);
// Uninvite record: the task's local copy is taken out.
bool OnUnInviteSTask(TSyncTask& task);
bool AcceptInvite(const RSharedInvite& invite);
bool AddSiteSharedWithMeFolderOnLocal(int64_t folderId);
