/*
 * Reports usage events, exceptions and session marks to a collector over HTTP. TGALog checks the
 * switches and builds a TGA with the base parameters; the TGA filters events, scrubs free text,
 * encodes the hit and queues it on a single shared TGASender thread, started by the first hit.
 * That thread posts one hit at a time, retries failures and adds an activity event after a long
 * quiet spell. GSenderLock guards the sender pointer and FQueueCS its queue; GAStop ends the
 * thread. Failures stay inside, so callers never see an exception from TGALog's reporting calls.
 */
#include "model/uGA.h"

#include <algorithm>
#include <cctype>

#include "foundation/uLog.h"
#include "foundation/uMyProc.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "foundation/uUtf8.h"
#include "model/uAccount.h"
#include "model/uUserOptions.h"
#include "platform/Clock.h"
#include "service/uDesktop.h"
#include "service/uIdHTTPEx.h"
#include "service/uMyWebJax.h"

namespace {

// Indexed by TGAParamType, so the order must match the enum. The assertion below checks only the
// number of names, not their order.
constexpr const char* kParamNames[] = {
    "v",   "tid", "aip", "qt",  "z",  "cid", "sc",  "dr",  "cn",  "cs",  "cm",    "ck",  "cc",  "ci",  "gclid", "dclid",
    "sr",  "vp",  "de",  "sd",  "ul", "je",  "fl",  "t",   "ni",  "dl",  "dh",    "dp",  "dt",  "cd",  "an",    "av",
    "ec",  "ea",  "el",  "ev",  "ti", "ta",  "tr",  "ts",  "tt",  "in",  "ip",    "iq",  "ic",  "iv",  "cu",    "sn",
    "sa",  "st",  "utc", "utv", "utt", "utl", "plt", "dns", "pdt", "rrt", "tcp", "srt", "exd", "exf", "cd1", "cm1"};
static_assert(sizeof(kParamNames) / sizeof(kParamNames[0]) == gapCustomMetric1 + 1);

std::mutex GSenderLock;
std::unique_ptr<TGASender> GSender;  // guarded by GSenderLock

// Either switch is enough here, because a queued hit no longer tells whether it was an event or an
// exception.
bool ReportingOn() {
  TDesktop* d = DesktopOrNull();
  return d && !d->stopProcess && (d->GASendEvent || d->GASendException);
}

std::string Lower(std::string s) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Matches parts of names and so hides generously: "keyboard=1" becomes "keyboard=<hidden>" because
// the name contains "key".
bool IsSecretName(const std::string& name) {
  const std::string n = Lower(name);
  for (const char* s : {"key", "pass", "secret", "token", "sid", "session", "auth", "pwd", "code"})
    if (n.find(s) != std::string::npos) return true;
  return false;
}

// The order of the tests decides the result. A token with a scheme is cut after its host;
// otherwise "token=a/b" keeps its name and becomes "token=<hidden>", while "name=a/b" falls
// through to the path test and becomes "<path>" as a whole.
std::string ScrubToken(const std::string& token) {
  const size_t scheme = token.find("://");
  if (scheme != std::string::npos) {
    // Only scheme and host: paths and queries carry keys and names.
    const size_t end = token.find_first_of("/?#", scheme + 3);
    return end == std::string::npos ? token : token.substr(0, end) + "/...";
  }
  const size_t eq = token.find('=');
  if (eq != std::string::npos && IsSecretName(token.substr(0, eq))) return token.substr(0, eq + 1) + "<hidden>";
  if (token.find('/') != std::string::npos || token.find('\\') != std::string::npos) return "<path>";
  return token;
}

// The collector's reply to one hit; any failure is false.
bool Post(const std::string& url, const std::string& hit) {
  try {
    TIdHTTPEx http;
    http.HandleRedirects = true;
    if (TUserOptions* o = OptionsOrNull(); o && o->Proxy.UseProxy) http.ApplyProxy(CurrentProxy());
    TDesktop& d = Desktop();
    http.Request.UserAgent =
        "brelvo/" + TMyProc::VersionToStr(TMyProc::VersionToShort(d.Version), false, false, false) +
        " (MacOS; Mac OS X)";
    http.Request.ContentType = "application/x-www-form-urlencoded";
    http.Post(url, hit);
    // Only status 200 counts as delivered; another status makes the sender try again.
    return http.ResponseCode() == 200;
  } catch (...) {
    return false;
  }
}

}  // namespace

