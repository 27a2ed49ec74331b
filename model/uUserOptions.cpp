/*
 * Loads and saves the user's options as an XML file, with the two passwords kept apart in the
 * secret store. KeyTable is the single description of the file: each row names a section and a key
 * and carries the functions that turn the field into text and back, and both ReadFile and Save
 * walk the same rows. Load applies the command line first, then the file, then the secret store,
 * and the text fields that a switch has already filled are not overwritten by the later sources.
 * Save updates the store before it replaces the file. Failures while reading or saving are logged,
 * and Save also reports them by returning false.
 */
#include "model/uUserOptions.h"


#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include <pugixml.hpp>

#include "foundation/uFoundationServices.h"
#include "foundation/uExceptions.h"
#include "foundation/uLocalProc.h"
#include "foundation/uLog.h"
#include "foundation/uMyProcLinks.h"
#include "foundation/uObjects.h"
#include "records/uModelServices.h"
#include "platform/AppPlatform.h"
#include "platform/Autostart.h"
#include "platform/FileIO.h"
#include "service/uDesktop.h"

namespace fs = std::filesystem;

// ---- the key table ------------------------------------------------------------------

namespace {

std::string BoolText(bool v) { return v ? "-1" : "0"; }

// Decimal, optional sign, surrounding blanks allowed; anything else raises.
int64_t ParseInt64(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  // Covers empty and all-blank text, and must come before the substr, which needs both positions
  // to be valid.
  if (b == std::string::npos) throw EConvertError("'" + text + "' is not a valid integer value");
  std::string t = text.substr(b, e - b + 1);
  // Skips one leading sign for the digit check: "-42" is checked from index 1, while a lone "-"
  // has i equal to its size and raises.
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size() || t.find_first_not_of("0123456789", i) != std::string::npos)
    throw EConvertError("'" + t + "' is not a valid integer value");
  // strtoll signals overflow only through errno and does not reset it on success, so a leftover
  // ERANGE would make a good number raise.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str(), &end, 10);
  if (errno == ERANGE) throw EConvertError("'" + t + "' is not a valid integer value");
  return v;
}

