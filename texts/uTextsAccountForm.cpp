// Texts of the "AccountForm" section: field, language-file key and English default.
#include "texts/uTextTables.h"

namespace {
using S = TAccountTranslation;
// The first eight rows have a language-file key, but the nineteen ut rows hold a null pointer
// there, so code that reads the key column must test it before using it as a string. The English
// default is the only text this table gives for those rows. linked_ and folderLocationCaption_
// take one string each: "Demo" turns the second into "Demo folder location".
const TTextRow<S> kRows[] = {
    {&S::State, {"State", "state", "Current state"}},
    {&S::linked_, {"linked_", "linked_", "This computer is not yet connected to any %s account"}},
    {&S::unlink, {"unlink", "unlink", "Unjoin this computer"}},
    {&S::unlink2, {"unlink2", "unlink2", "Unjoin"}},
    {&S::fromComputer, {"fromComputer", "fromComputer", "from this computer"}},
    {&S::selectFoldersCaption, {"selectFoldersCaption", "selectFoldersCaption", "Customized sync"}},
    {&S::selectFolders,
     {"selectFolders", "selectFolders", "Select account folders to synchronize on this computer"}},
    {&S::folderLocationCaption_,
     {"folderLocationCaption_", "folderLocationCaption_", "%s folder location"}},
    {&S::utFree, {"utFree", nullptr, "Free"}},
    {&S::utPremium, {"utPremium", nullptr, "Premium"}},
    {&S::utUnknown, {"utUnknown", nullptr, "Unknown"}},
    {&S::utAdmin, {"utAdmin", nullptr, "Admin"}},
    {&S::utSupportAdmin, {"utSupportAdmin", nullptr, "Support Admin"}},
    {&S::utPremiumDownload, {"utPremiumDownload", nullptr, "Premium Download"}},
    {&S::utAdvertisers, {"utAdvertisers", nullptr, "Advertisers"}},
    {&S::utReseller, {"utReseller", nullptr, "Reseller"}},
    {&S::utTranslator, {"utTranslator", nullptr, "Translator"}},
    {&S::utAvatarMaster, {"utAvatarMaster", nullptr, "Avatar Master"}},
    {&S::utDirectBanCompany, {"utDirectBanCompany", nullptr, "Direct Ban Company"}},
    {&S::utSupportMinor, {"utSupportMinor", nullptr, "Support Minor"}},
    {&S::utStatsViewer, {"utStatsViewer", nullptr, "Statistic Viewer"}},
    {&S::utAnonUpload, {"utAnonUpload", nullptr, "Anonymouse Upload"}},
    {&S::utNewsEditor, {"utNewsEditor", nullptr, "News Editor"}},
    {&S::utAdminMinor, {"utAdminMinor", nullptr, "Admin Minor"}},
    {&S::utTranslatorAdmin, {"utTranslatorAdmin", nullptr, "Translator Admin"}},
    {&S::utLogsViewer, {"utLogsViewer", nullptr, "Logs Viewer"}},
    {&S::utCouponManager, {"utCouponManager", nullptr, "Coupon Manger"}},
};
}  // namespace

const TTextSection& AccountFormTexts() {
  // The section name in the language file equals the member name here, without the "Translation"
  // ending that AboutForm uses, so it can't be built from the member name by one common rule.
  static const TTextSectionOf<S> section("AccountForm", "AccountForm", &TTranslation::AccountForm,
                                         kRows);
  return section;
}

// The defaulted constructor only default-initializes the fields. It doesn't read kRows, so
// creating the struct is not what puts the English defaults in place.
TAccountTranslation::TAccountTranslation() = default;
TAccountTranslation::~TAccountTranslation() = default;
TAccountTranslation::TAccountTranslation(const TAccountTranslation&) = default;
TAccountTranslation& TAccountTranslation::operator=(const TAccountTranslation&) = default;
