// The site cookies of the download side, found by name.
#include <gtest/gtest.h>

#include "transfer/uTransfer.h"

TEST(SiteCookieTest, FoundByNameWithoutRegardToCase) {
  SetGlobalDownload(nullptr);
  // With no download object set, the lookup finds nothing instead of failing.
  EXPECT_FALSE(FindSiteCookie("session"));
  SetGlobalDownload(std::make_unique<TDownload>());
  DownloadOrNull()->AddCookie({"Session", "first"});
  DownloadOrNull()->AddCookie({"SESSION", "second"});
  DownloadOrNull()->AddCookie({"lang", "en"});
  auto found = FindSiteCookie("session");
  ASSERT_TRUE(found);
  // Of names differing only in case, the value added first is found.
  EXPECT_EQ(found->Value, "first");
  // A mere prefix of a stored name does not match.
  EXPECT_FALSE(FindSiteCookie("sess"));
  SetGlobalDownload(nullptr);
}
