// THintController: the logic of the notification window. It takes the queued
// hints from the hint manager a whole type at a time (errors first), shows
// one at a time in a frame, pages with Next / Previous, moves on by a timer,
// keeps the last hint longer and closes the window when nothing is left.
//
// Threading: main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "foundation/uHintManager.h"

class THintController;

struct THintRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const THintRect&) const = default;
};

// One frame showing one hint; owned by the controller while the hint shows.
class IHintFrame {
 public:
  virtual ~IHintFrame() = default;
  virtual void SetBounds(const THintRect& rect) = 0;
  virtual THintRect Bounds() const = 0;
  // Puts the frame into the window's frame area.
  virtual void PlaceInFrameParent() = 0;
  virtual void BringToFront() = 0;
  virtual void HideFrame() = 0;
};

class IHintForm {
 public:
  virtual ~IHintForm() = default;
  virtual void SetPosition() = 0;
  virtual void SetFonts() = 0;
  virtual void SetTranslation() = 0;
  virtual void SetControls() = 0;
  virtual void SetViewTimeoutEnabled(bool on) = 0;
  virtual void SetViewTimeoutInterval(uint32_t ms) = 0;
  virtual void SetBtnNextEnabled(bool on) = 0;
  virtual void SetBtnPrevEnabled(bool on) = 0;
  virtual void BringBtnPanelsToFront() = 0;
  virtual THintRect GetFrameRect() = 0;
  // A frame for the hint, owned by the window: the information frame or the
  // screenshot frame. None when it cannot be made.
  virtual std::unique_ptr<IHintFrame> CreateHintFrame(TBaseHintItem& item) = 0;
  // Slides `out` away and `in` into its place (direction 0: to the left,
  // 1: to the right); `done` is called on the main thread when it ends.
  virtual void SlideFrames(IHintFrame& out, IHintFrame& in, int direction, std::function<void()> done) = 0;
  // Slides the window away and closes it.
  virtual void DoClose() = 0;
};

class THintController {
 public:
  THintController() = default;
  virtual ~THintController();
  THintController(const THintController&) = delete;
  THintController& operator=(const THintController&) = delete;

  // ---- window events
  void OnFormCreate(IHintForm* form);
  void OnFormShow();
  void OnFormDestroy();
  void OnClose();
  void OnNext();
  void OnPrev();
  void OnMouseLeave();
  void OnTimer();
  void CloseForm();

  // ---- the screenshot frame's actions, for a file of the synchronised
  // folder (a file the engine does not know gives no link and no dialog)
  // Copies the file's link; unless silent, then closes the window and
  // confirms the copy with a notice.
  void CopyLinkToClipboard(const std::string& fileName, bool silentMode);
  // Opens the file's share dialog, then closes the window.
  void ShowShareForm(const std::string& fileName);
  // Shows the file in the file manager, then closes the window.
  void BrowseScreenshot(const std::string& fileName);

  // The frame showing `item`, none when it is not on screen.
  IHintFrame* FrameOf(const TBaseHintItem& item) const;
  const THintList& Hints() const { return FCurHintList; }
  bool InAnimate() const { return FInAnimate; }
  bool WaitMaxTimeout() const { return FWaitMaxTimeout; }

  // Called on the main thread when hints are queued.
  void OnNotifyUpdate();

 private:
  void UpdateHintList();
  bool DoNext();
  bool DoPrev();
  bool DoNextList();
  void OnReplaceHint(const THintItemPtr& oldHint, const THintItemPtr& newHint, int direction);
  void UpdateTimer(const TBaseHintItem& hint);
  void OnViewHint(TBaseHintItem& item);
  void OnHideHint(TBaseHintItem& item);
  void DeletePreview();
  void Detach();

  THintList FCurHintList;
  bool FWaitMaxTimeout = false;
  bool FInAnimate = false;
  IHintForm* Form = nullptr;
  bool FListening = false;
  std::map<const TBaseHintItem*, std::unique_ptr<IHintFrame>> FFrames;
  // Lets a slide that ends after the controller is gone do nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
