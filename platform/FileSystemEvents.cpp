#include "platform/FileSystemEvents.h"

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <unordered_map>

namespace platform {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr uint32_t kKinds = fefItemIsFile | fefItemIsDir | fefItemIsSymlink;
// The changes that merge into an earlier record of the same path.
constexpr uint32_t kMergeable = fefItemCreated | fefItemModified | fefItemInodeMetaMod;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// p lies below dir (not dir itself).
bool IsBelow(const std::string& p, const std::string& dir) {
  return p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}

bool OnlyMergeable(uint32_t flags) { return (flags & ~(kKinds | kMergeable)) == 0; }

}  // namespace

// The reader's side: the watches and the batch being gathered.
struct TFSEventStream::TState {
  TState(int fd, const std::string& root, std::atomic<size_t>& watchCount)
      : Fd(fd), Root(root), WatchCount(watchCount) {}

  const int Fd;
  const std::string& Root;
  std::atomic<size_t>& WatchCount;

  std::unordered_map<int, std::string> Watches;  // watch descriptor -> folder path
  int RootWd = -1;
  // Records in arrival order; Flags 0 marks one voided by a later pairing.
  std::vector<TFSEvent> Batch;
  int64_t BatchStartMs = 0;
  std::unordered_map<std::string, size_t> LastIndex;  // path -> its last record in Batch
  std::unordered_map<uint32_t, size_t> PendingFrom;   // cookie -> its moved-from record
  std::vector<std::string> ReAdd;                     // folders to watch again (unmounts)
  // Folders told as moved before their moved-from record was read: that
  // record is not told again (path -> batches taken since).
  std::unordered_map<std::string, int> MovedUnheard;
  uint32_t NextOwnCookie = 0xFFFFFFFFu;  // counts down; the kernel's count up
  uint64_t NextId = 1;

  void Counted() { WatchCount.store(Watches.size()); }

  void Emit(const std::string& path, uint32_t flags, uint32_t cookie = 0) {
    if (Batch.empty()) BatchStartMs = NowMs();
    if (cookie == 0 && OnlyMergeable(flags)) {
      auto it = LastIndex.find(path);
      if (it != LastIndex.end()) {
        TFSEvent& r = Batch[it->second];
        if (r.Flags != 0 && r.Cookie == 0 && OnlyMergeable(r.Flags) && (r.Flags & kKinds) == (flags & kKinds)) {
          r.Flags |= flags;
          return;
        }
      }
    }
    Batch.push_back(TFSEvent{path, flags, 0, cookie});
    LastIndex[path] = Batch.size() - 1;
  }