const char* GAParamName(TGAParamType p) { return kParamNames[p]; }

const char* GACategoryText(TGACategory) { return "Event"; }

const char* GAActionText(TGAAction a) {
  switch (a) {
    case gaaFileOperation: return "File operation";
    case gaaAccount: return "Account";
    case gaaApplication: return "Application";
    case gaaFeature: return "Feature";
    case gaaForm: return "Form";
  }
  return "";
}

// Works on bytes, not characters: a space becomes "%20", and a two-byte UTF-8 letter such as C3 A9
// becomes "%C3%A9". The bytes are unsigned so that the shift gives an index from 0 to 15.
std::string ParamEncode(const std::string& value) {
  static const std::string kPlain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_~";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (kPlain.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Copies separators unchanged and scrubs each token between them. For "open (/tmp/a.txt)" the
// token "open" stays, " (" is copied, the path becomes "<path>" and the final ")" is copied before
// the loop ends: "open (<path>)".
std::string GAScrub(const std::string& value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    const size_t start = value.find_first_not_of(" \t\r\n'\"()[]<>,;", i);
    out += value.substr(i, (start == std::string::npos ? value.size() : start) - i);
    if (start == std::string::npos) break;
    const size_t end = std::min(value.find_first_of(" \t\r\n'\"()[]<>,;", start), value.size());
    out += ScrubToken(value.substr(start, end - start));
    i = end;
  }
  return out;
}

// ---- TGA

TGA::TGA() { FBaseParams[gapVersion] = "1"; }

std::string TGA::GetBase(TGAParamType p) const {
  auto it = FBaseParams.find(p);
  return it == FBaseParams.end() ? std::string() : it->second;
}

// Replaces the previous list. "(Form, Activity)" loses its blank and brackets and gives the
// entries "Form" and "Activity"; an empty filter or "()" gives none, so nothing is held back.
void TGA::SetSendFilter(const std::string& filter) {
  FSendFilterList.clear();
  std::string f = filter;
  std::erase(f, ' ');
  if (f.size() >= 2 && f.front() == '(' && f.back() == ')') f = f.substr(1, f.size() - 2);
  size_t start = 0;
  while (!f.empty() && start <= f.size()) {
    const size_t comma = std::min(f.find(',', start), f.size());
    FSendFilterList.push_back(f.substr(start, comma - start));
    start = comma + 1;
  }
}

std::string TGA::GetSendFilter() const {
  std::string out;
  for (const auto& e : FSendFilterList) out += (out.empty() ? "" : ",") + e;
  return out;
}

// The list names what is not sent: true means no entry matches the text.
bool TGA::CheckFilter(const std::string& text) const {
  return std::none_of(FSendFilterList.begin(), FSendFilterList.end(),
                      [&](const std::string& e) { return SameText(e, text); });
}

std::string TGA::GetParamStr() const {
  std::string out;
  for (const auto* params : {&FBaseParams, &FParams})
    for (const auto& [p, v] : *params) {
      if (!out.empty()) out += '&';
      out += GAParamName(p);
      out += '=';
      out += ParamEncode(v);
    }
  return out;
}

void TGA::SendEvent(const std::string& category, const std::string& action, const std::string& label,
                    int32_t value, const std::string& customDimension) {
  // One match in any of the three texts drops the event. The test sees the raw texts, before
  // scrubbing changes them.
  if (!CheckFilter(category) || !CheckFilter(action) || !CheckFilter(label)) return;
  // Clears what an earlier hit left in FParams; the base parameters live apart and stay.
  FParams.clear();
  FParams[gapHitType] = "event";
  FParams[gapEventCategory] = GAScrub(category);
  FParams[gapEventAction] = GAScrub(action);
  FParams[gapEventLabel] = GAScrub(label);
  FParams[gapEventValue] = std::to_string(value);
  if (!customDimension.empty()) FParams[gapCustomDimension1] = GAScrub(customDimension);
  DoSend();
}

// The send filter is not applied to exceptions.
void TGA::SendException(const std::string& description, bool fatal) {
  FParams.clear();
  FParams[gapHitType] = "exception";
  FParams[gapExceptionDescription] = GAScrub(description);
  FParams[gapIsExceptionFatal] = fatal ? "1" : "0";
  DoSend();
}

