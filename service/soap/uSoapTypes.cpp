/*
 * Turns typed arguments into the text of a SOAP 1.1 request, and the text of a reply into typed
 * values or exceptions. BuildSoapRequest passes each argument to WriteSoapValue; ParseSoapReply
 * checks the envelope, throws for a fault and passes the return element to ReadSoapValue. Both
 * value functions recurse along the TSoapType description, and for a record they call its Fields
 * with a writing or a reading visitor. A scalar that does not parse throws with its element path,
 * to which ParseSoapReply adds the operation and the HTTP status.
 */
#include "service/soap/uSoapTypes.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <pugixml.hpp>
#include <sstream>

const char* const SoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Compared as an exact string with the namespace of the reply element, so the trailing slash
// counts.
const char* const SoapServiceNs = "http://api.brelvo.com/";
const char* const SoapArrayNs = "http://jaxb.dev.java.net/array";
const char* const SoapXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
const char* const SoapEmptyDocumentText = "XML document must have a top level element";

namespace {

// Subtracting this and multiplying by 86400 gives Unix seconds: 25570.5 becomes 1.5 * 86400 =
// 129600.
constexpr double UnixEpochDays = 25569.0;  // 1 January 1970 as a TDateTime

// ---------------------------------------------------------------------------
// Names and namespaces of received elements (pugixml keeps prefixes as
// written, so they are resolved here by walking up to their declarations).

const char* LocalName(const pugi::xml_node& n) {
  const char* name = n.name();
  // soapenv:Body gives Body; a name without a prefix is returned whole. The result points into the
  // node's own name, so it must not outlive the document.
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// The nearest declaration wins, so the walk starts at the element itself. For tns:item it looks
// for xmlns:tns, for a plain item for xmlns. An undeclared prefix gives an empty string, which
// matches none of the namespaces compared here.
std::string NamespaceOf(const pugi::xml_node& n) {
  std::string name = n.name();
  size_t colon = name.find(':');
  std::string attr = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
  for (pugi::xml_node p = n; p; p = p.parent()) {
    if (p.type() != pugi::node_element) break;
    if (pugi::xml_attribute a = p.attribute(attr.c_str())) return a.value();
  }
  return {};
}

bool Is(const pugi::xml_node& n, const char* ns, const char* local) {
  return std::strcmp(LocalName(n), local) == 0 && NamespaceOf(n) == ns;
}

pugi::xml_node FirstElement(const pugi::xml_node& parent) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

// The first match wins and later duplicates are ignored. A null parent has no children in pugixml,
// so lookups can be chained without testing each step.
pugi::xml_node ChildByLocalName(const pugi::xml_node& parent, const char* local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && std::strcmp(LocalName(c), local) == 0) return c;
  return {};
}

// Goes by the local name nil under whatever prefix the peer chose; an attribute without a prefix
// does not count. The first such attribute decides, so nil="false" means a value is present.
bool IsNil(const pugi::xml_node& n) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const char* name = a.name();
    const char* colon = std::strchr(name, ':');
    if (colon && std::strcmp(colon + 1, "nil") == 0)
      return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Value texts.

const char* const InviteStatusNames[] = {"WAITING", "ACCEPTED", "UNINVITED", "PENDING"};

std::string Base64Encode(const TByteDynArray& bytes) {
  // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool Base64Decode(std::string text, TByteDynArray& out) {
  // Line breaks inside the data are legal, so they are removed before the length is tested.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
  if (text.size() % 4 != 0) return false;
  out.assign(text.size() / 4 * 3, 0);
  if (text.empty()) return true;
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so it is taken off here: "TWE=" gives n
  // = 3 and pad = 1, leaving the two bytes of "Ma".
  size_t pad = 0;
  if (text.back() == '=') pad++;
  if (text.size() >= 2 && text[text.size() - 2] == '=') pad++;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

std::string FloatToText(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "INF" : "-INF";
  char buf[32];
  // Without a precision argument to_chars gives the shortest text that reads back as the same
  // float, such as 0.1, and does not depend on the locale.
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, r.ptr);
}

template <class I>
bool ParseInt(const std::string& s, I& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars refuses a leading plus, which XML Schema allows, so it is stepped over.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  // The whole text must be consumed and fit the type: an empty text, "12x" and, for int32_t,
  // 2147483648 all fail.
  return b != e && r.ec == std::errc() && r.ptr == e;
}

bool ParseFloat(const std::string& s, float& out) {
  if (s == "NaN") return out = NAN, true;
  if (s == "INF" || s == "+INF") return out = INFINITY, true;
  if (s == "-INF") return out = -INFINITY, true;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return b != e && r.ec == std::errc() && r.ptr == e;
}

// The casts are unchecked, so v must point to the C++ type that belongs to t.Kind. Optionals,
// records and lists give an empty text here; the writers unwrap them first.
std::string ScalarText(const TSoapType& t, const void* v) {
  switch (t.Kind) {
    case TSoapKind::Bool: return *static_cast<const bool*>(v) ? "true" : "false";
    case TSoapKind::Int32: return std::to_string(*static_cast<const int32_t*>(v));
    case TSoapKind::Int64: return std::to_string(*static_cast<const int64_t*>(v));
    case TSoapKind::Float: return FloatToText(*static_cast<const float*>(v));
    case TSoapKind::String: return *static_cast<const std::string*>(v);
    case TSoapKind::DateTime: return XSDateTimeToText(*static_cast<const TXSDateTime*>(v));
    case TSoapKind::InviteStatus: {
      // The enum value is the index into InviteStatusNames, so both must keep the same order. A
      // value beyond the table gives an empty text.
      auto i = static_cast<size_t>(*static_cast<const sharedEntityInviteStatus*>(v));
      return i < 4 ? InviteStatusNames[i] : "";
    }
    case TSoapKind::Bytes: return Base64Encode(*static_cast<const TByteDynArray*>(v));
    default: return {};
  }
}

const char* KindName(TSoapKind k) {
  switch (k) {
    case TSoapKind::Bool: return "Boolean";
    case TSoapKind::Int32: return "Integer";
    case TSoapKind::Int64: return "Int64";
    case TSoapKind::Float: return "Single";
    case TSoapKind::DateTime: return "dateTime";
    case TSoapKind::InviteStatus: return "sharedEntityInviteStatus";
    case TSoapKind::Bytes: return "base64Binary";
    default: return "string";
  }
}

// False when the text does not fit the type.
bool ParseScalar(const TSoapType& t, const std::string& s, void* v) {
  switch (t.Kind) {
    case TSoapKind::Bool:
      if (s == "true" || s == "1") return *static_cast<bool*>(v) = true, true;
      if (s == "false" || s == "0") return *static_cast<bool*>(v) = false, true;
      return false;
    case TSoapKind::Int32: return ParseInt(s, *static_cast<int32_t*>(v));
    case TSoapKind::Int64: return ParseInt(s, *static_cast<int64_t*>(v));
    case TSoapKind::Float: return ParseFloat(s, *static_cast<float*>(v));
    case TSoapKind::String: *static_cast<std::string*>(v) = s; return true;
    case TSoapKind::DateTime: return TryTextToXSDateTime(s, *static_cast<TXSDateTime*>(v));
    case TSoapKind::InviteStatus:
      // Reverse of the lookup in ScalarText: the index found becomes the enum value, so UNINVITED
      // gives 2. Case matters.
      for (size_t i = 0; i < 4; ++i)
        if (s == InviteStatusNames[i])
          return *static_cast<sharedEntityInviteStatus*>(v) = static_cast<sharedEntityInviteStatus>(i), true;
      return false;
    case TSoapKind::Bytes: return Base64Decode(s, *static_cast<TByteDynArray*>(v));
    default: return false;
  }
}

// Lists of Int64 and strings live in the array namespace; lists of records
// (and of lists) in the service namespace.
const char* ItemName(const TSoapType& list) {
  // Looks at the direct element kind only: a list of Int64 lists has tns:item outside and
  // jaxb:item inside. BuildSoapRequest declares both prefixes.
  TSoapKind k = list.Elem->Kind;
  return k == TSoapKind::Int64 || k == TSoapKind::String ? "jaxb:item" : "tns:item";
}

// Does not return, which is why callers can test a condition and carry on without an else.
[[noreturn]] void BadReply(const char* op, int status, const std::string& what) {
  throw ESOAPReplyException("Invalid reply to " + std::string(op) + " (HTTP " +
                                std::to_string(status) + "): " + what,
                            status);
}

// ---------------------------------------------------------------------------
// Writing.

void WriteField(pugi::xml_node parent, const char* name, const TSoapType& t, const void* v);

class TWriteVisitor : public TSoapFieldVisitor {
 public:
  explicit TWriteVisitor(pugi::xml_node n) : FNode(n) {}
  void Visit(const char* name, const TSoapType& t, void* v) override { WriteField(FNode, name, t, v); }

