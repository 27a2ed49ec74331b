// Links of the stand-in's account and what hangs on them: link codes and
// their decoding, previews, copies of linked items into an account, media
// information, reports of abuse, the programs the service offers, and the
// reports that a file was downloaded and that a folder or a file is
// synchronised.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fakeservice/FakeAccount.h"

namespace fakeservice {

namespace {

std::string El(const char* name, const std::string& value) { return XmlElement(name, value); }

// Markers of the service's links, in the order the client tries them.
const char* const kFileMarkers[] = {"/file/", "/download/", "/photo/", "/audio/",
                                    "/video/", "/img/", "/preview/", "/document/"};
const char* const kFolderMarkers[] = {"/dir/", "/folder/"};

// A link code: six hexadecimal digits of a digest of the id, then the id in
// hexadecimal. Opaque to the client; a code whose digest does not match is
// damaged and names nothing.
std::string CodeOf(int64_t id) {
  // The shortest form of the id, without padding, so codes vary in length: id 26 gives six digest
  // digits and "1a", eight characters in all. The code depends on the id alone, so renaming or
  // moving an item leaves its links working.
  char hex[32];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id));
  return Md5Hex("link:" + std::to_string(id)).substr(0, 6) + hex;
}

// Reverses CodeOf and answers 0 for a code that does not stand for an id. Capital hexadecimal
// digits are refused, because CodeOf writes small ones.
int64_t IdOfCode(const std::string& code) {
  // At least one digit must follow the six of the digest. At most 15 may, which is 60 bits, so the
  // sum below cannot overflow int64_t.
  if (code.size() < 7 || code.size() > 6 + 15) return 0;
  int64_t id = 0;
  for (size_t i = 6; i < code.size(); ++i) {
    const char c = code[i];
    if (c >= '0' && c <= '9') id = id * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f') id = id * 16 + (c - 'a' + 10);
    else return 0;
  }
  // Encoding the id again checks the digest and also refuses a second spelling of the same id:
  // "01a" adds up to 26 as "1a" does, but CodeOf(26) never writes the zero.
  return id > 0 && CodeOf(id) == code ? id : 0;
}

// The code after a marker: up to the next "/", "?" or "#".
std::string CodeAfter(const std::string& link, size_t markerEnd) {
  // With no delimiter, find_first_of gives npos; the count is then still far beyond the end and
  // substr takes the rest of the link.
  return link.substr(markerEnd, link.find_first_of("/?#", markerEnd) - markerEnd);
}

std::string PercentEncoded(const std::string& name) {
  std::string out;
  // Taken as unsigned char because std::isalnum is undefined for negative values, and because a
  // byte above 127 would otherwise be widened with its sign and print more than two digits. A name
  // in UTF-8 is encoded byte by byte.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the terminating zero: a space becomes "%20", a
      // slash in a name "%2F".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Judged by the last extension of the name, in any letter case, never by the contents: "a.JPG" is
// a picture, "a.png.txt" is not.
bool IsPicture(const std::string& name) {
  const std::string lower = Lower(std::filesystem::path(name).extension().string());
  return lower == ".jpg" || lower == ".jpeg" || lower == ".png" || lower == ".gif" || lower == ".bmp";
}

// The preview of a file that is no picture: one grey pixel.
const unsigned char kPixelPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0x70, 0xe0, 0x00, 0x00, 0x04, 0x84, 0x02, 0x41, 0xe1,
    0x8d, 0xaf, 0x27, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// At most six significant digits, without trailing zeros: 180.0 gives "180", 3.5 gives "3.5".
std::string Float(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  return text;
}

}  // namespace

// The name at the end is there for the reader only: decoding stops at the slash after the code.
// Empty for an unknown id, for an item without a parent folder and while no service is set to give
// the base address.
std::string TFakeAccount::LinkOfLocked(int64_t id) const {
  auto it = FItems.find(id);
  if (it == FItems.end() || it->second.ParentId == 0 || !FService) return "";
  return FService->BaseURL() + (it->second.Directory ? "/folder/" : "/file/") + CodeOf(id) + "/" +
         PercentEncoded(it->second.Name);
}

// Takes FLock, which one thread cannot take twice; code that already holds it calls LinkOfLocked.
std::string TFakeAccount::LinkOf(int64_t id) const {
  std::lock_guard<std::mutex> g(FLock);
  return LinkOfLocked(id);
}

