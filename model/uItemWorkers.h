// Background workers for one item of the item windows and the sync tasks:
// the direct-link worker finds an item's download link and direct link, the
// preview worker downloads its preview picture. Both are started through
// TMyItem::StartGetDirectLink / StartGetPreview, free themselves after their
// end handler has run on the main thread, and leave their result in their
// fields for that handler.
//
// Threading: a worker changes the item it was given (its links) without a
// lock; the requester must neither change nor free that item until the end
// handler has run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "records/uMyObjects.h"
#include "platform/Stream.h"
#include "platform/Thread.h"

class TMyItem;

// Kind of a preview picture; stored nowhere.
enum TImgType : uint8_t { itJpeg = 0, itBmp = 1, itGif = 2, itPng = 3 };

// The message handle of the main window (the main controller's), set by the
// main controller; 0 while there is none.
void SetMainWindowHandle(intptr_t handle);
intptr_t MainWindowHandle();

class TGetItemDirectLinkThread : public platform::TThread {
 public:
  TGetItemDirectLinkThread();
  ~TGetItemDirectLinkThread() override;

  int64_t id = 0;             // the item to look up; 0 when myItem was given
  TMyItem* myItem = nullptr;  // the given item (not owned) or the looked-up copy
  TProcessType processType = ptNone;
  std::string directLink;     // result

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TMyItem> FLookedUp;  // the copy looked up by id
};

class TGetMyItemPreviewThread : public platform::TThread {
 public:
  TGetMyItemPreviewThread();
  ~TGetMyItemPreviewThread() override;

  TMyItem* MyItem = nullptr;  // not owned
  intptr_t sourceHandle = 0;
  // Result: the picture, for the end handler to take; none when none came.
  std::unique_ptr<platform::TMemoryStream> myStream;
  TImgType previewImgType = itJpeg;

  // A preview reply above this size is refused.
  static constexpr int64_t PreviewMaxSize = 20 * 1024 * 1024;
  static constexpr int32_t Attempts = 5;
  static constexpr int32_t AttemptPauseMs = 10000;

 protected:
  void Execute() override;

 private:
  // The picture at link, or none.
  std::unique_ptr<platform::TMemoryStream> GetPreview(const std::string& link);
  // The main window asked and the user has left the item's folder.
  bool LeftFolder() const;
};