 private:
  pugi::xml_node FNode;
};

// Takes a non-const record because Fields is shared with reading; the writer only reads through
// the pointers it is given.
void WriteRecordFields(pugi::xml_node n, TRemotable* r) {
  TWriteVisitor w(n);
  r->Fields(w);
}

// A field of a record: absent optional values are left out, lists repeat.
void WriteField(pugi::xml_node parent, const char* name, const TSoapType& t, const void* v) {
  switch (t.Kind) {
    case TSoapKind::Optional:
      if (t.Has(v)) WriteField(parent, name, *t.Elem, t.Get(v));
      return;
    case TSoapKind::ObjectPtr:
      // A null record is left out as a field, whereas WriteSoapValue gives a null argument or list
      // item an element marked nil.
      if (t.Record(v)) WriteSoapValue(parent, name, t, v);
      return;
    case TSoapKind::List:
      for (size_t i = 0, n = t.Size(v); i < n; ++i) WriteField(parent, name, *t.Elem, t.At(v, i));
      return;
    default: WriteSoapValue(parent, name, t, v);
  }
}

// ---------------------------------------------------------------------------
// Reading.

class TReadVisitor : public TSoapFieldVisitor {
 public:
  TReadVisitor(pugi::xml_node n, const std::string& path) : FNode(n), FPath(path) {}
  void Visit(const char* name, const TSoapType& t, void* v) override {
    // The path grows with each level, for example to return/item[1]/settings/title, and appears in
    // the error text.
    std::string path = FPath + "/" + name;
    if (t.Kind == TSoapKind::List) {
      // Matching children need not be adjacent; they are collected in document order.
      for (pugi::xml_node c = FNode.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(LocalName(c), name) == 0 && !IsNil(c))
          ReadSoapValue(c, *t.Elem, t.Append(v), path);
      return;
    }
    pugi::xml_node c = ChildByLocalName(FNode, name);
    // A field that is missing or nil keeps its default (unset when optional).
    if (c && !IsNil(c)) ReadSoapValue(c, t, v, path);
  }