// The id of the file or folder a link leads to, or 0. It only tells that the item exists and is of
// the kind the marker names; whether it lies in the recycle bin, is incomplete or may be reached
// by the caller is left to the callers to check.
int64_t TFakeAccount::LinkedIdLocked(const std::string& link) const {
  auto decode = [&](const char* const* first, const char* const* last, bool dir) -> int64_t {
    for (const char* const* m = first; m != last; ++m) {
      const size_t at = link.find(*m);
      // The first marker of the table that occurs anywhere in the link decides, even if its code
      // turns out to be damaged; later markers are then not tried.
      if (at == std::string::npos) continue;
      const int64_t id = IdOfCode(CodeAfter(link, at + std::string(*m).size()));
      auto it = FItems.find(id);
      return it != FItems.end() && it->second.Directory == dir ? id : 0;
    }
    return -1;  // no marker of this kind
  };
  // 0 and -1 differ here: 0 means a file marker was found but its code leads to no file, which
  // ends the search, while -1 lets the folder markers have their turn.
  const int64_t file = decode(std::begin(kFileMarkers), std::end(kFileMarkers), false);
  if (file >= 0) return file;
  // Turns the -1 of a link without any marker into the 0 that callers expect.
  return std::max<int64_t>(0, decode(std::begin(kFolderMarkers), std::end(kFolderMarkers), true));
}

// Answers a page or preview link with an HTTP status and a body. The code in the link is all it
// asks for; no user or access right is looked at.
std::pair<int, std::string> TFakeAccount::ServeLinked(const std::string& path, bool preview) {
  const char* marker = preview ? "/preview/" : "/file/";
  std::lock_guard<std::mutex> g(FLock);
  // The path has to begin with the marker, since the code is read from the marker's length on and
  // not searched for.
  auto it = FItems.find(IdOfCode(CodeAfter(path, std::string(marker).size())));
  if (it == FItems.end() || it->second.Directory || it->second.Removed || it->second.Incomplete)
    return {404, "No such file"};
  if (preview && !IsPicture(it->second.Name))
    return {200, std::string(reinterpret_cast<const char*>(kPixelPng), sizeof kPixelPng)};
  // A picture is its own preview: both kinds of link send the stored bytes unchanged. The whole
  // file is read into memory while FLock is held.
  std::ifstream f(std::filesystem::path(FDataDir) / "files" / std::to_string(it->first), std::ios::binary);
  return {200, std::string(std::istreambuf_iterator<char>(f), {})};
}

// The media record of a file, MP3 tags or Exif data. When nothing was set for the file, always
// chooses between a record marked empty (the operations that ask for media information) and no
// text at all (getFilePropertiesInfo, which then leaves the section out).
std::string TFakeAccount::MediaXmlLocked(int64_t fileId, bool mp3, bool always) const {
  if (mp3) {
    auto it = FMp3.find(fileId);
    if (it == FMp3.end() && !always) return "";
    // Without a record a default one supplies the numbers, since bitrate, length, sample rate,
    // track and year are written even when empty is true; only the four texts are left out.
    const TMp3 m = it == FMp3.end() ? TMp3{} : it->second;
    const bool empty = it == FMp3.end();
    std::string x = empty ? "" : El("album", m.Album) + El("artist", m.Artist);
    x += El("bitrate", std::to_string(m.Bitrate)) + El("empty", empty ? "true" : "false") +
         El("fileId", std::to_string(fileId));
    if (!empty) x += El("genre", m.Genre);
    x += El("length", std::to_string(m.Length)) + El("preciseLength", Float(m.PreciseLength)) +
         El("sampleRate", std::to_string(m.SampleRate));
    if (!empty) x += El("title", m.Title);
    return x + El("track", std::to_string(m.Track)) + El("year", std::to_string(m.Year));
  }
  auto it = FExif.find(fileId);
  if (it == FExif.end() && !always) return "";
  if (it == FExif.end()) return El("empty", "true") + El("fileId", std::to_string(fileId));
  const TExif& e = it->second;
  return El("dateTime", e.DateTime) + El("empty", "false") + El("fileId", std::to_string(fileId)) +
         El("heigth", e.Height) + El("make", e.Make) + El("model", e.Model) + El("width", e.Width);
}

void TFakeAccount::SetExifInfo(int64_t fileId, TExif info) {
  std::lock_guard<std::mutex> g(FLock);
  // Kept by id without looking for the file; a second call replaces the first record.
  FExif[fileId] = std::move(info);
}

void TFakeAccount::SetMp3Info(int64_t fileId, TMp3 info) {
  std::lock_guard<std::mutex> g(FLock);
  FMp3[fileId] = std::move(info);
}

std::vector<TFakeAccount::TAbuseReport> TFakeAccount::AbuseReports() const {
  std::lock_guard<std::mutex> g(FLock);
  // A copy, so a test can go through it without the lock while requests add more.
  return FAbuseReports;
}