void TGA::SessionStart() {
  FParams.clear();
  FParams[gapHitType] = "event";
  FParams[gapSessionControl] = "start";
  DoSend();
}

void TGA::SessionEnd() {
  FParams.clear();
  FParams[gapHitType] = "event";
  FParams[gapSessionControl] = "end";
  DoSend();
}

void TGA::DoSend() {
  // Held until the hit is queued, so GAStop cannot take the sender away between the null check and
  // Send.
  std::unique_lock<std::mutex> g(GSenderLock);
  if (!GSender) {
    GSender = std::make_unique<TGASender>();
    GSender->Start();
  }
  GSender->Send(GetParamStr());
}

// ---- TGASender

TGASender::TGASender() {
  ++ThreadCount().GASender;
  // Starts the quiet period now, so the first activity event is due a full interval after
  // creation.
  FLastHitMs = platform::Clock().SteadyMs();
}

TGASender::~TGASender() { --ThreadCount().GASender; }

bool TGASender::Send(const std::string& hit) {
  {
    std::lock_guard<std::mutex> g(FQueueCS);
    FLastHitMs = platform::Clock().SteadyMs();
    // When the queue is full the new hit is dropped and the waiting ones stay. The time of the
    // last hit has been renewed even so.
    if (FQueue.size() >= kMaxQueued) return false;
    FQueue.push_back(hit);
  }
  FQueueEvent.notify_all();
  return true;
}

size_t TGASender::QueuedCount() const {
  std::lock_guard<std::mutex> g(FQueueCS);
  return FQueue.size();
}

void TGASender::Stop() {
  // The flag is set before the queue lock is briefly taken and released. The thread then either
  // sees the flag when it tests its condition or is already waiting when notified, so the wake-up
  // is not lost.
  Terminate();
  { std::lock_guard<std::mutex> g(FQueueCS); }
  FQueueEvent.notify_all();
}

// Sleeps in slices of at most 50 ms, so a stop cuts even the 60000 ms retry wait short after about
// one slice. False means the thread is to end.
bool TGASender::ThSleep(int64_t ms) {
  for (; ms > 0 && !Terminated(); ms -= 50) platform::Sleeper().SleepMs(std::min<int64_t>(50, ms));
  return !Terminated();
}

bool TGASender::DoSend(const std::string& hit) {
  TDesktop* d = DesktopOrNull();
  if (!d || d->GACollectorURL.empty()) return false;
  return Post(d->GACollectorURL, hit);
}

void TGASender::Execute() {
  NameThreadForDebugging("TGASender");
  try {
    while (!Terminated()) {
      std::string hit;
      bool idle = false;
      {
        std::unique_lock<std::mutex> g(FQueueCS);
        // The timeout lets the loop test for idleness about every 100 ms while no hit arrives.
        FQueueEvent.wait_for(g, std::chrono::milliseconds(100), [this] { return !FQueue.empty() || Terminated(); });
        if (Terminated()) break;
        if (FQueue.empty()) {
          idle = platform::Clock().SteadyMs() - FLastHitMs >= GAActivityIntervalMs;
        } else {
          hit = std::move(FQueue.front());
          FQueue.pop_front();
        }
      }
      // Runs after the queue lock is released, because the event comes back through Send, which
      // takes the same non-recursive lock.
      if (idle) {
        // Counts as a hit: the next interval starts with it.
        TGALog::SendEvent("Event", "Account", "Activity");
        std::lock_guard<std::mutex> g(FQueueCS);
        // Set here too, because the event may have been filtered or switched off before reaching
        // Send; otherwise the thread would try again on every pass.
        FLastHitMs = platform::Clock().SteadyMs();
        continue;
      }
      if (hit.empty()) continue;
      // Later hits wait while this one is retried, which keeps their order. With a limit of n
      // attempts there are n - 1 waits of a minute before the hit is given up.
      for (int attempt = 1; !Terminated(); ++attempt) {
        // Reporting switched off meanwhile: what waits is not sent.
        if (!ReportingOn()) break;
        if (DoSend(hit)) {
          // Spaces deliveries at least a second apart.
          ThSleep(1000);
          break;
        }
        if (attempt >= kMaxAttempts) break;  // given up
        ThSleep(60000);
      }
    }
  } catch (...) {
    // Ends silently: statistics never disturb the program.
  }
}