 private:
  pugi::xml_node FNode;
  // A reference, so the string must outlive the visitor; ReadSoapValue keeps its path alive for
  // the whole call of Fields.
  const std::string& FPath;
};

}  // namespace

// ---------------------------------------------------------------------------

TXSDateTime TXSDateTime::FromLocal(TDateTime local) {
  // DateTimeToUnix yields whole seconds, so the value is split at the nearest second and the
  // remainder is added back afterwards: 12:00:00.750 is converted as 12:00:01 with a remainder of
  // -0.25 s.
  double whole = std::floor(local.Val * 86400.0 + 0.5) / 86400.0;
  double frac = local.Val - whole;
  int64_t secs = DateTimeToUnix(TDateTime(whole));
  return TXSDateTime{TDateTime(UnixEpochDays + static_cast<double>(secs) / 86400.0 + frac)};
}

TDateTime TXSDateTime::AsDateTime() const {
  double secs = (UTC.Val - UnixEpochDays) * 86400.0;
  // The added half millisecond keeps a value that rounding left just under a second from falling
  // to the one before: 99.9999 gives 100, with a remainder of -0.0001.
  double whole = std::floor(secs + 0.0005);
  return UnixToDateTime(static_cast<int64_t>(whole)) + (secs - whole) / 86400.0;
}

std::string XSDateTimeToText(const TXSDateTime& dt) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt.UTC, y, mo, d, h, mi, s, ms);
  char buf[40];
  // The value is already UTC, hence the fixed Z. Milliseconds are padded to three digits, so 5 ms
  // is written as .005.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", y, mo, d, h, mi, s, ms);
  return buf;
}

