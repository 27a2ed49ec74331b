#include "tests/torture/Torture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "platform/FileMove.h"
#include "tests/torture/TwoClients.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using fakeservice::TFakeAccount;

namespace torture {

namespace {

enum TSide { sA = 0, sB = 1, sWeb = 2 };
const char* SideName(int s) { return s == sA ? "A" : s == sB ? "B" : "web"; }

// Names with spaces, non-ASCII letters composed (NFC) and decomposed (NFD).
const std::vector<std::string> kFileNames = {"a.txt", "b c.txt", "\xC3\x84rger.txt", "O\xCC\x88l.txt",
                                             "notes",  "x y z.md", "data.bin",         "Readme"};
const std::vector<std::string> kDirNames = {"docs", "sub dir", "\xC3\x9C" "ber", "e\xCC\x81t\xC3\xA9", "zeta"};

std::string Parent(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}
std::string Leaf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? rel : rel.substr(slash + 1);
}
std::string Join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }
bool Under(const std::string& rel, const std::string& top) {
  return rel == top || (rel.size() > top.size() && rel.compare(0, top.size(), top) == 0 && rel[top.size()] == '/');
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
// The name with the case of its first ASCII letter turned; empty without one.
std::string CaseTurned(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') return c = static_cast<char>(c - 'a' + 'A'), s;
    if (c >= 'A' && c <= 'Z') return c = static_cast<char>(c - 'A' + 'a'), s;
  }
  return {};
}

// The service's move of the account, where the stand-in has one.
template <class A>
constexpr bool kCanMove = requires(A& a) { a.Move(int64_t{}, int64_t{}); };
template <class A>
bool WebMove(A& account, int64_t id, int64_t to) {
  if constexpr (requires { account.Move(id, to); })
    return account.Move(id, to);
  else
    return false;
}

class TRun {
 public:
  TRun(const TPlan& plan, TRunResult& result) : P(plan), R(result) {}
  void Go();
  // Copies the clients' logs and databases to the folder named by BRELVO_TORTURE_KEEP.
  void KeepLogs();