int32_t ParseInt32(const std::string& text) {
  int64_t v = ParseInt64(text);
  // Raises instead of wrapping: 2147483648 is refused, where a bare cast would make it negative.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

// One element of the options file and its two conversions. The functions refer to the fields of
// the options object they were made for, so a key must not outlive that object.
struct TKey {
  const char* Section;
  const char* Name;
  std::function<std::string()> Write;
  std::function<void(const std::string&)> Read;
};

TKey BoolKey(const char* s, const char* k, bool& f) {
  return {s, k, [&f] { return BoolText(f); }, [&f](const std::string& t) { f = StrToBoolEx(t, false); }};
}
// Where the proxy password is kept: one entry per proxy user and server.
std::string ProxySecretKey(const TProxyOptions& p) { return "proxy " + p.User + "@" + p.Server; }

TKey TextKey(const char* s, const char* k, std::string& f) {
  return {s, k, [&f] { return f; }, [&f](const std::string& t) { f = t; }};
}
TKey IntKey(const char* s, const char* k, int32_t& f) {
  return {s, k, [&f] { return std::to_string(f); }, [&f](const std::string& t) { f = ParseInt32(t); }};
}
// Read as a 64-bit number; the 32-bit field keeps its low 32 bits.
TKey IntLowKey(const char* s, const char* k, int32_t& f) {
  // 4294967295 has its low 32 bits all set, so the field becomes -1, and the next Save writes it
  // as -1.
  return {s, k, [&f] { return std::to_string(f); },
          [&f](const std::string& t) { f = static_cast<int32_t>(static_cast<uint32_t>(ParseInt64(t))); }};
}
// A 64-bit field read as a 32-bit number.
TKey Int64From32Key(const char* s, const char* k, int64_t& f) {
  return {s, k, [&f] { return std::to_string(f); }, [&f](const std::string& t) { f = ParseInt32(t); }};
}
// A number outside the enumeration keeps the creation value: the parts that
// use the field do not expect one.
template <class E>
TKey EnumKey(const char* s, const char* k, E& f, E last, E fallback) {
  return {s, k, [&f] { return std::to_string(static_cast<int>(f)); },
          [&f, last, fallback, s, k](const std::string& t) {
            // Compared as a 64-bit number before the cast, so a huge value cannot be cut down to
            // one that looks valid. Text that is no number raises here instead, and the field then
            // keeps the value it had, not the fallback.
            int64_t v = ParseInt64(t);
            if (v < 0 || v > static_cast<int64_t>(last)) {
              f = fallback;
              TLog::AddText(std::string("Value out of range in ") + s + "/" + k + ": " + std::to_string(v) +
                                "; the default is used",
                            "TUserOptions.Load");
              return;
            }
            f = static_cast<E>(v);
          }};
}

// Rows of one section must stay together: both walks start a section whenever the name differs
// from the row before. A stray row would make Save write a second element of the same name, and
// ReadFile, which takes the first such element, would miss its keys. The order of the rows is also
// the order of the elements in the file. A new option needs just one row here to be both saved and
// loaded.
std::vector<TKey> KeyTable(TUserOptions& o) {
  const char* opt = "Options";
  const char* gen = "GeneralOptions";
  const char* prx = "ProxyOptions";
  const char* up = "UploadOptions";
  const char* dn = "DownloadOptions";
  const char* sy = "SyncOptions";
  // Freshly made option sets supply the fallbacks for the enumerations, so a default is stated in
  // one place, its structure, and not again in the rows.
  const TUploadOptions du;
  const TDownloadOptions dd;
  const TSyncOptions ds;
  return {
      // A login given as a switch wins over the file.
      {opt, "Login", [&o] { return TMyProcLinks::EncodePwd(o.Login, false); },
       [&o](const std::string& t) {
         if (o.Login.empty()) o.Login = TMyProcLinks::DecodePwd(t, false);
       }},
      // The password lives in the secret store; the element stays empty. A
      // file written by an older release may still hold one: it is taken
      // once and moves to the store with the next Save.
      {opt, "Password", [] { return std::string(); },
       [&o](const std::string& t) {
         if (o.Password.empty()) o.Password = TMyProcLinks::DecodePwd(t, true);
       }},
      BoolKey(opt, "RememberMe", o.RememberMe),
      {opt, "UploaderLoggedIn", [] { return BoolText(GetUploaderLoggedIn()); },
       [](const std::string& t) { SetUploaderLoggedIn(StrToBoolEx(t, false)); }},
      BoolKey(opt, "NewSyncOnStartup", o.NewSyncOnStartup),
      BoolKey(opt, "NewSearchedMediaOnStartup", o.NewSearchedMediaOnStartup),
      {opt, "computerName", [&o] { return o.FComputerName; },
       [&o](const std::string& t) { o.SetComputerName(t); }},
      // Set whenever the section has content (see ReadFile); the text is not read.
      {opt, "FirstUploadDone", [&o] { return BoolText(o.FirstUploadDone); },
       [](const std::string&) {}},
      BoolKey(gen, "AutoLogin", o.General.AutoLogin),
      BoolKey(gen, "MinimizeToTray", o.General.MinimizeToTray),
      BoolKey(gen, "ShowBalloonHint", o.General.ShowBalloonHint),
      BoolKey(gen, "RunOnWinStartup", o.General.RunOnWinStartup),
      BoolKey(gen, "UseSSL", o.General.UseSSL),
      BoolKey(gen, "MinimizeOnStartup", o.General.MinimizeOnStartup),
      BoolKey(gen, "OpenFolderOnStartup", o.General.OpenFolderOnStartup),
      BoolKey(gen, "HandleScreenshots", o.General.HandleScreenshots),
      BoolKey(prx, "UseProxy", o.Proxy.UseProxy),
      BoolKey(prx, "UseIESettings", o.Proxy.UseIESettings),
      TextKey(prx, "Server", o.Proxy.Server),
      IntKey(prx, "Port", o.Proxy.Port),
      TextKey(prx, "User", o.Proxy.User),
      // The proxy password lives in the secret store too; an older file's
      // plain value is taken once and moves there with the next Save.
      {prx, "Password", [] { return std::string(); },
       [&o](const std::string& t) { o.Proxy.Password = t; }},
      BoolKey(prx, "Authenticate", o.Proxy.Authenticate),
      BoolKey(up, "AutoParams", o.Upload.AutoParams),
      IntKey(up, "JobsCount", o.Upload.JobsCount),
      IntKey(up, "SegmentsCount", o.Upload.SegmentsCount),
      IntLowKey(up, "RetryDelay", o.Upload.RetryDelay),
      IntKey(up, "RetriesNumber", o.Upload.RetriesNumber),
      Int64From32Key(up, "SegmentSize", o.Upload.segmentSize),
      EnumKey(up, "CreateSubDirs", o.Upload.CreateSubDirs, csdNo, du.CreateSubDirs),
      EnumKey(up, "IfFileExists", o.Upload.IfFileExists, ifeAsk, du.IfFileExists),
      BoolKey(up, "ToLimitSpeed", o.Upload.ToLimitSpeed),
      IntLowKey(up, "MaxSpeed", o.Upload.MaxSpeed),
      EnumKey(up, "StartUpload", o.Upload.StartUpload, sdManually, du.StartUpload),
      BoolKey(up, "AlwaysDirRequest", o.Upload.AlwaysDirRequest),
      BoolKey(dn, "AutoParams", o.Download.AutoParams),
      IntKey(dn, "JobsCount", o.Download.JobsCount),
      IntKey(dn, "SegmentsCount", o.Download.SegmentsCount),
      TextKey(dn, "DefaultDirectory", o.Download.DefaultDirectory),
      IntKey(dn, "RetryDelay", o.Download.RetryDelay),
      IntKey(dn, "RetriesNumber", o.Download.RetriesNumber),
      IntLowKey(dn, "DataToDisk", o.Download.DataToDisk),
      EnumKey(dn, "CreateSubDirs", o.Download.CreateSubDirs, csdNo, dd.CreateSubDirs),
      EnumKey(dn, "IfFileExists", o.Download.IfFileExists, ifeAsk, dd.IfFileExists),
      BoolKey(dn, "ToLimitSpeed", o.Download.ToLimitSpeed),
      IntLowKey(dn, "MaxSpeed", o.Download.MaxSpeed),
      EnumKey(dn, "StartDownload", o.Download.StartDownload, sdManually, dd.StartDownload),
      BoolKey(dn, "AlwaysDirRequest", o.Download.AlwaysDirRequest),
      IntKey(sy, "SyncJobsCount", o.Sync.SyncJobsCount),
      IntKey(sy, "AnalyzeJobsCount", o.Sync.AnalyzeJobsCount),
      IntKey(sy, "RepeatAnalyze", o.Sync.RepeatAnalyze),
      BoolKey(sy, "AutomaticSync", o.Sync.AutomaticSync),
      EnumKey(sy, "DeleteOnLocal", o.Sync.DeleteOnLocal, sdlRestore, ds.DeleteOnLocal),
      IntKey(sy, "MassDeletePercent", o.Sync.MassDeletePercent),
      IntKey(sy, "MassDeleteMinItems", o.Sync.MassDeleteMinItems),
      TextKey("LanguageOptions", "Current", o.Language.Current),
  };
}

// Writes `data` to a new file beside `target` and renames it over the
// target, so the target is either the old file or the whole new one.
void WriteFileAtomically(const std::string& target, const std::string& data) {
  // The writer returns an errno value, 0 for success; it becomes an exception here so that Save
  // takes its failure path.
  if (const int err = platform::WriteFileDurably(target, data); err != 0)
    throw TLocalException("Unable to write " + target + ": " + std::strerror(err));
}

}  // namespace

