// The tables behind the text catalogue: for every text its field, its key in
// a language file and its English default, one table per section (one source
// file per section, uTexts<Section>.cpp).
//
// The tables are constant data made on first use; they are safe to read from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "texts/uTranslation.h"

// How a key takes the marker "[EMPTY]" that a language file gives for a text
// that is to be empty (pieces around an item name that some languages drop).
enum class TEmptyMarker : uint8_t {
  None,     // the marker is ordinary text
  Exact,    // the marker in any letter case gives the empty text
  Trimmed,  // as Exact, also with blanks and line breaks around it
};

struct TTextInfo {
  const char* Field;    // field name in the section record
  const char* Key;      // element name in a language file; nullptr: no file can set it
  const char* Default;  // English default; nullptr: no default, stays empty
  TEmptyMarker Marker = TEmptyMarker::None;
};

// One section of the catalogue seen as a list of texts.
class TTextSection {
 public:
  TTextSection(const char* record, const char* element) : Record(record), Element(element) {}
  TTextSection(const TTextSection&) = delete;
  TTextSection& operator=(const TTextSection&) = delete;
  virtual ~TTextSection() = default;

  const char* const Record;   // the section field of TTranslation, "Errors"
  const char* const Element;  // its element in a language file, "ErrorsTranslation"

  virtual size_t Count() const = 0;
  virtual const TTextInfo& Info(size_t i) const = 0;
  virtual std::string& Text(TTranslation& t, size_t i) const = 0;
  const std::string& Text(const TTranslation& t, size_t i) const {
    return Text(const_cast<TTranslation&>(t), i);
  }
};

template <class S>
struct TTextRow {
  std::string S::*Member;
  TTextInfo Info;
};

template <class S>
class TTextSectionOf final : public TTextSection {
 public:
  template <size_t N>
  TTextSectionOf(const char* record, const char* element, S TTranslation::*section,
                 const TTextRow<S> (&rows)[N])
      : TTextSection(record, element), FSection(section), FRows(rows, N) {}

  size_t Count() const override { return FRows.size(); }
  const TTextInfo& Info(size_t i) const override { return FRows[i].Info; }
  std::string& Text(TTranslation& t, size_t i) const override {
    return (t.*FSection).*(FRows[i].Member);
  }

 private:
  S TTranslation::*const FSection;
  const std::span<const TTextRow<S>> FRows;
};

// Every section, in the order in which a language file is read and written.
const std::vector<const TTextSection*>& TextSections();
// The section whose record is named so ("Errors"); nullptr when there is none.
const TTextSection* FindTextSection(const std::string& record);

const TTextSection& ServerMessagesTexts();
const TTextSection& SyncMenuLangTexts();
const TTextSection& SyncTranslationTexts();
const TTextSection& SelectFolderFormTexts();
const TTextSection& FormSearchFilesTexts();
const TTextSection& TaskFormTexts();
const TTextSection& AccountFormTexts();
const TTextSection& CommonTexts();
const TTextSection& MainMenuTexts();
const TTextSection& PopupMenusTexts();
const TTextSection& ToolbarsTexts();
const TTextSection& MainFormTexts();
const TTextSection& LoginFormTexts();
const TTextSection& SiteFolderDialogFormTexts();
const TTextSection& AboutFormTexts();
const TTextSection& CreateFolderFormTexts();
const TTextSection& DefaultDirectoryFormTexts();
const TTextSection& HistoryFormTexts();
const TTextSection& DTaskPropertiesFormTexts();
const TTextSection& FilePropertiesFormTexts();
const TTextSection& FolderPropertiesFormTexts();
const TTextSection& IEFormTexts();
const TTextSection& LinksFormTexts();
const TTextSection& OptionsFormTexts();
const TTextSection& RenameFormTexts();
const TTextSection& SendEmailFormTexts();
const TTextSection& STaskPropertiesFormTexts();
const TTextSection& URLsDownloadFormTexts();
const TTextSection& ViewLogFormTexts();
const TTextSection& WelcomeFormTexts();
const TTextSection& UpdateDialogFormTexts();
const TTextSection& ReportAbuseFormTexts();
const TTextSection& CaptionsTexts();
const TTextSection& ConfirmsTexts();
const TTextSection& ErrorsTexts();
const TTextSection& InfosTexts();
const TTextSection& QuestionsTexts();
const TTextSection& ProcessingStatusTexts();
const TTextSection& StatusBarsTexts();
const TTextSection& TaskHintTexts();
const TTextSection& CongratulationFormTexts();
const TTextSection& RecycleFormTexts();
const TTextSection& ChangePasswordFormTexts();
const TTextSection& MessagesTexts();