 private:
  // ---- the sides
  synctest::TTree Tree(int side) {
    return side == sWeb ? W.ServiceTree() : synctest::LocalTree(Client(side).Folder());
  }
  TClientProcess& Client(int side) { return side == sA ? W.A() : W.B(); }
  std::string Path(int side, const std::string& rel) { return Client(side).Folder() + "/" + rel; }
  int64_t WebId(const std::string& rel) {
    int64_t id = W.Account().RootId();
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
      int64_t found = 0;
      for (const auto& item : W.Account().Children(id))
        if (!item.Removed && !item.Incomplete && item.Name == part) found = item.Id;
      if (found == 0) return 0;
      id = found;
    }
    return id;
  }
  std::string ContentOf(int side, const std::string& rel) {
    if (side != sWeb) return ReadFile(Path(side, rel));
    const int64_t id = WebId(rel);
    return id ? ReadFile(W.Account().DataDir() + "/files/" + std::to_string(id)) : std::string();
  }

  // ---- the versions written (the "nothing lost" check)
  struct TWrite {
    std::string Md5;
    int Side = 0;
    int Step = 0;
    std::string Path;
    // For a change of a file: the content before the side's own run of
    // changes to it began, and whether that content had to survive then.
    std::string Base;
    bool BaseLive = false;
  };
  bool Live(const std::string& md5) const {
    for (const auto& live : FLive)
      for (const auto& [p, w] : live)
        if (w.Md5 == md5) return true;
    return false;
  }
  // A side had the content `md5` and now removes it (overwritten,
  // deleted): no write of that content needs to survive, nor does it as the
  // content another run of changes began from (`by`: the change that began
  // from it itself).
  void Superseded(const std::string& md5, const TWrite* by = nullptr) {
    for (auto& live : FLive)
      for (auto it = live.begin(); it != live.end();) {
        if (it->second.Md5 == md5) {
          it = live.erase(it);
          continue;
        }
        if (&it->second != by && it->second.Base == md5) it->second.BaseLive = false;
        ++it;
      }
  }
  // `old`: the content a change of a file replaced. A side's own changes
  // that give the file back the content it had before them make no new
  // version (no client can tell them from a file left alone once their
  // events went with a kill), unless that content had to survive anyway.
  void Written(int side, const std::string& rel, const std::string& content, const std::string* old = nullptr) {
    TWrite w{Md5Of(content), side, FStep, rel, {}, false};
    if (old) {
      const std::string before = Md5Of(*old);
      const auto own = FLive[side].find(rel);
      if (own != FLive[side].end() && own->second.Md5 == before && !own->second.Base.empty()) {
        w.Base = own->second.Base;
        w.BaseLive = own->second.BaseLive;
      } else {
        w.Base = before;
        w.BaseLive = Live(before);
      }
      if (w.Md5 == w.Base && !w.BaseLive) return void(FLive[side].erase(rel));
    }
    FLive[side][rel] = w;
  }
  // Everything below rel on the side goes by `remove`: what the side had
  // there is superseded. A local side's files are read right before, so
  // that what goes is what is superseded, a download the client put there
  // since the step began too.
  void Removing(int side, const std::string& rel, const std::function<void()>& remove) {
    std::vector<std::string> gone;  // web: checksums; else contents
    if (side == sWeb) {
      for (const auto& [p, e] : Tree(side))
        if (Under(p, rel) && e.IsFile) gone.push_back(e.Md5);
    } else {
      std::error_code ec;
      const std::string top = Path(side, rel);
      if (fs::is_regular_file(fs::symlink_status(top, ec))) gone.push_back(ReadFile(top));
      for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) gone.push_back(ReadFile(it->path().string()));
    }
    remove();
    for (const std::string& g : gone) Superseded(side == sWeb ? g : Md5Of(g));
    for (auto it = FLive[side].begin(); it != FLive[side].end();)
      it = Under(it->first, rel) ? FLive[side].erase(it) : std::next(it);
  }
  // Removes the web's item, or the local file (or folder tree, `tree`):
  // false when the web refused.
  bool Remove(int side, const std::string& rel, bool tree) {
    bool refused = false;
    Removing(side, rel, [&] {
      std::error_code ec;
      if (side == sWeb)
        refused = !W.Account().Delete(WebId(rel));
      else if (tree)
        fs::remove_all(Path(side, rel), ec);
      else
        fs::remove(Path(side, rel), ec);
    });
    return !refused;
  }
  void Moved(int side, const std::string& from, const std::string& to) {
    std::map<std::string, TWrite> moved;
    for (auto it = FLive[side].begin(); it != FLive[side].end();) {
      if (Under(it->first, from)) {
        moved[to + it->first.substr(from.size())] = it->second;
        it = FLive[side].erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [p, w] : moved) FLive[side][p] = w;
  }

  // ---- the steps
  void Log(const std::string& line) { R.Log.push_back("step " + std::to_string(FStep) + ": " + line); }
  int PickSide() { return static_cast<int>(FRng() % 3); }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[FRng() % v.size()];
  }
  size_t Size() {
    switch (FRng() % 6) {
      case 0: return 0;
      case 1:
      case 2: return 1 + FRng() % 100;
      case 3:
      case 4: return 1000 + FRng() % 70000;
      default: return 200000 + FRng() % 400000;
    }
  }
  // A name from the pool free in the folder (without regard to case).
  std::string FreeName(const synctest::TTree& tree, const std::string& dir, bool file) {
    const auto& pool = file ? kFileNames : kDirNames;
    for (int tries = 0; tries < 10; ++tries) {
      std::string name = Pick(pool);
      if (FRng() % 3 == 0) name = std::to_string(FRng() % 100) + " " + name;
      bool taken = false;
      for (const auto& [p, e] : tree)
        if (Parent(p) == dir && Lower(Leaf(p)) == Lower(name)) taken = true;
      if (!taken) return name;
    }
    return {};
  }
  void UserAction();
  void Fault();
  void KillOrRestart();

  const TPlan& P;
  std::mt19937_64 FRng;
  TRunResult& R;
  TTwoClients W;
  int FStep = 0;
  std::map<std::string, TWrite> FLive[3];  // by side: path -> the last version it wrote there
  int FFaultSteps = 0;                     // steps the injected fault lasts
  int FDeadSteps[2] = {0, 0};              // steps a killed client stays down
};