// ---- TUserOptions ---------------------------------------------------------------------

static void InstallOptionsFoundationCalls();

TUserOptions::TUserOptions() {
  InstallOptionsFoundationCalls();
  if (TDesktop* d = DesktopOrNull()) Path = d->Path.userDir;
  SetUploaderLoggedIn(false);
  SetComputerName("");
  // Starts from what the system reports; a RunOnWinStartup value in the file replaces it during
  // Load.
  General.RunOnWinStartup = platform::IsAutostartSet();
  FormatSettings = DefaultFormatSettings();
  // With a desktop present, SetComputerName("") leaves "||" and the volume value in
  // FComputerNameExt; both names are to start out empty.
  FComputerName.clear();
  FComputerNameExt.clear();
  Language.LoadList();
}

std::string TUserOptions::FullFileName() const { return Path + "/" + FileName; }

// The extended name is the name, "||" and the desktop's volume value. Without a desktop only the
// plain name changes, and the extended one keeps its former text.
void TUserOptions::SetComputerName(const std::string& name) {
  try {
    FComputerName = name;
    if (TDesktop* d = DesktopOrNull()) FComputerNameExt = name + "||" + d->volumeSNMD5;
  } catch (...) {
    TLog::AddCurrentException("TUserOptions.SetComputerName");
  }
}

