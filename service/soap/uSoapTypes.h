// The SOAP runtime of the service interface: remotable records, their
// field lists, the type descriptions that drive one generic serialiser, the
// envelope of a call, and the SOAP-level failures.
//
// Every data type lists its fields once, in wire order, in Fields(); the
// writer and the reader walk that list through a TSoapType description that
// a small traits template provides per C++ field type. No operation or type
// has a serialiser of its own. The wire decisions (namespaces, qualification,
// forms of values, faults, empty replies) are written down in docs/wire.md.
//
// Threading: descriptions are immutable statics; envelopes and records are
// plain values owned by one call. Nothing here shares state between calls,
// so calls on different threads need no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/uDateTime.h"
#include "foundation/uExceptions.h"

namespace pugi {
class xml_node;
}

// Namespaces of the wire.
extern const char* const SoapEnvelopeNs;  // SOAP 1.1 envelope
extern const char* const SoapServiceNs;   // the service's own types and operations
extern const char* const SoapArrayNs;     // lists of Int64 and string (JAXB arrays)
extern const char* const SoapXsiNs;       // XML schema instance (xsi:nil)

// An xs:dateTime as received or sent. The value is the UTC wall time; the
// wire text carries the zone, so a reply with an offset is normalised here.
struct TXSDateTime {
  TDateTime UTC;

  static TXSDateTime FromUTC(TDateTime utc) { return TXSDateTime{utc}; }
  static TXSDateTime FromLocal(TDateTime local);
  TDateTime AsUTCDateTime() const { return UTC; }
  TDateTime AsDateTime() const;  // in local time
  friend bool operator==(const TXSDateTime& a, const TXSDateTime& b) { return a.UTC == b.UTC; }
};

// "2026-12-14T13:23:32.000Z"
std::string XSDateTimeToText(const TXSDateTime& dt);
// Accepts the xs:dateTime forms: optional fraction, "Z", an offset, or no
// zone (taken as UTC). False on any other text.
bool TryTextToXSDateTime(const std::string& text, TXSDateTime& out);

using TByteDynArray = std::vector<uint8_t>;

// The invitation state of a shared item; sent as its name.
enum class sharedEntityInviteStatus : uint8_t { WAITING = 0, ACCEPTED = 1, UNINVITED = 2, PENDING = 3 };

class TSoapFieldVisitor;

// A record of the interface. Optional fields are std::optional (or a null
// pointer, or an empty repeated list) and are written only when assigned.
class TRemotable {
 public:
  virtual ~TRemotable() = default;
  // The XML type name (the class name; "faultBean" for faultBean2).
  virtual const char* TypeName() const = 0;
  // Hands every field to the visitor, in wire order, with its element name.
  virtual void Fields(TSoapFieldVisitor& v) = 0;
};

// ---------------------------------------------------------------------------
// Type descriptions.

enum class TSoapKind : uint8_t {
  Bool,
  Int32,
  Int64,
  Float,
  String,
  DateTime,
  InviteStatus,
  Bytes,      // xs:base64Binary
  Optional,   // Elem when present
  Object,     // a record held by value
  ObjectPtr,  // a record held by std::unique_ptr (absent when null)
  List,       // std::vector of Elem
};

struct TSoapType {
  TSoapKind Kind;
  const TSoapType* Elem = nullptr;  // Optional, List
  // Optional.
  bool (*Has)(const void* v) = nullptr;
  const void* (*Get)(const void* v) = nullptr;
  void* (*Emplace)(void* v) = nullptr;
  // Object, ObjectPtr: the record (null when absent) and a new record in place.
  TRemotable* (*Record)(const void* v) = nullptr;
  TRemotable* (*NewRecord)(void* v) = nullptr;
  // List.
  size_t (*Size)(const void* v) = nullptr;
  const void* (*At)(const void* v, size_t i) = nullptr;
  void* (*Append)(void* v) = nullptr;
};

template <class T, class = void>
struct TSoapTraits;

#define BRELVO_SOAP_SCALAR(T, K)                      \
  template <>                                         \
  struct TSoapTraits<T> {                             \
    static inline const TSoapType Type{TSoapKind::K}; \
  }
BRELVO_SOAP_SCALAR(bool, Bool);
BRELVO_SOAP_SCALAR(int32_t, Int32);
BRELVO_SOAP_SCALAR(int64_t, Int64);
BRELVO_SOAP_SCALAR(float, Float);
BRELVO_SOAP_SCALAR(std::string, String);
BRELVO_SOAP_SCALAR(TXSDateTime, DateTime);
BRELVO_SOAP_SCALAR(sharedEntityInviteStatus, InviteStatus);
BRELVO_SOAP_SCALAR(TByteDynArray, Bytes);
#undef BRELVO_SOAP_SCALAR

template <class E>
struct TSoapTraits<std::optional<E>> {
  static bool Has(const void* v) { return static_cast<const std::optional<E>*>(v)->has_value(); }
  static const void* Get(const void* v) { return &**static_cast<const std::optional<E>*>(v); }
  static void* Emplace(void* v) { return &static_cast<std::optional<E>*>(v)->emplace(); }
  static inline const TSoapType Type{TSoapKind::Optional, &TSoapTraits<E>::Type, &Has, &Get,
                                     &Emplace};
};

