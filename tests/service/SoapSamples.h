// Sample values on the client's side, matching the stand-in's samples
// (tests/fakeservice/FakeWire.h): records filled with them for requests, and
// checks that a reply read by the client holds them everywhere.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "service/soap/uDesktopAppJax2.h"
#include "tests/fakeservice/FakeWire.h"

// Sets every field of the record (and of nested records) to its sample; a
// repeated field gets two entries.
void FillSamples(TRemotable& r);
// Adds a failure for every field that does not hold its sample.
void ExpectSamples(TRemotable& r, const std::string& where);

template <class T>
T Sample();

void ExpectSample(const std::string& v, const std::string& where);
void ExpectSample(int64_t v, const std::string& where);
void ExpectSample(int32_t v, const std::string& where);
void ExpectSample(bool v, const std::string& where);
void ExpectSample(const stringArray& v, const std::string& where);
void ExpectSample(const longArray& v, const std::string& where);

template <class T>
void ExpectSample(const std::unique_ptr<T>& v, const std::string& where) {
  ASSERT_TRUE(v) << where << ": no record";
  ExpectSamples(*v, where);
}

template <class T>
void ExpectSample(const std::vector<T>& v, const std::string& where) {
  ASSERT_EQ(v.size(), size_t(fakeservice::kSampleListLength)) << where;
  for (size_t i = 0; i < v.size(); ++i) ExpectSample(v[i], where + "[" + std::to_string(i) + "]");
}