void TUserOptions::Load() { Load(TParamList(platform::AppPlatform().CommandLine())); }

void TUserOptions::Load(const TParamList& params) {
  // The switches' values (a password among them) are never logged.
  TestMode = params.HasParam("-test");
  // The switches must be taken before the file is read: the Login and Password rows fill only
  // empty fields, and the secret store is asked only while Password is empty. Read afterwards, the
  // store would be searched under the file's login instead of the one given here.
  if (params.HasParam("-login")) Login = params.Value("-login");
  if (params.HasParam("-password")) Password = params.Value("-password");
  SignUp = params.HasParam("-signup");
  if (params.HasParam("-sync_folder")) SyncFolder = params.Value("-sync_folder");

  if (!Path.empty() && fs::exists(FullFileName())) ReadFile();

  // Has to follow ReadFile, since the file can set both flags as well as the server and port.
  if (Proxy.UseProxy && Proxy.UseIESettings) TMyProcLinks::SetProxy(Proxy.Server, Proxy.Port);
}

// Walks the key table over the parsed file. A failure of the whole file is logged and not passed
// on, so Load continues with the values set so far.
void TUserOptions::ReadFile() {
  const std::string file = FullFileName();
  try {
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_file(file.c_str());
    if (!res) {
      // Keep the damaged file for the user: the next Save replaces it.
      std::error_code ec;
      // The error code keeps a failed copy from raising, so the log still gets the parse error.
      // The throw below also skips the secret store lookups at the end.
      fs::copy_file(file, file + ".damaged", fs::copy_options::overwrite_existing, ec);
      throw TLocalException("The options file " + file + " is damaged (" + res.description() + " at offset " +
                            std::to_string(res.offset) + "); the defaults are used");
    }
    pugi::xml_node root = doc.document_element();
    std::vector<TKey> keys = KeyTable(*this);
    const char* current = nullptr;
    pugi::xml_node section;
    for (const TKey& key : keys) {
      // Compares the text, not the pointers, because equal literals may have different addresses.
      // The section is looked up once for its whole run of rows.
      if (!current || std::strcmp(current, key.Section) != 0) {
        current = key.Section;
        section = root.child(key.Section);
        // A single element under Options is enough. Save may write "0" for FirstUploadDone, yet
        // the next load of that file sets it to true.
        if (section.first_child() && std::strcmp(key.Section, "Options") == 0) FirstUploadDone = true;
      }
      // A missing section is a null node, which pugixml lets us query: it has no children, so its
      // keys are passed over just like those of an empty section.
      if (!section.first_child()) continue;
      pugi::xml_node el = section.child(key.Name);
      if (!el.first_child()) continue;  // missing or empty: keeps its value
      try {
        key.Read(el.text().get());
      } catch (const TEmptyException&) {
        // Caught ahead of the general handler so that it is not mistaken for one bad value: it
        // leaves the loop, and the remaining keys are not read.
        throw;
      } catch (const std::exception& e) {
        // One bad value loses only itself; the rest of the file is read.
        TLog::AddException("TUserOptions.Load", &e,
                           std::string(key.Section) + "/" + key.Name + ": " + e.what());
      }
    }
    // Runs after the loop because the login that names the entry may come from the file. A
    // password from a switch or an older file is already in place by now and wins over the store.
    if (Password.empty() && !Login.empty()) TMyProcLinks::LoadStoredPassword(Login, Password);
    if (Proxy.Password.empty() && !Proxy.User.empty())
      TMyProcLinks::LoadStoredSecret(ProxySecretKey(Proxy), Proxy.Password);
  } catch (const std::exception& e) {
    TLog::AddException("TUserOptions.Load", &e);
  }
}