// Stores the archive as a new file with a new id on each call and returns that id. A program is
// known by agent and key together: a known pair is pointed at the new file, a new pair gets its
// own entry.
int64_t TFakeAccount::SetTool(const std::string& agent, const std::string& key, const std::string& version,
                              const std::string& archive, const std::string& name) {
  std::lock_guard<std::mutex> g(FLock);
  // The archives lie in a folder of the service's own, outside every
  // user's tree, and leave no trace in the change history.
  if (!FToolsFolder) {
    // Made on the first call only; FToolsFolder is 0 until then.
    TItem folder;
    folder.Id = FToolsFolder = FNextId++;
    folder.Directory = true;
    folder.Name = "tools";
    FItems[folder.Id] = folder;
    TouchLocked(folder);
  }
  TItem file;
  file.Id = FNextId++;
  file.ParentId = FToolsFolder;
  file.Name = name;
  file.Md5 = Md5Hex(archive);
  file.Size = static_cast<int64_t>(archive.size());
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before the item is entered in FItems.
  std::ofstream(std::filesystem::path(FDataDir) / "files" / std::to_string(file.Id), std::ios::binary) << archive;
  FItems[file.Id] = file;
  TouchLocked(file);
  for (TTool& t : FTools)
    if (t.Agent == agent && t.Key == key) {
      t.Version = version;
      t.FileId = file.Id;
      return file.Id;
    }
  FTools.push_back(TTool{agent, key, version, file.Id});
  return file.Id;
}

void TFakeAccount::SetUploaderVersion(int64_t version) {
  std::lock_guard<std::mutex> g(FLock);
  FUploaderVersion = version;
}

void TFakeAccount::SetOperationDescriptions(std::vector<std::string> descriptions) {
  std::lock_guard<std::mutex> g(FLock);
  FDescriptions = std::move(descriptions);
}

