// The styled rows of the program's list windows: a base row with a picture
// and a text (TZSimpleListBoxItem) and the kinds built on it, each with its
// right-hand columns: transfer tasks, history entries, recycled items,
// invitations, recent files with their share button, the closing row of the
// recent files, and file versions (TZFileVerListBoxItem, beside the base).
//
// A row is the widget of one item of a QListWidget (the list box); the list
// box owns both and frees them when the item is removed or the list is
// cleared. Each kind is made by its class-level factory, which sets its
// values, font and style.
//
// The look of a kind is a style: a named builder that makes the row's
// elements (child widgets named "text", "Size", "Delete", ...) and lays them
// out. ApplyStyle builds the style and binds the elements it knows by name
// and type (an element missing or of another type is skipped); FreeStyle
// drops them. Values may be set before a style is applied: they are kept
// and written when it is. A setter refreshes the row only when the value
// changes.
//
// Threading: main thread only, like every widget.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TFont;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class TZRowImage;
class TZRectangle;

// ---- styles

// Builds a style's elements into a row and returns the function that lays
// them out for the row's size.
using TRowLayout = std::function<void(QWidget* row)>;
using TRowStyleBuilder = std::function<TRowLayout(QWidget* row)>;

class TRowStyles {
 public:
  // Adds or replaces a style.
  static void Register(const QString& name, TRowStyleBuilder builder);
  // The builder of the name; none for an unknown name.
  static TRowStyleBuilder Find(const QString& name);
  // The height the name's rows take; 24 for an unknown one.
  static int Height(const QString& name);
};

// ---- elements

// An image element: shows its picture centred (scaled down to fit) and
// reports a left click while it has a click handler.
class TZRowImage : public QWidget {
 public:
  explicit TZRowImage(QWidget* parent);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return FPicture; }
  std::function<void()> OnClick;
  // Simulates a click (tests); same as the mouse.
  void Click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap FPicture;
};

// A rectangle element: a fill colour drawn with an opacity, and an optional
// light line along its bottom edge. Reports clicks and the mouse entering
// and leaving it.
class TZRectangle : public QWidget {
 public:
  explicit TZRectangle(QWidget* parent);
  void SetFill(const QColor& fill);
  QColor Fill() const { return FFill; }
  void SetOpacity(double opacity);
  double Opacity() const { return FOpacity; }
  void SetBottomLine(bool on);
  std::function<void()> OnClick, OnEnter, OnLeave;
  void Click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QColor FFill = Qt::white;
  double FOpacity = 1.0;
  bool FBottomLine = false;
};

// ---- the base row

class TZSimpleListBoxItem : public QWidget {
 public:
  // The row of a list item; none for an item without a row.
  static TZSimpleListBoxItem* Of(QListWidget* listBox, QListWidgetItem* item);
  static TZSimpleListBoxItem* At(QListWidget* listBox, int index);

  // A plain row with a picture (when given) and a text.
  static TZSimpleListBoxItem* AddNewSimpleItem(QListWidget* listBox, const QPixmap* bitmap,
                                               const std::string& caption, const TFont* font);
  // Adds a group header (a row that cannot be selected) with the text;
  // false, and nothing added, without a text.
  static bool MakeSimpleHeaderItem(QListWidget* listBox, const std::string& text, const TFont* font);

  ~TZSimpleListBoxItem() override;

  // The list item this row shows; owned by the list box.
  QListWidgetItem* ListItem() const { return FListItem; }
  QListWidget* ListBox() const { return FListBox; }

  void SetText(const std::string& text);
  const std::string& Text() const { return FText; }
  void SetBitmap(const QPixmap* bitmap);
  const QPixmap& Bitmap() const { return FBitmap; }
  bool HasBitmap = false;

  // What the row stands for; the row does not look into it. A window that
  // keeps the object elsewhere may hand a reference that does not own it.
  std::shared_ptr<void> DataObject;

  // The style: its name (the kind's own unless changed), building it and
  // dropping it. SetStyleLookup applies the new style when one is applied.
  void SetStyleLookup(const QString& name);
  QString StyleLookup() const;
  virtual QString GetDefaultStyleLookupName() const { return QStringLiteral("SimpleListBoxItemStyle"); }
  void ApplyStyle();
  void FreeStyle();
  bool StyleApplied() const { return FStyleApplied; }
  // Writes the values into the bound elements.
  void UpdateStyleData();
  // How many times the row wrote its values (tests: a setter with the same
  // value must not refresh).
  int RefreshCount() const { return FRefreshCount; }

  // The style's picture element where the kind binds one; none otherwise.
  TZRowImage* FIcon = nullptr;

