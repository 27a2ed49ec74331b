// Texts of the "RecycleFormTranslation" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TRecycleFormTranslation;
// Gives the recycle bin window its column titles, hints and confirmation texts, gathered in kRows
// and served by RecycleFormTexts(). The section object links the table to the RecycleForm member
// of TTranslation and is shared by all callers. Field names and keys diverge in several ways:
// _type has "type" without the underscore, and deleteAllDesc has "deletealldesc".
const TTextRow<S> kRows[] = {
    {&S::Caption, {"Caption", "caption", "Recycle Bin"}},
    {&S::Close, {"Close", "close", "Close"}},
    {&S::Refresh, {"Refresh", "refresh", "Refresh"}},
    {&S::Name, {"Name", "name", "Name"}},
    {&S::Size, {"Size", "size", "Size"}},
    {&S::Time, {"Time", "time", "Deleted"}},
    {&S::views, {"views", "views", "Views"}},
    {&S::Delete, {"Delete", "delete", "Delete"}},
    {&S::Restore, {"Restore", "restore", "Restore"}},
    {&S::nexthint, {"nexthint", "nexthint", "Next page"}},
    {&S::predhint, {"predhint", "predhint", "Previous page"}},
    {&S::_type, {"_type", "type", "Type"}},
    {&S::deleteall, {"deleteall", "deleteall", "Delete All"}},
    {&S::deleteAllDesc, {"deleteAllDesc", "deletealldesc", "Deleting content of the Recycle Bin"}},
    {&S::deleteAllMess,
     {"deleteAllMess", "deleteallmess",
      "Are you sure you want to permanently delete all files in the Recycle Bin?"}},
    {&S::deleteDesc, {"deleteDesc", "deletedesc", "Deleting of file(s)"}},
    {&S::deleteMess,
     {"deleteMess", "deletemess", "Are you sure you want to delete selected file(s) permanently?"}},
    {&S::restoreDesc, {"restoreDesc", "restoredesc", "Restoring of file(s)"}},
    {&S::restoreMess,
     {"restoreMess", "restoremess", "Are you sure you want to restore selected file(s)?"}},
    {&S::Error, {"Error", "error", "Error! Try again later"}},
};
}  // namespace

// Go by the default, not the field name, when picking a row: Time is shown as "Deleted". None of
// the defaults contains %s, so they can be shown without formatting.
const TTextSection& RecycleFormTexts() {
  static const TTextSectionOf<S> section("RecycleForm", "RecycleFormTranslation",
                                         &TTranslation::RecycleForm, kRows);
  return section;
}

// Doesn't touch the table; fields start with their own default values.
TRecycleFormTranslation::TRecycleFormTranslation() = default;
TRecycleFormTranslation::~TRecycleFormTranslation() = default;
TRecycleFormTranslation::TRecycleFormTranslation(const TRecycleFormTranslation&) = default;
TRecycleFormTranslation& TRecycleFormTranslation::operator=(const TRecycleFormTranslation&) = default;
