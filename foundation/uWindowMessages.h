// Window message ids (32-bit, above 0x400) that the windows handle and that
// no lower module declares yet. The others live beside their posters:
// MSG_SET_PROCESSING_STATUS, MSG_FILL_SPACE_BAR, MSG_SHOW_SEPARATION_INFO
// (model/uAccount.h); MSG_OPEN_LOGIN_FORM, MSG_SYNC_FOLDER_MISSING,
// MSG_UPDATE_SFOLDER_STATUS (records/uSyncFolder.h); MSG_SET_MOVE_PROGRESS
// (foundation/uLocalProc.h); MSG_SHOW_HINT_EX, MSG_CHANGE_LANGUAGE
// (foundation/uUserInterface.h); MSG_INET_STATE_CHANGED, MSG_NEED_RELOGIN,
// MSG_VERIFIED_CHANGED (service/uZInetCheck.h).
//
// A parameter never carries an address of a posted object: such a message
// carries an owned payload (TMsgPayload), which the handler takes over.
#pragma once

#include <cstdint>

inline constexpr uint32_t MSG_SHOW_BALLOON_HINT = 0x403;            // icon kind, 0; text payload
inline constexpr uint32_t MSG_ANIMATE_TRAY_ICON = 0x404;            // 0 start, 1 stop
inline constexpr uint32_t MSG_SHOW_SFOLDER_STATUS = 0x405;          // 1 linked, 0 not
inline constexpr uint32_t MSG_SHOW_ACCOUNT_STATUS = 0x408;          // 0 after login, 1 after unlink
inline constexpr uint32_t MSG_UPDATE_ACTIVE_STATUS = 0x409;         // 0 sync task, 1 transfer task
inline constexpr uint32_t MSG_ENABLE_ACTIVE_STATUS_TIMER = 0x40B;   // 0 on, 1 off
inline constexpr uint32_t MSG_SET_PROGRESS = 0x40C;                 // percentage done
inline constexpr uint32_t MSG_UPDATE_DOWNLOADED = 0x40D;
inline constexpr uint32_t MSG_SUGGEST_UPDATE = 0x40E;
inline constexpr uint32_t MSG_OPEN_PROCESSING_FORM = 0x40F;         // status, 1 with a progress bar
inline constexpr uint32_t MSG_SET_ANALYZE_PROGRESS = 0x411;         // 1, items done
inline constexpr uint32_t MSG_UPDATE_ANALYSIS_STATUS = 0x41A;       // folder id: high, low halves
inline constexpr uint32_t MSG_SET_ACTION_FOR_DELETE_ON_SERVER = 0x41C;  // sent; sync task payload
inline constexpr uint32_t MSG_DELETE_ON_SERVER_ACTION_CHOSEN = 0x427;
inline constexpr uint32_t MSG_FREE_ACCOUNT_UPLOAD = 0x428;
inline constexpr uint32_t MSG_NEED_VERIFICATION = 0x469;
inline constexpr uint32_t MSG_CLOSE_TRAY_WINDOW = 0x4CA;
inline constexpr uint32_t MSG_SHOW_MESS_UPLOAD = 0x4CB;
inline constexpr uint32_t MSG_SHOW_MESS_DOWNLOAD = 0x4CC;
inline constexpr uint32_t MSG_SHOW_TASKS_FORM = 0x4CD;
inline constexpr uint32_t MSG_SHOW_CONTEXT_MENU = 0x4CE;            // selection text payload
inline constexpr uint32_t MSG_CLOSE_PNG_MESSAGE = 0x5F5;

// A 64-bit value (a folder id) travels as its high and low 32 bits.
inline constexpr uintptr_t HighHalf(int64_t v) { return static_cast<uintptr_t>(static_cast<uint64_t>(v) >> 32); }
inline constexpr intptr_t LowHalf(int64_t v) { return static_cast<intptr_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }
inline constexpr int64_t JoinHalves(uintptr_t high, intptr_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | (static_cast<uint64_t>(low) & 0xFFFFFFFFu));
}
