#include "tests/service/SoapSamples.h"

#include <cmath>

using namespace fakeservice;

namespace {

// 2026-12-14T13:23:32.250+02:00
TDateTime SampleUTC() { return EncodeDateTime(2026, 12, 14, 11, 23, 32, 250); }

void FillValue(const TSoapType& t, void* v) {
  switch (t.Kind) {
    case TSoapKind::Bool: *static_cast<bool*>(v) = kSampleBoolean; break;
    case TSoapKind::Int32: *static_cast<int32_t*>(v) = kSampleInt32; break;
    case TSoapKind::Int64: *static_cast<int64_t*>(v) = kSampleInt64; break;
    case TSoapKind::Float: *static_cast<float*>(v) = kSampleSingle; break;
    case TSoapKind::String: *static_cast<std::string*>(v) = kSampleString; break;
    case TSoapKind::DateTime: *static_cast<TXSDateTime*>(v) = TXSDateTime::FromUTC(SampleUTC()); break;
    case TSoapKind::InviteStatus:
      *static_cast<sharedEntityInviteStatus*>(v) = sharedEntityInviteStatus::ACCEPTED;
      break;
    case TSoapKind::Bytes: *static_cast<TByteDynArray*>(v) = kSampleBytes; break;
    case TSoapKind::Optional: FillValue(*t.Elem, t.Emplace(v)); break;
    case TSoapKind::Object:
    case TSoapKind::ObjectPtr: FillSamples(*t.NewRecord(v)); break;
    case TSoapKind::List:
      for (int i = 0; i < kSampleListLength; ++i) FillValue(*t.Elem, t.Append(v));
      break;
  }
}

void ExpectValue(const TSoapType& t, const void* v, const std::string& where) {
  switch (t.Kind) {
    case TSoapKind::Bool: EXPECT_EQ(*static_cast<const bool*>(v), kSampleBoolean) << where; break;
    case TSoapKind::Int32: EXPECT_EQ(*static_cast<const int32_t*>(v), kSampleInt32) << where; break;
    case TSoapKind::Int64: EXPECT_EQ(*static_cast<const int64_t*>(v), kSampleInt64) << where; break;
    case TSoapKind::Float: EXPECT_EQ(*static_cast<const float*>(v), kSampleSingle) << where; break;
    case TSoapKind::String: EXPECT_EQ(*static_cast<const std::string*>(v), kSampleString) << where; break;
    case TSoapKind::DateTime:
      EXPECT_NEAR(static_cast<const TXSDateTime*>(v)->UTC.Val, SampleUTC().Val, 0.5 * OneMillisecond) << where;
      break;
    case TSoapKind::InviteStatus:
      EXPECT_EQ(*static_cast<const sharedEntityInviteStatus*>(v), sharedEntityInviteStatus::ACCEPTED) << where;
      break;
    case TSoapKind::Bytes: EXPECT_EQ(*static_cast<const TByteDynArray*>(v), kSampleBytes) << where; break;
    case TSoapKind::Optional:
      if (!t.Has(v)) {
        ADD_FAILURE() << where << ": not assigned";
        return;
      }
      ExpectValue(*t.Elem, t.Get(v), where);
      break;
    case TSoapKind::Object:
    case TSoapKind::ObjectPtr:
      if (TRemotable* r = t.Record(v))
        ExpectSamples(*r, where);
      else
        ADD_FAILURE() << where << ": no record";
      break;
    case TSoapKind::List:
      EXPECT_EQ(t.Size(v), size_t(kSampleListLength)) << where;
      for (size_t i = 0; i < t.Size(v); ++i) ExpectValue(*t.Elem, t.At(v, i), where + "[" + std::to_string(i) + "]");
      break;
  }
}

class TFill : public TSoapFieldVisitor {
 public:
  void Visit(const char*, const TSoapType& t, void* v) override { FillValue(t, v); }
};

class TExpect : public TSoapFieldVisitor {
 public:
  explicit TExpect(const std::string& where) : FWhere(where) {}
  void Visit(const char* name, const TSoapType& t, void* v) override { ExpectValue(t, v, FWhere + "." + name); }

 private:
  std::string FWhere;
};

}  // namespace

void FillSamples(TRemotable& r) {
  TFill f;
  r.Fields(f);
}

void ExpectSamples(TRemotable& r, const std::string& where) {
  TExpect e(where + "(" + r.TypeName() + ")");
  r.Fields(e);
}

template <class T>
T Sample() {
  T v{};
  FillValue(SoapTypeOf<T>(), &v);
  return v;
}

template std::string Sample<std::string>();
template int64_t Sample<int64_t>();
template int32_t Sample<int32_t>();
template bool Sample<bool>();
template longArray Sample<longArray>();
template stringArray Sample<stringArray>();
template TByteDynArray Sample<TByteDynArray>();
template userSettings Sample<userSettings>();
template dirPermissionsInfo Sample<dirPermissionsInfo>();
template sharedFolderProperties Sample<sharedFolderProperties>();
template fileUploadParamArray Sample<fileUploadParamArray>();
template invitedMemberArray Sample<invitedMemberArray>();

void ExpectSample(const std::string& v, const std::string& where) { EXPECT_EQ(v, kSampleString) << where; }
void ExpectSample(int64_t v, const std::string& where) { EXPECT_EQ(v, kSampleInt64) << where; }
void ExpectSample(int32_t v, const std::string& where) { EXPECT_EQ(v, kSampleInt32) << where; }
void ExpectSample(bool v, const std::string& where) { EXPECT_EQ(v, kSampleBoolean) << where; }
void ExpectSample(const stringArray& v, const std::string& where) {
  EXPECT_EQ(v, stringArray(kSampleListLength, kSampleString)) << where;
}
void ExpectSample(const longArray& v, const std::string& where) {
  EXPECT_EQ(v, longArray(kSampleListLength, kSampleInt64)) << where;
}