bool TryTextToXSDateTime(const std::string& text, TXSDateTime& out) {
  int y, mo, d, h, mi, s, used = 0;
  // %n stores the number of characters consumed and is not counted among the 6 fields. Requiring
  // 19 enforces full-width fields: 2024-1-05T10:00:00 yields six numbers but only 18 characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
      used != 19)
    return false;
  const char* p = text.c_str() + used;
  double frac = 0;
  if (*p == '.') {
    double scale = 0.1;
    const char* start = ++p;
    // Each digit is worth a tenth of the one before: .25 gives 2 * 0.1 + 5 * 0.01. At least one
    // digit must follow the point.
    for (; *p >= '0' && *p <= '9'; ++p, scale /= 10) frac += (*p - '0') * scale;
    if (p == start) return false;
  }
  // Text without a zone keeps offset 0 and is thus taken as UTC.
  int offsetMin = 0;
  if (*p == 'Z') {
    ++p;
  } else if (*p == '+' || *p == '-') {
    int oh, om, n = 0;
    // n counts from after the sign, so 02:30 must take exactly 5 characters; the step of 6 below
    // includes the sign.
    if (std::sscanf(p + 1, "%2d:%2d%n", &oh, &om, &n) != 2 || n != 5) return false;
    offsetMin = (oh * 60 + om) * (*p == '-' ? -1 : 1);
    p += 6;
  }
  if (*p != '\0') return false;
  TDateTime date, time;
  // These calls reject impossible dates and times; out is assigned only after both pass, so a
  // failed call leaves it unchanged.
  if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) return false;
  // The offset is subtracted because local time is UTC plus offset: 12:00+02:30 has offsetMin 150
  // and becomes 09:30 UTC.
  double days = date.Val + time.Val + frac / 86400.0 - offsetMin / 1440.0;
  out = TXSDateTime{TDateTime(days)};
  return true;
}

// ParseSoapReply fills these through the faultBean2 base of an ApiException.
void faultBean2::Fields(TSoapFieldVisitor& v) {
  v.Field("code", code);
  v.Field("exceptionClass", exceptionClass);
  v.Field("message", message_);
  v.Field("translateMessage", translateMessage);
  v.Field("details", details);
  v.Field("causes", causes);
}

void WriteSoapValue(pugi::xml_node parent, const char* name, const TSoapType& t, const void* v) {
  switch (t.Kind) {
    case TSoapKind::Optional:
      // An unset optional argument writes nothing, yet the arguments after it keep their numbers:
      // arg0 may be followed by arg2.
      if (t.Has(v)) WriteSoapValue(parent, name, *t.Elem, t.Get(v));
      return;
    case TSoapKind::Object:
    case TSoapKind::ObjectPtr: {
      pugi::xml_node n = parent.append_child(name);
      if (TRemotable* r = t.Record(v))
        WriteRecordFields(n, r);
      else
        n.append_attribute("xsi:nil") = "true";
      return;
    }
    case TSoapKind::List: {
      pugi::xml_node n = parent.append_child(name);
      // Unlike a repeated field, the list has an element of its own, so an empty list is still
      // sent, as an empty element.
      for (size_t i = 0, count = t.Size(v); i < count; ++i)
        WriteSoapValue(n, ItemName(t), *t.Elem, t.At(v, i));
      return;
    }
    default: {
      pugi::xml_node n = parent.append_child(name);
      std::string text = ScalarText(t, v);
      // The element is already appended, so an empty string is sent as an empty element and not
      // dropped.
      if (!text.empty()) n.text().set(text.c_str());
    }
  }
}

// Does not test n itself for nil; the visitor, the item loop and the handling of return do that
// before calling.
void ReadSoapValue(pugi::xml_node n, const TSoapType& t, void* v, const std::string& path) {
  switch (t.Kind) {
    case TSoapKind::Optional: ReadSoapValue(n, *t.Elem, t.Emplace(v), path); return;
    case TSoapKind::Object:
    case TSoapKind::ObjectPtr: {
      TReadVisitor r(n, path);
      t.NewRecord(const_cast<void*>(v))->Fields(r);
      return;
    }
    case TSoapKind::List: {
      size_t i = 0;
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || std::strcmp(LocalName(c), "item") != 0) continue;
        std::string itemPath = path + "/item[" + std::to_string(++i) + "]";
        void* slot = t.Append(v);
        // The slot is appended before the nil test, so a nil item keeps its position and later
        // entries do not shift.
        if (!IsNil(c)) ReadSoapValue(c, *t.Elem, slot, itemPath);
      }
      return;
    }
    default: {
      // An empty element gives an empty text, which is a valid string or byte array but fails for
      // numbers, booleans and dates.
      std::string text = n.child_value();
      // Status 0 fills the place of the HTTP status, which is not known here; ParseSoapReply
      // catches this and throws again with the real one.
      if (!ParseScalar(t, text, v))
        throw ESOAPReplyException(path + ": \"" + text.substr(0, 40) + "\" is not a valid " +
                                      KindName(t.Kind),
                                  0);
    }
  }
}