template <class T>
struct TSoapTraits<T, std::enable_if_t<std::is_base_of_v<TRemotable, T>>> {
  static TRemotable* Record(const void* v) { return const_cast<T*>(static_cast<const T*>(v)); }
  static TRemotable* NewRecord(void* v) { return static_cast<T*>(v); }
  static inline const TSoapType Type{TSoapKind::Object, nullptr, nullptr, nullptr, nullptr,
                                     &Record, &NewRecord};
};

template <class T>
struct TSoapTraits<std::unique_ptr<T>> {
  static TRemotable* Record(const void* v) { return static_cast<const std::unique_ptr<T>*>(v)->get(); }
  static TRemotable* NewRecord(void* v) {
    auto& p = *static_cast<std::unique_ptr<T>*>(v);
    p = std::make_unique<T>();
    return p.get();
  }
  static inline const TSoapType Type{TSoapKind::ObjectPtr, nullptr, nullptr, nullptr, nullptr,
                                     &Record, &NewRecord};
};

template <class E>
struct TSoapTraits<std::vector<E>, std::enable_if_t<!std::is_same_v<E, uint8_t>>> {
  static size_t Size(const void* v) { return static_cast<const std::vector<E>*>(v)->size(); }
  static const void* At(const void* v, size_t i) { return &(*static_cast<const std::vector<E>*>(v))[i]; }
  static void* Append(void* v) { return &static_cast<std::vector<E>*>(v)->emplace_back(); }
  static inline const TSoapType Type{TSoapKind::List, &TSoapTraits<E>::Type, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, &Size, &At, &Append};
};

template <class T>
const TSoapType& SoapTypeOf() {
  return TSoapTraits<T>::Type;
}

// Receives the fields of a record. A list given as a field is written inline:
// one element of the field's name per entry (the record's "may repeat").
class TSoapFieldVisitor {
 public:
  virtual ~TSoapFieldVisitor() = default;
  template <class T>
  void Field(const char* name, T& value) {
    Visit(name, SoapTypeOf<T>(), &value);
  }
  virtual void Visit(const char* name, const TSoapType& type, void* value) = 0;
};

// ---------------------------------------------------------------------------
// Failures of the SOAP layer.

// A SOAP fault sent by the service: the message is its faultstring (or the
// fault record's message when the faultstring is empty).
class ERemotableException : public Exception {
 public:
  explicit ERemotableException(std::string message, std::string faultCode = {},
                               std::string faultActor = {})
      : Exception(std::move(message)), FaultCode(std::move(faultCode)),
        FaultActor(std::move(faultActor)) {}
  const char* ClassName() const noexcept override { return "ERemotableException"; }
  std::string FaultCode;
  std::string FaultActor;
};

// A reply that is not a well-formed answer to the call: no XML, no SOAP
// envelope, the wrong element, or a value that does not fit its type.
class ESOAPReplyException : public Exception {
 public:
  ESOAPReplyException(std::string message, int httpStatus)
      : Exception(std::move(message)), HTTPStatus(httpStatus) {}
  const char* ClassName() const noexcept override { return "ESOAPReplyException"; }
  int HTTPStatus;
};

// The text of the failure to read an empty reply: no document at all.
extern const char* const SoapEmptyDocumentText;

// ---------------------------------------------------------------------------
// The envelope of one call.

struct TSoapArg {
  const TSoapType* Type;
  const void* Value;
};

template <class T>
TSoapArg SoapArg(const T& value) {
  return TSoapArg{&SoapTypeOf<T>(), &value};
}

// The request of an operation: document/literal, the operation's element in
// the service namespace with the children arg0…argN in order. UTF-8.
std::string BuildSoapRequest(const char* operation, const TSoapArg* args, size_t count);

// Reads the reply of an operation into result (of type resultType; null for
// operations without a result). httpStatus only describes failures.
// Raises ApiException / ERemotableException for a fault and
// ESOAPReplyException for anything that is not a valid reply.
void ParseSoapReply(const char* operation, const std::string& body, int httpStatus,
                    const TSoapType* resultType, void* result);

// The service's fault record, read from the detail of a fault.
class faultBean2 : public TRemotable {
 public:
  const char* TypeName() const override { return "faultBean"; }
  void Fields(TSoapFieldVisitor& v) override;
  int64_t code = 0;
  std::optional<std::string> exceptionClass;
  std::optional<std::string> message_;
  std::optional<std::string> translateMessage;
  std::optional<std::string> details;
  std::optional<std::string> causes;
};
class faultBean : public faultBean2 {};

// The service's fault with its fault record ("faultBean") in the detail;
// the record's fields (code, exceptionClass, message_, …) are its own.
class ApiException : public ERemotableException, public faultBean2 {
 public:
  using ERemotableException::ERemotableException;
  const char* ClassName() const noexcept override { return "ApiException"; }
};

// Serialiser pieces, for tests of single records. WriteSoapValue writes the
// value as the element `name` under parent (a list as one element holding its
// "item" elements); ReadSoapValue reads such an element; `path` names it in
// failures.
void WriteSoapValue(pugi::xml_node parent, const char* name, const TSoapType& type,
                    const void* value);
void ReadSoapValue(pugi::xml_node node, const TSoapType& type, void* value, const std::string& path);