void TRun::UserAction() {
  const int side = PickSide();
  const synctest::TTree tree = Tree(side);
  std::vector<std::string> files, dirs, all, parents{""};
  for (const auto& [p, e] : tree) {
    (e.IsFile ? files : dirs).push_back(p);
    all.push_back(p);
    if (!e.IsFile) parents.push_back(p);
  }
  const bool web = side == sWeb;
  const std::string who = SideName(side);
  int op = static_cast<int>(FRng() % 11);
  if (files.empty() && op >= 1 && op <= 3) op = 0;
  if (all.empty() && op >= 4) op = 0;
  if (dirs.empty() && op == 9) op = 8;
  if (files.empty() && op == 10) op = 0;
  if (files.empty() && op == 6) op = 0;  // no file to move
  if (web && (op == 6 || op == 9) && !kCanMove<TFakeAccount>) op = 4;

  switch (op) {
    case 0: {  // create a file
      const std::string dir = Pick(parents);
      const std::string name = FreeName(tree, dir, true);
      if (name.empty()) return Log(who + " create: no free name");
      const std::string rel = Join(dir, name);
      const std::string content = Content(FRng(), Size());
      Log(who + " create \"" + rel + "\" (" + std::to_string(content.size()) + " bytes, " + Md5Of(content) + ")");
      if (web) {
        if (W.Account().AddFile(WebId(dir), name, content) <= 0) return Log("  refused");
      } else if (!CreateNewFile(Path(side, rel), content)) {
        return Log("  failed");
      }
      return Written(side, rel, content);
    }
    case 1:    // append
    case 2:    // overwrite with the same size
    case 3: {  // truncate
      const std::string rel = Pick(files);
      // A program's change of the file: made to what the file holds when it
      // is opened, in place (the client may have put a download under the
      // name since the step began).
      const std::string added = op == 1 ? Content(FRng(), 1 + Size()) : std::string();
      const uint64_t r = op == 1 ? 0 : FRng();
      auto change = [&](const std::string& old) {
        std::string content;
        if (op == 1) content = old + added;
        if (op == 2) content = Content(r, old.empty() ? 1 : old.size());
        if (op == 3) content = old.substr(0, old.empty() ? 0 : r % old.size());
        if (content == old) content += "!";
        return content;
      };
      const std::string what =
          who + (op == 1 ? " append to \"" : op == 2 ? " overwrite \"" : " truncate \"") + rel + "\"";
      std::string old, content;
      bool refused = false;
      if (web) {
        old = ContentOf(side, rel);
        content = change(old);
        // Read again right before the save: a version a client sent since
        // is the one changed.
        if (std::string now = ContentOf(side, rel); now != old) content = change(old = std::move(now));
        refused = !W.Account().Update(WebId(rel), content);
      } else if (!ChangeFileInPlace(Path(side, rel), change, old, content)) {
        return Log(what + ": failed");
      }
      Log(what + " (" + std::to_string(content.size()) + " bytes, " + Md5Of(content) + ")");
      if (refused) return Log("  refused");
      Written(side, rel, content, &old);
      const auto own = FLive[side].find(rel);
      return Superseded(Md5Of(old), own == FLive[side].end() ? nullptr : &own->second);
    }
    case 4:    // rename
    case 5: {  // a case-only rename
      const std::string rel = Pick(all);
      std::string name = op == 5 ? CaseTurned(Leaf(rel)) : FreeName(tree, Parent(rel), tree.at(rel).IsFile);
      if (name.empty()) return Log(who + " rename \"" + rel + "\": no name");
      const std::string to = Join(Parent(rel), name);
      Log(who + " rename \"" + rel + "\" to \"" + to + "\"");
      if (web) {
        if (!W.Account().Rename(WebId(rel), name)) return Log("  refused");
      } else {
        // A case-only rename onto a file of the turned name, which this disk
        // holds beside the first (one the client has not set aside yet),
        // replaces that file: what it held is the user's to lose. Any other
        // rename never goes over an item the client put there since the step
        // began.
        std::error_code ec;
        if (op == 5 && fs::is_regular_file(fs::symlink_status(Path(side, to), ec)) &&
            fs::is_regular_file(fs::symlink_status(Path(side, rel), ec))) {
          Log("  it replaces the file \"" + to + "\"");
          Removing(side, to, [&] { fs::rename(Path(side, rel), Path(side, to), ec); });
        } else if (const int err = platform::RenameNoReplace(Path(side, rel), Path(side, to))) {
          ec = std::error_code(err, std::generic_category());
        } else {
          ec.clear();
        }
        if (ec) return Log("  failed: " + ec.message());
      }
      return Moved(side, rel, to);
    }
    case 6:    // move a file into another folder
    case 9: {  // move a folder into another
      const std::string rel = Pick(op == 6 ? files : dirs);
      std::vector<std::string> targets;
      for (const std::string& p : parents)
        if (p != Parent(rel) && !Under(p, rel)) targets.push_back(p);
      if (targets.empty()) return Log(who + " move \"" + rel + "\": nowhere to go");
      const std::string dir = Pick(targets);
      bool taken = false;
      for (const auto& [p, e] : tree)
        if (Parent(p) == dir && Lower(Leaf(p)) == Lower(Leaf(rel))) taken = true;
      if (taken) return Log(who + " move \"" + rel + "\" into \"" + dir + "\": name taken");
      const std::string to = Join(dir, Leaf(rel));
      Log(who + " move \"" + rel + "\" to \"" + to + "\"");
      if (web) {
        if (!WebMove(W.Account(), WebId(rel), WebId(dir))) return Log("  refused");
      } else {
        // Never over an item the client put there since the step began.
        if (const int err = platform::RenameNoReplace(Path(side, rel), Path(side, to)))
          return Log("  failed: " + std::error_code(err, std::generic_category()).message());
      }
      return Moved(side, rel, to);
    }
    case 7: {  // delete
      const std::string rel = Pick(all);
      Log(who + " delete \"" + rel + "\"");
      if (!Remove(side, rel, true)) Log("  refused");
      return;
    }
    case 8: {  // a folder tree
      const std::string dir = Pick(parents);
      const std::string top = FreeName(tree, dir, false);
      if (top.empty()) return Log(who + " folder tree: no free name");
      const std::string rel = Join(dir, top);
      const std::string inner = rel + "/" + Pick(kDirNames);
      const std::string content = Content(FRng(), Size());
      const std::string file = inner + "/" + Pick(kFileNames);
      Log(who + " folder tree \"" + file + "\" (" + Md5Of(content) + ")");
      if (web) {
        const int64_t a = W.Account().AddFolder(WebId(dir), top);
        const int64_t b = a > 0 ? W.Account().AddFolder(a, Leaf(inner)) : 0;
        if (b <= 0 || W.Account().AddFile(b, Leaf(file), content) <= 0) return Log("  refused");
      } else {
        // The client may move or remove the parent meanwhile: the user's
        // action then fails, as it would for them.
        std::error_code ec;
        fs::create_directories(Path(side, inner), ec);
        if (ec || !CreateNewFile(Path(side, file), content)) return Log("  failed");
      }
      return Written(side, file, content);
    }
    case 10: {  // a file replaced by a folder of the same name
      const std::string rel = Pick(files);
      const std::string content = Content(FRng(), Size());
      const std::string inner = rel + "/" + Pick(kFileNames);
      Log(who + " replace the file \"" + rel + "\" by a folder with \"" + inner + "\" (" + Md5Of(content) + ")");
      if (!Remove(side, rel, false)) return Log("  refused");
      if (web) {
        const int64_t d = W.Account().AddFolder(WebId(Parent(rel)), Leaf(rel));
        if (d <= 0 || W.Account().AddFile(d, Leaf(inner), content) <= 0) return Log("  refused");
      } else {
        std::error_code ec;
        fs::create_directory(Path(side, rel), ec);
        if (!CreateNewFile(Path(side, inner), content)) return Log("  failed");
      }
      return Written(side, inner, content);
    }
  }
}