// Registers the handlers under the names of the operations. They use the Locked helpers and take
// no lock of their own. Lambdas such as reach, mediaInfo and tool hold steps that several
// operations share; handlers capture them by value because they outlive this call.
void TFakeAccount::AddLinkOperations() {
  // An item the caller reaches with that access, not one in the recycle
  // bin; null when the reply is the refusal.
  auto reach = [this](TCall& c, int64_t id, bool dir, TAccess access) -> TItem* {
    const char* hidden = dir ? "NoSuchDirException" : "File not found";
    TItem* i = ReachOrRefuseLocked(c, id, dir, access, hidden);
    // The comma sets the refusal first and then yields null. The text is the one given to
    // ReachOrRefuseLocked above.
    if (i && i->Removed) return c.Fault(hidden), nullptr;
    return i;
  };

  // Links of items and what they lead to.
  On("getFileDownloadLink", [this](TCall& c) {
    TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), false, TAccess::Read, "File not found");
    if (!i) return;
    if (i->Incomplete) return c.Fault("File not found");
    c.Return(XmlText(LinkOfLocked(i->Id)));
  });
  On("getDirectLink", [this](TCall& c) {
    // A file's page link leads to its bytes; other addresses are not the service's.
    const int64_t id = LinkedIdLocked(c.Arg(2));
    // 0 covers a link without a marker, a damaged code and a code of the wrong kind alike.
    if (id <= 0) return c.Fault("File not found");
    TItem* i = ReachOrRefuseLocked(c, id, false, TAccess::Read, "File not found");
    if (!i) return;
    if (i->Removed || i->Incomplete) return c.Fault("File not found");
    // Unlike a page link this one carries the plain id. The digest in the query makes the address
    // change whenever the contents do.
    c.Return(XmlText(FService->BaseURL() + "/download/" + std::to_string(i->Id) + "/" + PercentEncoded(i->Name) +
                     "?v=" + i->Md5));
  });
  On("decodeId", [this](TCall& c) {
    // A code that names nothing decodes to nothing: the client then reads
    // the link as not one of the service's.
    auto it = FItems.find(IdOfCode(c.Arg(2)));
    // Takes the bare code, not a whole link, and answers files and folders alike, such as
    // "26/report.txt".
    c.Return(it == FItems.end() ? "" : XmlText(std::to_string(it->first) + "/" + it->second.Name));
  });
  On("getPreviewLink", [this, reach](TCall& c) {
    TItem* f = reach(c, Num(c.Arg(2)), false, TAccess::Read);
    if (!f) return;
    if (f->Incomplete) return c.Fault("File not found");
    // ServeLinked decodes this code again when the preview is fetched.
    c.Return(XmlText(FService->BaseURL() + "/preview/" + CodeOf(f->Id) + "/" + PercentEncoded(f->Name)));
  });
  On("addToMyAccount", [this, reach](TCall& c) {
    TItem* target = reach(c, Num(c.Arg(2)), true, TAccess::Write);
    if (!target) return;
    const int64_t source = LinkedIdLocked(c.Arg(3));
    // The index adds no item here, because LinkedIdLocked returns a nonzero id only when FItems
    // holds it. The caller's rights to the source are not asked for: having the link is enough.
    const TItem* s = source ? &FItems[source] : nullptr;
    if (!s || s->Removed || s->Incomplete) return c.Fault("Link not found");
    // Within also holds for the folder itself, so this refuses a copy into the folder or anywhere
    // below it.
    if (s->Directory && Within(target->Id, s->Id)) return c.Fault("Unable to copy " + s->Name);
    const int64_t copy = CopyLocked(source, target->Id, c.comp);
    if (copy < 0) return c.Fault(s->Directory ? "Such folder already exists" : "Such file already exists");
    c.Return(std::to_string(copy));
  });
  auto mediaInfo = [this](TCall& c, bool mp3) {
    auto it = FItems.find(LinkedIdLocked(c.Arg(2)));
    if (it == FItems.end() || it->second.Directory || it->second.Removed) return c.Fault("File not found");
    // The last argument asks for a reply in every case: a file without media data answers with a
    // record marked empty, not with a fault.
    c.Return(MediaXmlLocked(it->first, mp3, true));
  };
  On("getExifFileInfo", [mediaInfo](TCall& c) { mediaInfo(c, false); });
  On("getMp3FileInfo", [mediaInfo](TCall& c) { mediaInfo(c, true); });
  On("reportAbuse", [this](TCall& c) {
    // XML writes a true boolean as "true" or "1"; anything else is taken as false.
    FAbuseReports.push_back(TAbuseReport{c.user->Login, c.Arg(2) == "true" || c.Arg(2) == "1", c.Arg(3), c.Arg(4),
                                         c.Arg(5), c.Arg(6), c.Arg(7), c.Arg(8), c.Arg(9)});
    c.Return("");
  });

  // The programs the service offers; the two texts name the program.
  auto tool = [this](const TCall& c) -> const TTool* {
    // The pointer leads into FTools and holds only until SetTool adds an entry, so the handlers
    // use it at once and do not keep it.
    for (const TTool& t : FTools)
      if (t.Agent == c.Arg(0) && t.Key == c.Arg(1)) return &t;
    return nullptr;
  };
  On("getToolVersion", TCredentials::None, [tool](TCall& c) {
    const TTool* t = tool(c);
    // An unknown program gets an empty answer, not a fault.
    c.Return(t ? XmlText(t->Version) : "");
  });
  On("getToolUrl", TCredentials::None, [this, tool](TCall& c) {
    const TTool* t = tool(c);
    c.Return(t ? XmlText(LinkOfLocked(t->FileId)) : "");
  });
  On("getToolList", [this](TCall& c) {
    std::vector<std::string> keys;
    // One key per entry whatever its agent, so a key offered to two agents is listed twice.
    for (const TTool& t : FTools) keys.push_back(t.Key);
    c.Return(StringArrayXml(keys));
  });
  On("getCurrentUploaderVersion", [this](TCall& c) { c.Return(std::to_string(FUploaderVersion)); });
  On("getOperationDescriptions", [this](TCall& c) { c.Return(StringArrayXml(FDescriptions)); });

  // Reports of what the client downloaded and synchronised.
  On("downloadFinished", [this](TCall& c) {
    TItem* i = ReachOrRefuseLocked(c, Num(c.Arg(2)), false, TAccess::Read, "File not found");
    if (!i) return;
    // Counted on the client's report, not when ServeLinked sends the bytes. getFilePropertiesInfo
    // gives both values back.
    ++i->DownloadCount;
    i->LastDownload = NowDateTime();
    c.ReturnNothing();
  });
  On("markSynchronized", [reach](TCall& c) {
    TItem* d = reach(c, Num(c.Arg(2)), true, TAccess::Read);
    if (!d) return;
    std::vector<int64_t>& marked = c.user->SynchronizedFolders;
    // Each folder is kept once, however often it is reported.
    if (std::find(marked.begin(), marked.end(), d->Id) == marked.end()) marked.push_back(d->Id);
    c.ReturnNothing();
  });
  On("syncFinished", [reach](TCall& c) {
    TItem* f = reach(c, Num(c.Arg(2)), false, TAccess::Read);
    if (!f) return;
    if (f->Incomplete) return c.Fault("File not found");
    // Unlike the marked folders, every report is kept, so a file synchronised twice appears twice,
    // in the order of the reports.
    c.user->FinishedSyncs.push_back(f->Id);
    c.ReturnNothing();
  });
}

}  // namespace fakeservice
