// Texts of the "STaskPropertiesFormTranslation" section: field, language-file key and English
// default.
#include "texts/uTextTables.h"

namespace {
using S = TSTaskPropertiesFormTranslation;
// Holds the labels of the synchronization properties window and serves them through
// STaskPropertiesFormTexts(). Two field names, and their keys, begin with the non-ASCII letter ñ.
// It must stay the same in the struct, the member pointer and the key, so saving the file in
// another encoding could break the build or change the key.
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Synchronization properties"}},
    {&S::Name, {"Name", "name", "Name"}},
    {&S::Location, {"Location", "location", "Location"}},
    {&S::Size, {"Size", "size", "Size"}},
    {&S::Contains, {"Contains", "contains", "Contains"}},
    {&S::DownloadLink, {"DownloadLink", "downloadLink", "Download link"}},
    {&S::DirectLink, {"DirectLink", "directLink", "Direct link"}},
    {&S::Date, {"Date", "date", "Date"}},
    {&S::Attributes, {"Attributes", "attributes", "Attributes"}},
    {&S::doNoSync, {"doNoSync", "doNoSync", "Do not synchronize"}},
    {&S::ñanNotSyncThisFile,
     {"ñanNotSyncThisFile", "ñanNotSyncThisFile", "This file cannot be synchronized"}},
    {&S::ñanNotSyncThisFolder,
     {"ñanNotSyncThisFolder", "ñanNotSyncThisFolder", "This folder cannot be synchronized"}},
    {&S::sharingLink, {"sharingLink", "sharingLink", "Sharing link"}},
    {&S::Files, {"Files", "files", "Files"}},
    {&S::Folders, {"Folders", "folders", "Folders"}},
    {&S::buyPremium, {"buyPremium", "buypremium", "Upgrade to premium"}},
};
}  // namespace

// Keys mostly lower just the first letter, as in DownloadLink and "downloadLink", but buyPremium
// has "buypremium", so copy a key rather than deriving it.
const TTextSection& STaskPropertiesFormTexts() {
  // Initialized once even if several threads make the first call together, as C++11 guarantees.
  static const TTextSectionOf<S> section("STaskPropertiesForm", "STaskPropertiesFormTranslation",
                                         &TTranslation::STaskPropertiesForm, kRows);
  return section;
}

TSTaskPropertiesFormTranslation::TSTaskPropertiesFormTranslation() = default;
TSTaskPropertiesFormTranslation::~TSTaskPropertiesFormTranslation() = default;
TSTaskPropertiesFormTranslation::TSTaskPropertiesFormTranslation(const TSTaskPropertiesFormTranslation&) = default;
TSTaskPropertiesFormTranslation& TSTaskPropertiesFormTranslation::operator=(const TSTaskPropertiesFormTranslation&) = default;