  // Watches dir and every folder below it; with report, every item found is
  // reported as created (parents before their contents).
  void AddTree(const std::string& dir, bool report) {
    std::vector<std::string> stack{dir};
    while (!stack.empty()) {
      std::string d = std::move(stack.back());
      stack.pop_back();
      const int wd = inotify_add_watch(Fd, d.c_str(), kWatchMask);
      if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC || err == ENOMEM)
          Emit(d, fefMustScanSubDirs | fefUserDropped);
        else if (d == Root)
          Emit(Root, fefRootChanged);
        // Anything else: the folder went away meanwhile; its removal is reported.
        continue;
      }
      if (auto known = Watches.find(wd); known != Watches.end() && known->second != d) {
        // A watched folder moved into one not watched yet: the kernel told
        // only its moved-from half. It keeps its watches, and what it holds
        // came with it.
        const std::string from = known->second;
        MovedUnseen(from, d);
        continue;
      }
      Watches[wd] = d;
      if (d == Root) RootWd = wd;
      DIR* dp = opendir(d.c_str());
      if (!dp) continue;
      while (dirent* e = readdir(dp)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        std::string child = d + "/" + name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
          struct stat st;
          if (lstat(child.c_str(), &st) != 0) continue;
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
          if (report) Emit(child, fefItemCreated | fefItemIsDir);
          stack.push_back(std::move(child));
        } else if (report) {
          Emit(child, type == DT_LNK ? fefItemCreated | fefItemIsSymlink
                                     : fefItemCreated | fefItemModified | fefItemIsFile);
        }
      }
      closedir(dp);
    }
    Counted();
  }

  // Stops watching dir and everything below it.
  void RemoveTree(const std::string& dir) {
    for (auto it = Watches.begin(); it != Watches.end();) {
      if (it->second == dir || IsBelow(it->second, dir)) {
        inotify_rm_watch(Fd, it->first);
        if (it->first == RootWd) RootWd = -1;
        it = Watches.erase(it);
      } else {
        ++it;
      }
    }
    Counted();
  }

  // False when nothing was watched there.
  bool RenameTree(const std::string& from, const std::string& to) {
    bool watched = false;
    for (auto& [wd, path] : Watches) {
      if (path == from)
        path = to;
      else if (IsBelow(path, from))
        path = to + path.substr(from.size());
      else
        continue;
      watched = true;
    }
    return watched;
  }

  // The folder `from` stands at `to` now, told as a rename pair in place of
  // its removal and its creation.
  void MovedUnseen(const std::string& from, const std::string& to) {
    if (auto created = LastIndex.find(to); created != LastIndex.end()) {
      TFSEvent& r = Batch[created->second];
      if ((r.Flags & fefItemCreated) && (r.Flags & fefItemIsDir)) r.Flags = 0;
    }
    uint32_t cookie = 0;
    for (auto it = PendingFrom.begin(); it != PendingFrom.end(); ++it)
      if (Batch[it->second].Path == from) {
        cookie = it->first;
        Batch[it->second].Flags = 0;
        PendingFrom.erase(it);
        break;
      }
    if (cookie == 0) {
      cookie = NextOwnCookie--;
      MovedUnheard[from] = 0;
    }
    RenameTree(from, to);
    if (Batch.empty()) BatchStartMs = NowMs();
    Batch.push_back(TFSEvent{from, fefItemRenamed | fefItemIsDir, 0, cookie});
    LastIndex[from] = Batch.size() - 1;
    Batch.push_back(TFSEvent{to, fefItemRenamed | fefItemIsDir, 0, cookie});
    LastIndex[to] = Batch.size() - 1;
  }

  // cookie: of the moved-to half that brought the item; 0 when made here.
  void Appeared(const std::string& path, bool isDir, uint32_t cookie = 0) {
    if (isDir) {
      Emit(path, fefItemCreated | fefItemIsDir, cookie);
      AddTree(path, true);
      return;
    }
    struct stat st;
    const bool link = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    Emit(path, link ? fefItemCreated | fefItemIsSymlink : fefItemCreated | fefItemModified | fefItemIsFile, cookie);
  }

  void Handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      Emit(Root, fefMustScanSubDirs | fefKernelDropped);
      return;
    }
    auto it = Watches.find(ev.wd);
    if (it == Watches.end()) return;
    const std::string dir = it->second;
    if (ev.mask & IN_IGNORED) {
      if (ev.wd == RootWd) RootWd = -1;
      Watches.erase(it);
      Counted();
      return;
    }
    if (ev.mask & IN_UNMOUNT) {
      Emit(dir, fefMustScanSubDirs | fefUnmount);
      ReAdd.push_back(dir);
      return;
    }
    if (ev.len == 0 || ev.name[0] == '\0') {
      // About the watched folder itself; its parent reports what happened to it.
      if (ev.wd == RootWd && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
        Emit(Root, fefRootChanged);
        // Watches of a moved root would go on reporting under the old paths.
        for (auto& w : Watches) inotify_rm_watch(Fd, w.first);
        Watches.clear();
        RootWd = -1;
        Counted();
      }
      return;
    }
    const std::string path = dir + "/" + ev.name;
    const bool isDir = (ev.mask & IN_ISDIR) != 0;
    const uint32_t kind = isDir ? fefItemIsDir : fefItemIsFile;
    if (ev.mask & IN_CREATE) {
      Appeared(path, isDir);
    } else if (ev.mask & IN_MOVED_TO) {
      auto from = ev.cookie ? PendingFrom.find(ev.cookie) : PendingFrom.end();
      if (from == PendingFrom.end()) {
        // Moved in from outside, or its moved-from half went with the
        // batch before.
        Appeared(path, isDir, ev.cookie);
        return;
      }
      TFSEvent old = Batch[from->second];
      Batch[from->second].Flags = 0;
      PendingFrom.erase(from);
      // A folder moved before its making was read could not be watched
      // at its first place; what it held is read with its making.
      if (isDir && !RenameTree(old.Path, path)) AddTree(path, false);
      Batch.push_back(TFSEvent{old.Path, fefItemRenamed | (old.Flags & kKinds), 0, ev.cookie});
      LastIndex[old.Path] = Batch.size() - 1;
      Batch.push_back(TFSEvent{path, fefItemRenamed | kind, 0, ev.cookie});
      LastIndex[path] = Batch.size() - 1;
    } else if (ev.mask & IN_MOVED_FROM) {
      if (isDir && MovedUnheard.erase(path) > 0) return;  // told as moved already
      // Removed unless its other half comes before the batch ends.
      Emit(path, fefItemRemoved | kind, ev.cookie);
      if (ev.cookie) PendingFrom[ev.cookie] = Batch.size() - 1;
    } else if (ev.mask & IN_DELETE) {
      Emit(path, fefItemRemoved | kind);
    } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
      Emit(path, fefItemModified | kind);
    } else if (ev.mask & IN_ATTRIB) {
      Emit(path, fefItemInodeMetaMod | kind);
    }
  }

  void AfterRead() {
    for (const std::string& d : ReAdd) {
      struct stat st;
      if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) AddTree(d, false);
    }
    ReAdd.clear();
  }

  std::vector<TFSEvent> TakeBatch() {
    // The moved-to half may still come with the next batch: the cookie
    // stays, so that the handler can pair them.
    for (auto& [cookie, index] : PendingFrom) {
      TFSEvent& r = Batch[index];
      if (r.Flags & fefItemIsDir) RemoveTree(r.Path);  // moved out of the tree
    }
    PendingFrom.clear();
    // A moved-from record comes in the read that found the move or the
    // next: one left longer belongs to nothing.
    for (auto it = MovedUnheard.begin(); it != MovedUnheard.end();)
      it = it->second++ > 0 ? MovedUnheard.erase(it) : std::next(it);
    std::vector<TFSEvent> out;
    out.reserve(Batch.size());
    for (TFSEvent& r : Batch) {
      if (r.Flags == 0) continue;
      r.Id = NextId++;
      out.push_back(std::move(r));
    }
    Batch.clear();
    LastIndex.clear();
    return out;
  }
};

