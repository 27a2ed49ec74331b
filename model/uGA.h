// Usage statistics: hits of the measurement protocol (version 1) posted to
// an analytics collector.
//
//   TGA        builds one hit: the common parameters of a report and the
//              hit's own, written as "name=value&..." with percent-encoded
//              values.
//   TGASender  the one process-wide thread that posts queued hits one at a
//              time, paced, each retried a bounded number of times.
//   TGALog     the facade the program reports through; the application
//              state's settings decide whether anything is sent.
//
// What may leave the machine: nothing while reporting is off (checked when
// a hit is made and again before it is posted); values are scrubbed so that
// no hit carries a local path, the path or query of an address (where keys
// and session codes travel) or a name=value pair of a secret. The queue is
// bounded: a hit beyond it is dropped, as is a hit the collector refused
// kMaxAttempts times. The collector's address is the application state's
// GACollectorURL.
//
// Threading: any thread may report; hits cross to the sender under its
// queue lock. Waits go through the platform sleeper.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"

enum TGAParamType : uint8_t {
  gapVersion, gapTrackingID, gapAnonymizeIP, gapQueueTime, gapCacheBuster, gapClientID, gapSessionControl,
  gapDocumentReferrer, gapCampaignName, gapCampaignSource, gapCampaignMedium, gapCampaignKeyword,
  gapCampaignContent, gapCampaignID, gapGoogleAdWordsID, gapGoogleDisplayAdsID, gapScreenResolution,
  gapViewportSize, gapDocumentEncoding, gapScreenColors, gapUserLanguage, gapJavaEnabled, gapFlashVersion,
  gapHitType, gapNonInteractionHit, gapDocumentLocationURL, gapDocumentHostName, gapDocumentPath,
  gapDocumentTitle, gapContentDescription, gapApplicationName, gapApplicationVersion, gapEventCategory,
  gapEventAction, gapEventLabel, gapEventValue, gapTransactionID, gapTransactionAffiliation,
  gapTransactionRevenue, gapTransactionShipping, gapTransactionTax, gapItemName, gapItemPrice,
  gapItemQuantity, gapItemCode, gapItemCategory, gapCurrencyCode, gapSocialNetwork, gapSocialAction,
  gapSocialActionTarget, gapUserTimingCategory, gapUserTimingVariableName, gapUserTimingTime,
  gapUserTimingLabel, gapPageLoadTime, gapDNSTime, gapPageDownloadTime, gapRedirectResponseTime,
  gapTCPConnectTime, gapServerResponseTime, gapExceptionDescription, gapIsExceptionFatal,
  gapCustomDimension1, gapCustomMetric1
};
// The wire name of a parameter ("v", "tid", ...).
const char* GAParamName(TGAParamType p);

enum TGACategory : uint8_t { gacEvent };
enum TGAAction : uint8_t { gaaFileOperation, gaaAccount, gaaApplication, gaaFeature, gaaForm };
const char* GACategoryText(TGACategory c);
const char* GAActionText(TGAAction a);

// Percent-encoding of one value: unreserved characters as they are, every
// other UTF-8 byte as "%XX" (a space too).
std::string ParamEncode(const std::string& value);
// The value with local paths, address paths and queries, and secret
// name=value pairs replaced.
std::string GAScrub(const std::string& value);

class TGA {
 public:
  TGA();
  virtual ~TGA() = default;
  TGA(const TGA&) = delete;
  TGA& operator=(const TGA&) = delete;

  void SendEvent(const std::string& category, const std::string& action, const std::string& label, int32_t value,
                 const std::string& customDimension);
  void SendException(const std::string& description, bool fatal);
  void SessionStart();
  void SessionEnd();
  std::string GetParamStr() const;
  // True when the text may be reported (it is not in the filter).
  virtual bool CheckFilter(const std::string& text) const;

  void SetBase(TGAParamType p, const std::string& value) { FBaseParams[p] = value; }
  std::string GetBase(TGAParamType p) const;
  void SetSendFilter(const std::string& filter);
  std::string GetSendFilter() const;

 protected:
  // Hands the finished hit to the sender.
  virtual void DoSend();

  std::map<TGAParamType, std::string> FBaseParams;
  std::map<TGAParamType, std::string> FParams;
  std::vector<std::string> FSendFilterList;
};

class TGASender : public platform::TThread {
 public:
  static constexpr size_t kMaxQueued = 500;
  static constexpr int kMaxAttempts = 5;

  TGASender();
  ~TGASender() override;

  // Queues a hit; false (dropped) when the queue is full.
  bool Send(const std::string& hit);
  size_t QueuedCount() const;
  // Wakes the thread and ends it.
  void Stop();

 protected:
  void Execute() override;

 private:
  // True when the collector took the hit (reply code 200).
  bool DoSend(const std::string& hit);
  // Sleeps in 50 ms steps; false once terminated.
  bool ThSleep(int64_t ms);

  mutable std::mutex FQueueCS;
  std::condition_variable FQueueEvent;
  std::deque<std::string> FQueue;  // guarded by FQueueCS
  int64_t FLastHitMs = 0;          // guarded by FQueueCS
};

class TGALog {
 public:
  // A ready builder for the tracking id; none while stopping or on failure.
  static std::unique_ptr<TGA> GetGA(const std::string& trackingID);
  static void SendEvent(TGACategory category, TGAAction action, const std::string& label, int32_t value = 0,
                        const std::string& customDimension = "");
  static void SendEvent(const std::string& category, const std::string& action, const std::string& label,
                        int32_t value = 0, const std::string& customDimension = "");
  static void SendExceptionEvent(const std::string& category, const std::string& action, const std::string& label,
                                 int32_t value, const std::string& customDimension);
  static void SendException(const std::string& description, bool fatal);
  static void SessionStart();
  static void SessionEnd();
};

// The process-wide sender, made on the first hit; GAStop ends it (at the
// program's end, and in tests).
TGASender* GASenderOrNull();
void GAStop();
// Milliseconds without any hit after which an "Activity" event is sent.
inline constexpr int64_t GAActivityIntervalMs = 1740000;