void TRun::Fault() {
  TFakeAccount::TSegmentFault seg;
  fakeservice::TCannedReply reply;
  switch (FRng() % 5) {
    case 0:
      reply = fakeservice::TCannedReply::Faulting("Internal error");
      W.Soap().SetReply("*", reply);
      Log("fault: every call answers with an error");
      break;
    case 1:
      reply.Kind = fakeservice::TCannedReply::Drop;
      W.Soap().SetReply("*", reply);
      Log("fault: every call loses its connection");
      break;
    case 2:
      seg.Kind = TFakeAccount::TSegmentFault::Stall;
      seg.StallMs = 3 * kReadTimeoutMs;
      for (int n = 1; n <= 3; ++n) W.Account().SetSegmentFault(n, seg);
      W.Soap().SetDownloadFault({fakeservice::TDownloadFault::Stall, 3, 3 * kReadTimeoutMs});
      Log("fault: the next transfers stall past the time-out");
      break;
    case 3:
      seg.Kind = TFakeAccount::TSegmentFault::Status;
      seg.Code = 500;
      for (int n = 1; n <= 3; ++n) W.Account().SetSegmentFault(n, seg);
      Log("fault: the next uploads are refused");
      break;
    default:
      seg.Kind = TFakeAccount::TSegmentFault::Drop;
      seg.DropAfter = 1000;
      for (int n = 1; n <= 3; ++n) W.Account().SetSegmentFault(n, seg);
      W.Soap().SetDownloadFault({fakeservice::TDownloadFault::Close, 3, 0});
      Log("fault: the next transfers lose their connection");
      break;
  }
  FFaultSteps = 1 + static_cast<int>(FRng() % 4);
}