TFSEventStream::TFSEventStream(std::string root, TCallBack callBack, int64_t latencyMs)
    : FRoot([&] {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        return root;
      }()),
      FCallBack(std::move(callBack)),
      FLatencyMs(latencyMs) {}

TFSEventStream::~TFSEventStream() { Stop(); }

bool TFSEventStream::Start() {
  if (FFd >= 0) return true;
  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) {
    FLastError = std::strerror(errno);
    return false;
  }
  FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWakeFd < 0) {
    FLastError = std::strerror(errno);
    close(FFd);
    FFd = -1;
    return false;
  }
  FStop = false;
  FState = std::make_unique<TState>(FFd, FRoot, FWatchCount);
  FState->AddTree(FRoot, false);
  FThread = std::thread([this] { Run(); });
  return true;
}

void TFSEventStream::Stop() {
  FStop = true;
  if (FThread.joinable()) {
    Wake();
    FThread.join();
  }
  if (FFd >= 0) close(FFd);
  if (FWakeFd >= 0) close(FWakeFd);
  FFd = FWakeFd = -1;
  FState.reset();
  FWatchCount = 0;
}

void TFSEventStream::Wake() {
  const uint64_t one = 1;
  if (FWakeFd >= 0) (void)!write(FWakeFd, &one, sizeof one);
}