TGASender* GASenderOrNull() {
  std::lock_guard<std::mutex> g(GSenderLock);
  return GSender.get();
}

void GAStop() {
  std::unique_ptr<TGASender> sender;
  {
    std::lock_guard<std::mutex> g(GSenderLock);
    // Taken out under the lock but joined outside it: the thread may itself need GSenderLock for
    // its activity event, and waiting while holding it would deadlock.
    sender = std::move(GSender);
  }
  if (!sender) return;
  sender->Stop();
  // The thread must have ended before the local pointer destroys the sender, since its loop uses
  // the queue and the lock.
  sender->WaitFor();
}

// ---- TGALog

std::unique_ptr<TGA> TGALog::GetGA(const std::string& trackingID) {
  try {
    if (CheckStopProcess(false, false)) return nullptr;
    TDesktop& d = Desktop();
    auto ga = std::make_unique<TGA>();
    ga->SetBase(gapTrackingID, trackingID);
    ga->SetBase(gapApplicationName, d.GASendAppName);
    ga->SetBase(gapApplicationVersion, TMyProc::VersionToStr(TMyProc::VersionToShort(d.Version), false, false, false));
    TAccount* account = AccountOrNull();
    // A digest of the volume value and the e-mail, so two accounts on one machine get different
    // client ids. With no account it rests on the volume value alone.
    ga->SetBase(gapClientID, TMyProcLinks::GetStringMD5(d.volumeSNMD5 + (account ? account->GetEMail() : std::string())));
    std::string language = "en-us";
    if (TUserOptions* o = OptionsOrNull())
      if (TLanguage* current = o->Language.GetCurrent(); current && !current->key.empty()) language = current->key;
    ga->SetBase(gapUserLanguage, language);
    ga->SetSendFilter(d.GASendFilter);
    return ga;
  } catch (...) {
    return nullptr;
  }
}

namespace {

// The shared gate of the reporting calls. The switch and tracking id come as functions because
// they can be read only once the desktop is known to exist; make runs only if GetGA gave an
// object.
template <class F>
void Report(bool (*condition)(const TDesktop&), const std::string& (*tracking)(const TDesktop&), F make) {
  try {
    TDesktop* d = DesktopOrNull();
    if (!d || d->stopProcess || !condition(*d)) return;
    if (std::unique_ptr<TGA> ga = TGALog::GetGA(tracking(*d))) make(*ga);
  } catch (...) {
  }
}

bool EventsOn(const TDesktop& d) { return d.GASendEvent; }
bool ExceptionsOn(const TDesktop& d) { return d.GASendException; }
const std::string& EventID(const TDesktop& d) { return d.GASendEventTrackingID; }
const std::string& ExceptionID(const TDesktop& d) { return d.GASendExceptionTrackingID; }

}  // namespace

void TGALog::SendEvent(TGACategory category, TGAAction action, const std::string& label, int32_t value,
                       const std::string& customDimension) {
  SendEvent(GACategoryText(category), GAActionText(action), label, value, customDimension);
}

void TGALog::SendEvent(const std::string& category, const std::string& action, const std::string& label,
                       int32_t value, const std::string& customDimension) {
  Report(EventsOn, EventID, [&](TGA& ga) { ga.SendEvent(category, action, label, value, customDimension); });
}

void TGALog::SendExceptionEvent(const std::string& category, const std::string& action, const std::string& label,
                                int32_t value, const std::string& customDimension) {
  // Sent as an event and ruled by the events switch, but under the exceptions' tracking id.
  Report(EventsOn, ExceptionID, [&](TGA& ga) { ga.SendEvent(category, action, label, value, customDimension); });
}

void TGALog::SendException(const std::string& description, bool fatal) {
  Report(ExceptionsOn, ExceptionID, [&](TGA& ga) { ga.SendException(description, fatal); });
}

void TGALog::SessionStart() {
  Report(ExceptionsOn, EventID, [](TGA& ga) { ga.SessionStart(); });
}

void TGALog::SessionEnd() {
  Report(ExceptionsOn, EventID, [](TGA& ga) { ga.SessionEnd(); });
}