 protected:
  explicit TZSimpleListBoxItem(QListWidget* listBox);
  // Makes the list item, hands this row to it, applies the style and the
  // font (in black) when given.
  void Place(const TFont* font);
  // Sets the bitmap fields from the factory's argument.
  void TakeBitmap(const QPixmap* bitmap);
  // The kind's elements, bound after the base's.
  virtual void BindElements() {}
  virtual void UnbindElements() {}
  // The kind's part of the refresh.
  virtual void UpdateKindData() {}
  // Finds a style element of that name (case aside) and type; none when
  // missing or of another type.
  template <class T>
  T* Element(const char* name) const {
    return dynamic_cast<T*>(FindElement(name));
  }
  QWidget* FindElement(const char* name) const;
  // A text element's value, kept until the element exists.
  static void Write(QLabel* label, const std::string& text);

  void resizeEvent(QResizeEvent* event) override;

  QListWidget* FListBox;
  QListWidgetItem* FListItem = nullptr;
  std::string FText;
  QPixmap FBitmap;

 private:
  QString FStyleLookup;
  bool FStyleApplied = false;
  QWidget* FStyleRoot = nullptr;  // the applied style's elements; null without one
  TRowLayout FLayout;
  QLabel* FTextElement = nullptr;
  TZRowImage* FIconElement = nullptr;
  int FRefreshCount = 0;
};

// A transfer task: name, size, percent and speed.
class TZTaskListBoxItem : public TZSimpleListBoxItem {
 public:
  static TZTaskListBoxItem* AddNewTaskItem(QListWidget* listBox, const QPixmap* bitmap, const std::string& caption,
                                           const std::string& size, const std::string& percent,
                                           const std::string& speed, const TFont* font);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("TaskListBoxItemStyle"); }
  void SetSize(const std::string& v);
  void SetPercent(const std::string& v);
  void SetSpeed(const std::string& v);
  const std::string& Size() const { return FSize; }
  const std::string& Percent() const { return FPercent; }
  const std::string& Speed() const { return FSpeed; }
  QLabel* FSizeText = nullptr;
  QLabel* FPercentText = nullptr;
  QLabel* FSpeedText = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  std::string FSize, FPercent, FSpeed;
};

// An entry of the synchronisation history: name, action, time and computer.
class TZHistoryListBoxItem : public TZSimpleListBoxItem {
 public:
  static TZHistoryListBoxItem* AddNewHistoryItem(QListWidget* listBox, const QPixmap* bitmap,
                                                 const std::string& caption, const std::string& action,
                                                 const std::string& time, const std::string& computer,
                                                 const TFont* font);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("HistoryListBoxItemStyle"); }
  void SetAction(const std::string& v);
  void SetTime(const std::string& v);
  void SetComputer(const std::string& v);
  const std::string& Action() const { return FAction; }
  const std::string& Time() const { return FTime; }
  const std::string& Computer() const { return FComputer; }
  QLabel* FActionText = nullptr;
  QLabel* FTimeText = nullptr;
  QLabel* FComputerText = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  std::string FAction, FTime, FComputer;
};

// An item of the recycle bin: name, size, type, time and views.
class TZRecycledListBoxItem : public TZSimpleListBoxItem {
 public:
  static TZRecycledListBoxItem* AddNewRecycledItem(QListWidget* listBox, const QPixmap* bitmap,
                                                   const std::string& caption, const std::string& size,
                                                   const std::string& type, const std::string& time,
                                                   const std::string& views, const TFont* font);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("RecycledListBoxItemStyle"); }
  void SetSize(const std::string& v);
  void SetType(const std::string& v);
  void SetTime(const std::string& v);
  void SetView(const std::string& v);
  const std::string& Size() const { return FSize; }
  const std::string& Type() const { return fType; }
  const std::string& Time() const { return FTime; }
  const std::string& Views() const { return FViews; }
  QLabel* FSizeText = nullptr;
  QLabel* FTypeText = nullptr;
  QLabel* FTimeText = nullptr;
  QLabel* FViewsText = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  std::string FSize, fType, FTime, FViews;
};

// A member or invitation of a shared folder: e-mail, a pop-up list of
// access levels, status and a delete picture.
class TZInviteListBoxItem : public TZSimpleListBoxItem {
 public:
  using TEvent = std::function<void(TZInviteListBoxItem*)>;
  static TZInviteListBoxItem* AddNewInviteItem(QListWidget* listBox, const QPixmap* bitmap,
                                               const std::string& eMail, const std::string& status,
                                               const std::vector<std::string>& permissions, int permissionsIndex,
                                               const TFont* font);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("InviteListBoxItemStyle"); }
  void SetStatus(const std::string& v);
  const std::string& Status() const { return FStatus; }
  void SetPermissionsText(const std::vector<std::string>& texts);
  void SetPermissionsIndex(int index);
  // The pop-up list's choice; -1 while no style is applied.
  int GetPermissionsIndex() const;
  TEvent FOnDeleteClick, FOnPermissionsClick;
  QLabel* FTextLabel = nullptr;  // the style's "Text"
  QLabel* FStatusText = nullptr;
  QComboBox* FPermissionsBox = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  std::string FStatus;
  std::vector<std::string> FPermissionsText;
  int FPermissionsIdx = -1;
};