void TRun::KillOrRestart() {
  const int c = static_cast<int>(FRng() % 2);
  TClientProcess& client = Client(c);
  if (!client.Running()) return;
  Log(std::string("kill ") + SideName(c));
  client.Kill();
  FDeadSteps[c] = static_cast<int>(FRng() % 4);
}

void TRun::Go() {
  std::string why;
  // Something beside each folder that nothing may touch.
  for (const char* d : {"/a", "/b"}) {
    fs::create_directories(W.Home() + d);
    WriteFile(W.Home() + d + "/outside.txt", "not synchronised");
  }
  if (!W.Start(true, &why)) {
    R.Why = why;
    return;
  }
  if (!W.WaitIdle(W.A(), 60s)) {
    R.Why = "A did not become idle at the start\n" + W.A().Diagnostics();
    return;
  }
  auto diagnostics = [&] { return W.A().Diagnostics() + W.B().Diagnostics(); };

  for (FStep = 1; FStep <= P.Steps; ++FStep) {
    R.FailedAt = FStep;
    for (int c = 0; c < 2; ++c)
      if (!Client(c).Running() && FDeadSteps[c]-- <= 0) {
        Log(std::string("start ") + SideName(c) + " again");
        if (!W.Restart(Client(c), &why)) return void(R.Why = why);
      }
    if (FFaultSteps > 0 && --FFaultSteps == 0) {
      W.ClearFaults();
      Log("faults end");
    }
    if (P.Skip.count(FStep)) continue;
    FRng.seed(P.Seed * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(FStep));
    const int kind = static_cast<int>(FRng() % 100);
    if (kind < 70) {
      UserAction();
    } else if (kind < 82) {
      const int c = static_cast<int>(FRng() % 2);
      if (Client(c).Running()) {
        Log(std::string("run ") + SideName(c) + " until idle");
        W.WaitIdle(Client(c), 20s);
      }
    } else if (kind < 89) {
      KillOrRestart();
    } else if (kind < 96) {
      if (FFaultSteps == 0) Fault();
    } else if (FFaultSteps == 0) {
      Log("run both until alike");
      if (W.A().Running() && W.B().Running()) {
        if (!W.Converge(90s, &why))
          return void(R.Why = "the sides did not become alike:\n" + why + "\n" + diagnostics());
        for (auto& live : FLive) live.clear();
      }
    }
  }

  // The end: no faults, every client up, until all sides are alike.
  R.FailedAt = P.Steps + 1;
  W.ClearFaults();
  for (int c = 0; c < 2; ++c)
    if (!Client(c).Running() && !W.Restart(Client(c), &why)) return void(R.Why = why);
  if (!W.Converge(120s, &why)) {
    R.Why = "the sides did not become alike at the end:\n" + why + "\n" + diagnostics();
    return;
  }
  // One item per name in a folder without regard to letter case, as the
  // service holds them (the sides are alike: the service's tree tells).
  std::map<std::string, std::string> seenNames;
  std::string clashes;
  for (const auto& [p, e] : W.ServiceTree()) {
    auto [at, fresh] = seenNames.emplace(Join(Parent(p), Lower(Leaf(p))), p);
    if (!fresh) clashes += "  \"" + at->second + "\" and \"" + p + "\"\n";
  }
  if (!clashes.empty()) return void(R.Why = "names differing only in letter case:\n" + clashes);
  // Every version a side wrote last is somewhere.
  std::set<std::string> present;
  for (const auto& [p, e] : W.ServiceTree())
    if (e.IsFile) present.insert(e.Md5);
  std::string lost;
  for (const auto& live : FLive)
    for (const auto& [p, w] : live)
      if (!present.count(w.Md5))
        lost += "  " + w.Md5 + ", written to \"" + w.Path + "\" by " + SideName(w.Side) + " at step " +
                std::to_string(w.Step) + "\n";
  if (!lost.empty()) return void(R.Why = "versions lost:\n" + lost);
  // Nothing stayed in the temporary names, and nothing outside the folders
  // changed.
  std::string stray;
  for (int c = 0; c < 2; ++c) {
    stray += Leftovers(Client(c));
    const std::string home = Client(c).State();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home, ec)) {
      const std::string name = e.path().filename().string();
      // The client's home: its own state lies in hidden folders there.
      if (name != "Sync" && name[0] != '.' && name != "client.err" && name != "client.log" && name != "outside.txt")
        stray += "  outside the folder: " + e.path().string() + "\n";
    }
    if (ReadFile(home + "/outside.txt") != "not synchronised") stray += "  " + home + "/outside.txt changed\n";
  }
  if (!stray.empty()) return void(R.Why = "left behind:\n" + stray);
  R.Passed = true;
}

}  // namespace