// Writes all rows, defaults included, and holds csFile throughout so that two saves cannot
// interleave. True means the file was replaced; a secret the store refused is only logged and does
// not change the result.
bool TUserOptions::Save() {
  std::lock_guard<std::mutex> g(csFile);
  try {
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("XMLOptions");
    std::vector<TKey> keys = KeyTable(*this);
    const char* current = nullptr;
    pugi::xml_node section;
    for (const TKey& key : keys) {
      if (!current || std::strcmp(current, key.Section) != 0) {
        current = key.Section;
        section = root.append_child(key.Section);
      }
      section.append_child(key.Name).text().set(key.Write().c_str());
    }
    // Saving with an empty password deletes the stored one, so clearing the field and saving is
    // how it is forgotten. Without a login there is no entry to name, and the store is left alone.
    if (!Login.empty()) {
      if (Password.empty())
        TMyProcLinks::DeleteStoredPassword(Login);
      else if (!TMyProcLinks::SaveStoredPassword(Login, Password))
        TLog::AddText("The password could not be kept", "TUserOptions.Save");
    }
    // User "ann" on server "gate" has the entry "proxy ann@gate". After a change of user or server
    // this addresses another entry, and the former one is not touched here.
    if (!Proxy.User.empty()) {
      if (Proxy.Password.empty())
        TMyProcLinks::DeleteStoredSecret(ProxySecretKey(Proxy));
      else if (!TMyProcLinks::SaveStoredSecret(ProxySecretKey(Proxy), Proxy.Password))
        TLog::AddText("The proxy password could not be kept", "TUserOptions.Save");
    }
    std::ostringstream out;
    doc.save(out);
    // Path stays empty when no desktop existed at construction and nobody set it since; the file
    // name would then begin with "/" and point at the root of the file system. The secret store
    // has already been updated at this point.
    if (Path.empty()) throw TLocalException("No data folder for the options file");
    fs::create_directories(Path);
    WriteFileAtomically(FullFileName(), out.str());
    return true;
  } catch (...) {
    TLog::AddCurrentException("TUserOptions.Save");
    return false;
  }
}

// ---- what the foundation reads of the options, installed with the options

static void InstallOptionsFoundationCalls() {
  // The functions look the options up on each call instead of capturing the object, so they can be
  // installed from its constructor and still answer when no options exist: no directory, and no
  // balloon hints.
  TFoundationServices& s = FoundationServices();
  s.DefaultDownloadDirectory = []() -> std::optional<std::string> {
    if (TUserOptions* o = OptionsOrNull()) return o->Download.DefaultDirectory;
    return std::nullopt;
  };
  s.ShowBalloonHints = [] {
    TUserOptions* o = OptionsOrNull();
    return o && o->General.ShowBalloonHint;
  };
}