// A recently synchronised file in the status-bar window: picture, name, a
// description line and a share button that shows while the mouse is over
// the row.
class TZTasksShareListBoxItem : public TZSimpleListBoxItem {
 public:
  using TEvent = std::function<void(TZTasksShareListBoxItem*)>;
  static TZTasksShareListBoxItem* AddNewTasksShareItem(QWidget* form, QListWidget* listBox, const QPixmap* bitmap,
                                                       const std::string& text, const std::string& description,
                                                       const std::string& share, const TFont* font,
                                                       std::shared_ptr<void> dataObject);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("TasksShareListBoxItemStyle"); }
  void SetDescription(const std::string& v);
  void SetShare(const std::string& v);
  const std::string& Description() const { return FDescription; }
  const std::string& Share() const { return FShare; }

  TEvent FOnShareClick, FOnClick;
  // Runs after the share button got its caption, so that the window can
  // place it.
  std::function<void(TZTasksShareListBoxItem*, QPushButton*)> FOnShareButtonAlign;
  // The window of the row: where the object under the mouse is looked up.
  QWidget* Form = nullptr;

  QLabel* FDescriptionText = nullptr;
  TZRectangle* FBk = nullptr;
  QPushButton* FShareButton = nullptr;

  // The hover look: the mouse came onto the background or the button.
  void HoverEnter();
  // The mouse left one of them; `under` is what it is over now (none:
  // outside the window). Leaving onto the background or the button keeps
  // the look.
  void HoverLeave(QWidget* under);
  // The share button's click: reported only while the button shows.
  void ShareClick();
  // The share button's opacity (0 hidden .. 1).
  double ShareOpacity() const;
  // Whether the hover look is shown or on its way in.
  bool HoverShown() const { return FHoverShown; }

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  void Animate(const QColor& fill, double opacity);
  std::string FDescription, FShare;
  bool FHoverShown = false;
  QGraphicsOpacityEffect* FShareEffect = nullptr;
  QVariantAnimation* FFillAnimation = nullptr;
  QVariantAnimation* FOpacityAnimation = nullptr;
};

// The closing row of the recent files ("more files").
class TZTasksOthersListBoxItem : public TZSimpleListBoxItem {
 public:
  using TEvent = std::function<void(TZTasksOthersListBoxItem*)>;
  static TZTasksOthersListBoxItem* AddNewTasksOthersItem(QListWidget* listBox);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("TasksOthersListBoxItemStyle"); }
  TEvent FOnClick;
  TZRectangle* FBackgroundHover = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;
};

// A stored version of a file: name, size, date, and the delete and restore
// pictures.
class TZFileVerListBoxItem : public TZSimpleListBoxItem {
 public:
  using TEvent = std::function<void(TZFileVerListBoxItem*)>;
  // The pictures are copied when given; a row made without them still has
  // clickable pictures (1 x 1).
  static TZFileVerListBoxItem* AddFileVerItem(QListWidget* listBox, const std::string& fileName,
                                              const std::string& size, const std::string& date,
                                              const QPixmap* bitmapDelete, const QPixmap* bitmapRestore,
                                              const TFont* font, TEvent onDeleteClick, TEvent onRestoreClick);
  QString GetDefaultStyleLookupName() const override { return QStringLiteral("FileVerListBoxItemStyle"); }
  void SetFileName(const std::string& v);
  void SetSize(const std::string& v);
  void SetDate(const std::string& v);
  void SetBitmapDelete(const QPixmap* bitmap);
  void SetBitmapRestore(const QPixmap* bitmap);
  const std::string& FileName() const { return FFileName; }
  const std::string& Size() const { return FSize; }
  const std::string& Date() const { return FDate; }
  TEvent FOnDeleteClick, FOnRestoreClick;
  QLabel* FFileNameText = nullptr;
  QLabel* FSizeText = nullptr;
  QLabel* FDateText = nullptr;
  TZRowImage* FDeleteImage = nullptr;
  TZRowImage* FRestoreImage = nullptr;

 protected:
  using TZSimpleListBoxItem::TZSimpleListBoxItem;
  void BindElements() override;
  void UnbindElements() override;
  void UpdateKindData() override;

 private:
  std::string FFileName, FSize, FDate;
  QPixmap FBitmapDelete{1, 1}, FBitmapRestore{1, 1};
};