void TRun::KeepLogs() {
  const char* keep = std::getenv("BRELVO_TORTURE_KEEP");
  if (!keep || !*keep) return;
  static std::atomic<int> runs{0};
  const fs::path dir = fs::path(keep) / ("seed-" + std::to_string(P.Seed) + "-run-" + std::to_string(++runs));
  std::error_code ec;
  for (int c = 0; c < 2; ++c) {
    const std::string state = Client(c).State();
    for (const char* file : {"client.log", "client.err", ".Brelvo/errors.log"}) {
      const fs::path from = fs::path(state) / file;
      if (!fs::exists(from, ec)) continue;
      fs::create_directories(dir, ec);
      fs::copy_file(from, dir / (std::string(SideName(c)) + "-" + from.filename().string()), fs::copy_options::overwrite_existing,
                    ec);
    }
    // The client's databases tell what it made of the run.
    const fs::path account = fs::path(state) / ".Brelvo/account";
    if (fs::exists(account, ec))
      fs::copy(account, dir / (std::string(SideName(c)) + "-account"),
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
  // The service's side: its change history in order and every item, those
  // in the recycle bin too.
  fs::create_directories(dir, ec);
  std::ofstream service(dir / "service.txt");
  service << "history (op: 0 delete, 1 rename, 2 new version, 3 new, 4 move in, 8 restore):\n";
  for (const auto& r : W.Account().History())
    service << "  " << r.Id << " op " << r.Operation << (r.FileId ? " file " : " folder ")
            << (r.FileId ? r.FileId : r.DirId) << " in " << r.ParentDirId << " by " << r.CompId << "\n";
  service << "items (id parent name):\n";
  std::function<void(int64_t, int)> list = [&](int64_t id, int depth) {
    for (const auto& i : W.Account().Children(id)) {
      service << "  " << std::string(2 * depth, ' ') << i.Id << " " << i.ParentId << " " << (i.Directory ? "[" : "")
              << i.Name << (i.Directory ? "]" : "") << (i.Removed ? " (bin)" : "")
              << (i.Incomplete ? " (incomplete)" : "") << "\n";
      if (i.Directory) list(i.Id, depth + 1);
    }
  };
  list(W.Account().RootId(), 0);
  R.Why += "\nlogs: " + dir.string() + "\n";
}

TRunResult RunSequence(const TPlan& plan) {
  TRunResult result;
  TRun run(plan, result);
  run.Go();
  if (!result.Passed) run.KeepLogs();
  return result;
}

TShrunk Shrink(const TPlan& failing, const TRunResult& result, std::chrono::seconds budget) {
  const auto deadline = Clock::now() + budget;
  TShrunk best{failing, result, 0};
  // Whether the candidate still fails; the better one is kept.
  auto attempt = [&](TPlan candidate) {
    if (Clock::now() >= deadline) return false;
    ++best.Runs;
    TRunResult r = RunSequence(candidate);
    if (r.Passed) return false;
    candidate.Steps = std::min(candidate.Steps, r.FailedAt);
    best.Plan = std::move(candidate);
    best.Result = std::move(r);
    return true;
  };
  // The steps after the failing check did not take part.
  if (result.FailedAt >= 1 && result.FailedAt < failing.Steps) {
    TPlan cut = failing;
    cut.Steps = result.FailedAt;
    attempt(cut);
  }
  // Drop chunks of steps, halving the chunk while the run keeps failing.
  for (int chunk = std::max(1, best.Plan.Steps / 2); chunk >= 1 && Clock::now() < deadline; chunk /= 2) {
    for (int end = best.Plan.Steps; end >= 1 && Clock::now() < deadline; end -= chunk) {
      TPlan candidate = best.Plan;
      bool any = false;
      for (int step = std::max(1, end - chunk + 1); step <= end; ++step) any = candidate.Skip.insert(step).second || any;
      if (any) attempt(candidate);
    }
  }
  return best;
}

std::string ReplayCommand(const TPlan& plan) {
  // Skipped steps at the end are no steps.
  int steps = plan.Steps;
  while (steps > 1 && plan.Skip.count(steps)) --steps;
  std::string cmd = "scripts/sync-torture --seed " + std::to_string(plan.Seed) + " --steps " + std::to_string(steps);
  if (!plan.Skip.empty()) {
    std::string skip;
    for (int step : plan.Skip)
      if (step <= steps) skip += (skip.empty() ? "" : ",") + std::to_string(step);
    if (!skip.empty()) cmd += " --skip " + skip;
  }
  return cmd;
}

std::string FailureReport(const TPlan& plan, const TRunResult& result, const TShrunk* shrunk) {
  auto steps = [](const TRunResult& r) {
    std::string log;
    for (const std::string& line : r.Log) log += "  " + line + "\n";
    return log;
  };
  std::string report = "seed " + std::to_string(plan.Seed) + " failed after these steps:\n" + steps(result) +
                       result.Why + "\nreplay: " + ReplayCommand(plan) + "\n";
  if (shrunk && shrunk->Plan.Steps > 0) {
    const bool smaller = shrunk->Plan.Steps < plan.Steps || shrunk->Plan.Skip.size() > plan.Skip.size();
    if (smaller)
      report += "\nshortest failing sequence found (" + std::to_string(shrunk->Runs) + " runs):\n" +
                steps(shrunk->Result) + shrunk->Result.Why + "\nreplay: " + ReplayCommand(shrunk->Plan) + "\n";
    else
      report += "\nno shorter failing sequence found in " + std::to_string(shrunk->Runs) + " runs\n";
  }
  return report;
}

}  // namespace torture