void TFSEventStream::TEST_HoldReading(bool hold) {
  std::unique_lock<std::mutex> g(FHoldLock);
  FHold = hold;
  FHoldSeen = false;
  Wake();
  // The reader may be inside a round that looked before: wait for its next look.
  if (hold && FThread.joinable())
    FHoldTaken.wait_for(g, std::chrono::seconds(10), [&] { return FHoldSeen || FStop.load(); });
}

size_t TFSEventStream::TEST_WatchCount() const { return FWatchCount.load(); }

void TFSEventStream::Run() {
  pthread_setname_np(pthread_self(), "Folder events");
  alignas(inotify_event) char buf[64 * 1024];
  TState& s = *FState;
  auto deliver = [&] {
    std::vector<TFSEvent> batch = s.TakeBatch();
    if (batch.empty()) return;
    try {
      FCallBack(batch);
    } catch (...) {
      // The callback only copies; a failure there must not end the stream.
    }
  };
  auto readSome = [&]() -> bool {
    const ssize_t n = read(FFd, buf, sizeof buf);
    for (ssize_t off = 0; n > 0 && off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      s.Handle(*ev);
      if (FSplitRenames && (ev->mask & IN_MOVED_FROM)) deliver();
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
    s.AfterRead();
    return n > 0;
  };
  while (!FStop) {
    uint64_t flush;
    {
      std::lock_guard<std::mutex> g(FFlushLock);
      flush = FFlushAsked > FFlushDone ? FFlushAsked : 0;
    }
    int timeout = -1;  // nothing pending: sleep until the kernel has something
    if (flush != 0) {
      timeout = 0;
    } else if (!s.Batch.empty()) {
      const int64_t left = s.BatchStartMs + FLatencyMs - NowMs();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    bool hold;
    {
      std::lock_guard<std::mutex> g(FHoldLock);
      hold = FHold;
      FHoldSeen = hold;
    }
    FHoldTaken.notify_all();
    pollfd fds[2] = {{FWakeFd, POLLIN, 0}, {FFd, POLLIN, 0}};
    const int r = poll(fds, hold ? 1 : 2, timeout);
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      (void)!read(FWakeFd, &v, sizeof v);
    }
    if (FStop) break;
    if (flush != 0) {
      // Everything the kernel holds now, both halves of a rename included
      // (the kernel queues them together), then the batch at once.
      for (int reads = 0; reads < 1000 && readSome(); ++reads) {
      }
      if (!s.Batch.empty()) deliver();
      {
        std::lock_guard<std::mutex> g(FFlushLock);
        FFlushDone = flush;
      }
      FFlushed.notify_all();
      continue;
    }
    if (!hold && (fds[1].revents & POLLIN)) readSome();
    if (!s.Batch.empty() && NowMs() >= s.BatchStartMs + FLatencyMs) deliver();
  }
  {
    std::lock_guard<std::mutex> g(FFlushLock);  // a waiter sees the stop
  }
  FFlushed.notify_all();
}

bool TFSEventStream::Flush(int64_t timeoutMs) {
  if (!FThread.joinable() || FStop) return false;
  std::unique_lock<std::mutex> g(FFlushLock);
  const uint64_t mine = ++FFlushAsked;
  Wake();
  return FFlushed.wait_for(g, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                           [&] { return FFlushDone >= mine || FStop.load(); }) &&
         FFlushDone >= mine;
}

}  // namespace platform