std::string BuildSoapRequest(const char* operation, const TSoapArg* args, size_t count) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node env = doc.append_child("soapenv:Envelope");
  // The value writers use these prefixes without declaring them, so the names here and there must
  // agree.
  env.append_attribute("xmlns:soapenv") = SoapEnvelopeNs;
  env.append_attribute("xmlns:tns") = SoapServiceNs;
  env.append_attribute("xmlns:jaxb") = SoapArrayNs;
  env.append_attribute("xmlns:xsi") = SoapXsiNs;
  pugi::xml_node op = env.append_child("soapenv:Body").append_child((std::string("tns:") + operation).c_str());
  for (size_t i = 0; i < count; ++i) {
    // Arguments are identified by position: args[0] becomes arg0, without a namespace prefix.
    std::string name = "arg" + std::to_string(i);
    WriteSoapValue(op, name.c_str(), *args[i].Type, args[i].Value);
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// A null resultType marks an operation without a result. Otherwise result must point to a value of
// that type, already at its default, because a missing return leaves it untouched; after an
// exception it may be partly filled. Faults are tested before the response name, since a fault
// takes the place of the response element.
void ParseSoapReply(const char* op, const std::string& body, int status, const TSoapType* resultType,
                    void* result) {
  // An operation without a result may be answered with no document at all.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    if (!resultType) return;
    BadReply(op, status, SoapEmptyDocumentText);
  }
  pugi::xml_document doc;
  pugi::xml_parse_result pr = doc.load_buffer(body.data(), body.size(), pugi::parse_default,
                                              pugi::encoding_utf8);
  if (!pr)
    BadReply(op, status, std::string("not XML (") + pr.description() + " at byte " +
                             std::to_string(pr.offset) + ")");
  pugi::xml_node env = doc.document_element();
  if (!env) BadReply(op, status, SoapEmptyDocumentText);
  // Another SOAP version has another envelope namespace and ends here.
  if (!Is(env, SoapEnvelopeNs, "Envelope")) BadReply(op, status, "not a SOAP 1.1 envelope");
  pugi::xml_node soapBody = ChildByLocalName(env, "Body");
  if (!soapBody || NamespaceOf(soapBody) != SoapEnvelopeNs) BadReply(op, status, "no SOAP body");
  pugi::xml_node reply = FirstElement(soapBody);

  if (reply && Is(reply, SoapEnvelopeNs, "Fault")) {
    // A missing part gives a null node, whose child_value() is empty, so no separate test is
    // needed.
    std::string faultCode = ChildByLocalName(reply, "faultcode").child_value();
    std::string faultString = ChildByLocalName(reply, "faultstring").child_value();
    std::string faultActor = ChildByLocalName(reply, "faultactor").child_value();
    pugi::xml_node detail = FirstElement(ChildByLocalName(reply, "detail"));
    if (detail && (std::strcmp(LocalName(detail), "ApiException") == 0 ||
                   std::strcmp(LocalName(detail), "faultBean") == 0)) {
      ApiException e("", faultCode, faultActor);
      try {
        // The cast to the base matters: the pointer travels on as void*, where the compiler can no
        // longer adjust it from ApiException to faultBean2.
        ReadSoapValue(detail, SoapTypeOf<faultBean2>(), static_cast<faultBean2*>(&e), "detail");
      } catch (const ESOAPReplyException& x) {
        BadReply(op, status, "fault: " + x.Message());
      }
      // The faultstring is preferred, then the message in the detail, and last a text made from
      // the fault code.
      std::string message = !faultString.empty() ? faultString : e.message_.value_or("");
      e.SetMessage(message.empty() ? "SOAP fault " + faultCode : message);
      throw e;
    }
    throw ERemotableException(faultString.empty() ? "SOAP fault " + faultCode : faultString,
                              faultCode, faultActor);
  }
  if (!reply) {
    if (!resultType) return;
    BadReply(op, status, "empty SOAP body");
  }
  // For notificationsStatus this expects notificationsStatusResponse.
  std::string expected = std::string(op) + "Response";
  if (!Is(reply, SoapServiceNs, expected.c_str()))
    BadReply(op, status, "expected the element " + expected + " of the service namespace, got " +
                             LocalName(reply));
  // Returns only after the name check, so even without a result a reply to another operation is
  // refused.
  if (!resultType) return;
  pugi::xml_node ret = ChildByLocalName(reply, "return");
  // A missing or nil return is the result's default: null, empty or zero.
  if (!ret || IsNil(ret)) return;
  try {
    ReadSoapValue(ret, *resultType, result, "return");
  } catch (const ESOAPReplyException& e) {
    // Adds the operation and HTTP status to a text such as: return/id: "x" is not a valid Int64.
    BadReply(op, status, e.Message());
  }
}
