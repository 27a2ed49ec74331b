/*
 * Moves slow log work to worker threads and brings the result back to the view. Fill and Clear
 * each raise the busy count, start a worker and leave the rest to its end handler, which lowers
 * the count and updates the view unless the window has closed. Handlers reach the controller only
 * through a weak pointer to FSelf, so one that outlives it does nothing. Lines are masked on the
 * worker, before the view gets them.
 */
#include "controllers/uViewLogController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "foundation/uLog.h"
#include "foundation/uObjects.h"
#include "foundation/uThreadAnonymouse.h"

namespace {

// Names whose value is a secret. Matched without regard to case, as part of
// a longer name too ("newPassword", "sessionId").
const char* const kSecretNames[] = {"password", "passwd", "psw", "pwd", "session", "token", "secret", "cookie"};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

// Masks the value that follows position `p` (just past a secret name):
// blanks, quotes and one of "=", ":" or ">" may stand between.
size_t MaskValueAt(std::string& s, size_t p) {
  // Returns where the caller's search goes on. For "sessionId=42;" p stands at "Id", q stops at
  // "=", and the value "42" becomes "***", up to the ";". In "session opened" no separator follows
  // the name, so the text stays as it is.
  size_t q = p;
  while (q < s.size() && IsNameChar(s[q])) ++q;  // the rest of the name
  size_t v = q;
  while (v < s.size() && (s[v] == ' ' || s[v] == '"' || s[v] == '\'')) ++v;
  if (v >= s.size() || (s[v] != '=' && s[v] != ':' && s[v] != '>')) return q;
  ++v;
  while (v < s.size() && (s[v] == ' ' || s[v] == '"' || s[v] == '\'')) ++v;
  size_t e = v;
  while (e < s.size() && s[e] != ' ' && s[e] != '"' && s[e] != '\'' && s[e] != '&' && s[e] != ';' && s[e] != ',' &&
         s[e] != '<' && s[e] != ')')
    ++e;
  if (e == v) return v;
  s.replace(v, e - v, "***");
  // Just past the three stars, so the mask is not searched again.
  return v + 3;
}

}  // namespace

std::string TViewLogController::MaskSecrets(const std::string& line) {
  std::string s = line;
  // Searches run on the lower-cased copy while replacements go into s. Positions are shared, so
  // the two must keep the same length after each change.
  std::string lower = s;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Password digests ("md5:" and 32 hexadecimal digits) wherever they stand.
  for (size_t p = lower.find("md5:"); p != std::string::npos; p = lower.find("md5:", p + 4)) {
    size_t e = p + 4;
    while (e < lower.size() && std::isxdigit(static_cast<unsigned char>(lower[e]))) ++e;
    // Shorter runs of hexadecimal digits are left alone, as they need not be a digest. A run of 32
    // digits becomes "md5:***" in both strings.
    if (e - (p + 4) >= 16) {
      s.replace(p + 4, e - (p + 4), "***");
      lower.replace(p + 4, e - (p + 4), "***");
    }
  }
  for (const char* name : kSecretNames) {
    const std::string n = name;
    for (size_t p = lower.find(n); p != std::string::npos; p = lower.find(n, p + 1)) {
      const size_t after = MaskValueAt(s, p + n.size());
      lower = s;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The loop's find starts at p + 1, so after - 1 makes it resume exactly at after.
      p = after > p ? after - 1 : p;
    }
  }
  return s;
}

std::string TViewLogController::CopyText(const std::vector<std::string>& lines, const std::vector<bool>& selected,
                                         bool all, const std::string& version) {
  // This test comes before `all` is looked at, so even copying everything needs one selected line.
  // With version "1.0", lines "a" and "b" and only "b" selected, the result is "1.0||||||b".
  if (std::none_of(selected.begin(), selected.end(), [](bool b) { return b; })) return std::string();
  std::string text = version + "|||";
  for (size_t i = 0; i < lines.size(); ++i)
    if (all || (i < selected.size() && selected[i])) text += "|||" + lines[i];
  return text;
}

// FSelf owns a small cell that holds `this`, not the controller itself. The cell goes with the
// controller, and from then on lock() in an end handler gives null.
TViewLogController::TViewLogController() : FSelf(std::make_shared<TViewLogController*>(this)) {}

TViewLogController::~TViewLogController() = default;

void TViewLogController::SetBusy(bool on) {
  // A count, not a flag, because Fill and Clear may overlap: at 2, the first worker to end leaves
  // 1 and the view stays busy.
  FBusy += on ? 1 : -1;
  if (FView) FView->SetBusy(FBusy > 0);
}

std::string TViewLogController::LogFolder() const {
  if (!TLog::Exists()) return std::string();
  const std::string name = Log().LogFileName();
  std::error_code ec;
  if (name.empty() || !std::filesystem::exists(name, ec)) return std::string();
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the result is empty.
  return name.substr(0, name.rfind('/') + 1);
}

void TViewLogController::Fill() {
  FClosed = false;
  try {
    if (LogFolder().empty()) return;  // no log file: nothing to read, no overlay
    SetBusy(true);
    // Shared by the worker, which fills it, and the end handler, which moves it into the view once
    // the worker is done.
    auto lines = std::make_shared<std::vector<std::string>>();
    auto* worker = new TThreadAnonymouse(true, ThreadCount().FillLogList);
    worker->SetProc([lines] {
      platform::TThread::NameThreadForDebugging("TFillLogListThread");
      std::vector<std::string> read = Log().GetLog();
      lines->reserve(read.size());
      for (auto it = read.rbegin(); it != read.rend(); ++it) lines->push_back(MaskSecrets(*it));
    });
    std::weak_ptr<TViewLogController*> self = FSelf;
    worker->OnTerminate = [self, lines](platform::TThread*) {
      auto c = self.lock();
      if (!c) return;
      (*c)->SetBusy(false);
      if (!(*c)->FClosed && (*c)->FView) (*c)->FView->SetLines(std::move(*lines));
    };
    // Comes last: the procedure and the end handler must be in place before the worker can run and
    // finish.
    worker->Start();
  } catch (...) {
    TLog::AddCurrentException("TfViewLog.FormShow");
  }
}

void TViewLogController::Clear() {
  try {
    SetBusy(true);
    auto* worker = new TThreadAnonymouse(true, ThreadCount().ClearLog);
    worker->SetProc([] {
      platform::TThread::NameThreadForDebugging("TClearLogThread");
      if (TLog::Exists()) Log().Clear(false);
    });
    std::weak_ptr<TViewLogController*> self = FSelf;
    worker->OnTerminate = [self](platform::TThread*) {
      auto c = self.lock();
      if (!c) return;
      try {
        (*c)->SetBusy(false);
        if (!(*c)->FClosed && (*c)->FView) (*c)->FView->ClearList();
      } catch (...) {
        TLog::AddCurrentException("TfViewLog.OnClearLogTerminate");
      }
    };
    worker->Start();
  } catch (...) {
    SetBusy(false);
    TLog::AddCurrentException("TfViewLog.bClearClick");
  }
}
