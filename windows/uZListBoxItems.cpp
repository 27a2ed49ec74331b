/*
 * Builds list box rows as widgets set on list items, with their elements taken from a named style.
 * An Add function creates a row and calls Place, which adds the list item and applies the style:
 * the elements are built, laid out, and looked up by name by the row's kind. Text setters store a
 * value and, if it changed, call UpdateStyleData, which writes the shared parts and then the
 * kind's own. Element pointers hold only while the style is applied, so FreeStyle clears them
 * before it deletes the elements. Clicks go from the elements through callbacks set on the row.
 */
#include "windows/uZListBoxItems.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>

#include <utility>

#include "windows/qt/uFontsQt.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

const QColor kSeparator(0xD3, 0xD3, 0xD3);
const QColor kHoverFill(0xF2, 0xF2, 0xF2);
constexpr int kImageSize = 24;

// The container of a style's elements; draws the separator lines of the
// columns.
class TZStyleRoot : public QWidget {
 public:
  explicit TZStyleRoot(QWidget* parent) : QWidget(parent) {
    setObjectName("style");
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Left edges of the separated columns, in the root's own pixels; the layout function of a column
  // style replaces the whole list at each run.
  std::vector<int> Separators;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (Separators.empty()) return;
    QPainter p(this);
    p.setPen(kSeparator);
    for (int x : Separators) p.drawLine(x, 0, x, height() - 1);
  }
};

struct TStyleEntry {
  TRowStyleBuilder Builder;
  int Height = 24;
};

QHash<QString, TStyleEntry>& Styles();

// The label takes no mouse, so hover and clicks over a text reach the element beneath it, which in
// the share style is the background rectangle.
QLabel* TextElement(QWidget* root, const char* name) {
  auto* l = new QLabel(root);
  l->setObjectName(name);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  l->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  l->setWordWrap(false);
  l->setContentsMargins(3, 1, 1, 1);
  l->setStyleSheet("color: #000000;");
  return l;
}

TZRowImage* ImageElement(QWidget* root, const char* name, bool handCursor) {
  auto* i = new TZRowImage(root);
  i->setObjectName(name);
  i->resize(kImageSize, kImageSize);
  if (handCursor) i->setCursor(Qt::PointingHandCursor);
  return i;
}

// A column style: the hidden check box, optionally the picture, the element
// that fills, then right-aligned columns of fixed widths with a separator at
// the left edge of each.
enum TColumnKind { ckText, ckImage, ckPopup };
// Width is the whole room of the column. Name is a bare pointer that is copied along with the
// column, so the text it points to has to outlive the style; the table below uses literals.
struct TColumn {
  const char* Name;
  int Width;
  TColumnKind Kind = ckText;
  bool Separator = true;
};

// Gives back a builder, which in turn gives back a layout function. The builder creates the
// elements once per applied style; the layout runs again at each size change and only moves them.
// Both capture by value, so the column list outlives this call, while the captured widget pointers
// hold until the style's root is deleted.
TRowStyleBuilder ColumnStyle(bool withIcon, const char* fillName, std::vector<TColumn> columns) {
  return [=](QWidget* root) -> TRowLayout {
    auto* check = new QCheckBox(root);
    check->setObjectName("check");
    check->hide();
    TZRowImage* icon = withIcon ? ImageElement(root, "icon", false) : nullptr;
    QLabel* fill = TextElement(root, fillName);
    std::vector<QWidget*> widgets;
    for (const TColumn& c : columns) {
      QWidget* w = nullptr;
      switch (c.Kind) {
        case ckText: w = TextElement(root, c.Name); break;
        case ckImage: w = ImageElement(root, c.Name, true); break;
        case ckPopup: {
          auto* box = new QComboBox(root);
          box->setObjectName(c.Name);
          box->setCursor(Qt::PointingHandCursor);
          w = box;
          break;
        }
      }
      widgets.push_back(w);
    }
    return [=](QWidget* r) {
      // The cast is unchecked: the layout has to be called with the TZStyleRoot that ApplyStyle
      // made, as ApplyStyle and resizeEvent do.
      auto* styleRoot = static_cast<TZStyleRoot*>(r);
      const int h = r->height();
      int right = r->width();
      std::vector<int> separators;
      // Works inwards from the right edge. In a row 600 wide with the task style, Speed starts at
      // 490, Percent at 410 and Size at 320, and the filling text gets what lies between the icon
      // and 320.
      for (size_t i = columns.size(); i-- > 0;) {
        const TColumn& c = columns[i];
        right -= c.Width;
        QWidget* w = widgets[i];
        // A picture keeps its 24 pixels at the left edge of its column, so a column 28 wide leaves
        // 4 free. A popup is drawn in by one pixel on every side.
        if (c.Kind == ckImage)
          w->setGeometry(right, (h - kImageSize) / 2, kImageSize, kImageSize);
        else if (c.Kind == ckPopup)
          w->setGeometry(right + 1, 1, c.Width - 2, h - 2);
        else
          w->setGeometry(right, 0, c.Width, h);
        if (c.Separator) separators.push_back(right);
      }
      int left = 0;
      if (icon) {
        icon->setGeometry(0, (h - kImageSize) / 2, kImageSize, kImageSize);
        left = kImageSize;
      }
      // In a row narrower than its columns `right` falls below `left`: 200 wide with the task
      // style gives -80. The filling element then gets width 0 instead of a negative one.
      fill->setGeometry(left, 0, std::max(0, right - left), h);
      styleRoot->Separators = std::move(separators);
    };
  };
}

// The share button is a child of the root, not of the background, so moving the pointer onto it
// leaves the background. The hover code of the row therefore treats the two as one area.
TRowLayout ShareStyle(QWidget* root) {
  auto* bk = new TZRectangle(root);
  bk->setObjectName("background");
  bk->SetBottomLine(true);
  auto* icon = ImageElement(bk, "Icon", false);
  QLabel* text = TextElement(bk, "text");
  QLabel* description = TextElement(bk, "Description");
  description->setStyleSheet("color: #858585;");
  auto* share = new QPushButton(root);
  share->setObjectName("bShare");
  share->setCursor(Qt::PointingHandCursor);
  // At opacity 0 the button is invisible but still receives the mouse, which is why ShareClick
  // checks the opacity before passing a click on. The row fades this same effect in and out.
  auto* effect = new QGraphicsOpacityEffect(share);
  effect->setOpacity(0);
  share->setGraphicsEffect(effect);
  return [=](QWidget* r) {
    const int w = r->width(), h = r->height();
    bk->setGeometry(0, 0, w, h);
    icon->setGeometry(4, (h - 31) / 2, 32, 31);
    // At the style's height of 40 the text covers 2 to 20 and the description 20 to 38, so they
    // meet at the middle of the row.
    const int textLeft = 42;
    text->setGeometry(textLeft, h / 2 - 18, std::max(0, w - textLeft - 4), 18);
    description->setGeometry(textLeft, h / 2, std::max(0, w - textLeft - 4), 18);
    share->setGeometry(w - 80 - 8, (h - 26) / 2, 80, 26);
  };
}

// Three small dots: the picture of the row for other files.
QPixmap MoreDots() {
  // The dots start at 1, 6.5 and 12 and are 3 wide, so the last one ends at 15, within the 16
  // pixels.
  QPixmap p(16, 4);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x85, 0x85, 0x85));
  for (int i = 0; i < 3; ++i) painter.drawEllipse(QRectF(1 + i * 5.5, 0.5, 3, 3));
  return p;
}

TRowLayout OthersStyle(QWidget* root) {
  auto* bk = new TZRectangle(root);
  bk->setObjectName("background");
  bk->SetBottomLine(true);
  auto* hover = new TZRectangle(root);
  hover->setObjectName("backgroundhover");
  hover->SetFill(kHoverFill);
  hover->SetOpacity(0);
  // The style shows the hover fill while the mouse is over it.
  hover->OnEnter = [hover] { hover->SetOpacity(1); };
  hover->OnLeave = [hover] { hover->SetOpacity(0); };
  auto* dots = new TZRowImage(root);
  dots->setObjectName("picture");
  dots->SetPicture(MoreDots());
  dots->setAttribute(Qt::WA_TransparentForMouseEvents);
  return [=](QWidget* r) {
    const int w = r->width(), h = r->height();
    bk->setGeometry(0, 0, w, h);
    // One pixel shorter than the background, so that the hover fill leaves the bottom line
    // uncovered: at height 20 it fills 0 to 18 and the line is at 19.
    hover->setGeometry(0, 0, w, h - 1);
    dots->setGeometry((w - 16) / 2, (h - 8) / 2, 16, 8);
  };
}

QHash<QString, TStyleEntry>& Styles() {
  // Filled on first use, so a lookup finds the built-in styles however early it comes. Register
  // changes this same table.
  static QHash<QString, TStyleEntry> styles = [] {
    QHash<QString, TStyleEntry> s;
    // A column given by name and width alone is a text with a separator. The last number of an
    // entry is the row height.
    s["SimpleListBoxItemStyle"] = {ColumnStyle(true, "text", {}), 24};
    s["TaskListBoxItemStyle"] = {ColumnStyle(true, "text", {{"Size", 90}, {"Percent", 80}, {"Speed", 110}}), 24};
    // The failed tasks: the error text takes the room of the transfer columns.
    s["TaskErrorListBoxItemStyle"] = {ColumnStyle(true, "text", {{"Size", 300}}), 24};
    s["HistoryListBoxItemStyle"] = {
        ColumnStyle(true, "text", {{"Action", 200}, {"Time", 120}, {"Computer", 95}}), 24};
    s["RecycledListBoxItemStyle"] = {
        ColumnStyle(true, "text", {{"Size", 80}, {"Type", 110}, {"Time", 150}, {"Views", 50}}), 24};
    s["FileVerListBoxItemStyle"] = {
        ColumnStyle(false, "FileName",
                    {{"Size", 70}, {"Date", 160}, {"Delete", 28, ckImage}, {"Restore", 28, ckImage, false}}),
        24};
    s["InviteListBoxItemStyle"] = {
        ColumnStyle(false, "Text",
                    {{"Permissions", 120, ckPopup, false}, {"Status", 100, ckText, false}, {"Delete", 28, ckImage, false}}),
        24};
    s["TasksShareListBoxItemStyle"] = {ShareStyle, 40};
    s["TasksOthersListBoxItemStyle"] = {OthersStyle, 20};
    return s;
  }();
  return styles;
}

}  // namespace

// ---- styles

void TRowStyles::Register(const QString& name, TRowStyleBuilder builder) {
  // A builder registered under a known name keeps that name's height, so replacing
  // TasksShareListBoxItemStyle leaves it at 40; a new name gets 24. Rows with the style already
  // applied keep their elements until it is freed and applied again.
  const int height = Styles().contains(name) ? Styles()[name].Height : 24;
  Styles()[name] = {std::move(builder), height};
}

// An unknown name gives an empty builder, not an error; ApplyStyle then makes a root without
// elements, and the row's values have nowhere to appear.
TRowStyleBuilder TRowStyles::Find(const QString& name) {
  auto it = Styles().find(name);
  return it == Styles().end() ? TRowStyleBuilder() : it->Builder;
}

int TRowStyles::Height(const QString& name) {
  auto it = Styles().find(name);
  return it == Styles().end() ? 24 : it->Height;
}

// ---- elements

TZRowImage::TZRowImage(QWidget* parent) : QWidget(parent) {}

void TZRowImage::SetPicture(const QPixmap& picture) {
  FPicture = picture;
  update();
}

void TZRowImage::Click() {
  if (OnClick) OnClick();
}

void TZRowImage::paintEvent(QPaintEvent*) {
  if (FPicture.isNull() || FPicture.width() <= 1) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QSize size = FPicture.deviceIndependentSize().toSize();
  // Pictures are made smaller to fit but never larger. One of 48 by 24 in an element of 24 by 24
  // becomes 24 by 12 and is drawn at y 6; one of 16 by 16 keeps its size and is drawn at (4, 4).
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  p.drawPixmap(target, FPicture);
}

void TZRowImage::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A click counts on release, and only with the pointer still inside, so dragging off the element
  // before letting go cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

TZRectangle::TZRectangle(QWidget* parent) : QWidget(parent) {}

void TZRectangle::SetFill(const QColor& fill) {
  FFill = fill;
  update();
}

void TZRectangle::SetOpacity(double opacity) {
  FOpacity = opacity;
  update();
}

void TZRectangle::SetBottomLine(bool on) {
  FBottomLine = on;
  update();
}

void TZRectangle::Click() {
  if (OnClick) OnClick();
}

void TZRectangle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(FOpacity);
  p.fillRect(rect(), FFill);
  if (FBottomLine) {
    // FOpacity is meant for the fill alone; without the return to 1 the line would fade along with
    // it.
    p.setOpacity(1);
    p.setPen(QColor(0xE5, 0xE5, 0xE5));
    p.drawLine(0, height() - 1, width(), height() - 1);
  }
}

void TZRectangle::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

void TZRectangle::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnEnter) OnEnter();
}

void TZRectangle::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnLeave) OnLeave();
}

// ---- the base row

TZSimpleListBoxItem::TZSimpleListBoxItem(QListWidget* listBox) : QWidget(nullptr), FListBox(listBox), FBitmap(1, 1) {
  // One transparent pixel stands for "no picture": TZRowImage paints nothing for a picture up to
  // one pixel wide, so FBitmap can be handed to it before a real one is set.
  FBitmap.fill(Qt::transparent);
  // The list box's own background (alternating, selected) shows through.
  setAttribute(Qt::WA_TranslucentBackground);
}

TZSimpleListBoxItem::~TZSimpleListBoxItem() = default;

// Gives null for an item without a row widget too, such as a header from MakeSimpleHeaderItem, so
// code that goes through a whole list has to expect gaps.
TZSimpleListBoxItem* TZSimpleListBoxItem::Of(QListWidget* listBox, QListWidgetItem* item) {
  if (!listBox || !item) return nullptr;
  return dynamic_cast<TZSimpleListBoxItem*>(listBox->itemWidget(item));
}

TZSimpleListBoxItem* TZSimpleListBoxItem::At(QListWidget* listBox, int index) {
  if (!listBox || index < 0 || index >= listBox->count()) return nullptr;
  return Of(listBox, listBox->item(index));
}

// Called after construction, since it reaches BindElements and UpdateKindData, which the row's
// kind supplies. The font comes before the style because some kinds copy the row's font to their
// elements while the style is applied. setItemWidget comes last, with the elements already built,
// and from then on the list box owns the row.
void TZSimpleListBoxItem::Place(const TFont* font) {
  FListItem = new QListWidgetItem(FListBox);
  FListItem->setSizeHint(QSize(0, TRowStyles::Height(StyleLookup())));
  if (font) ApplyFont(this, font, kOpaqueBlack);
  ApplyStyle();
  FListBox->setItemWidget(FListItem, this);
}

void TZSimpleListBoxItem::TakeBitmap(const QPixmap* bitmap) {
  // HasBitmap, not the content of FBitmap, tells later refreshes whether the row was given a
  // picture.
  HasBitmap = bitmap != nullptr;
  if (bitmap) FBitmap = *bitmap;
}

TZSimpleListBoxItem* TZSimpleListBoxItem::AddNewSimpleItem(QListWidget* listBox, const QPixmap* bitmap,
                                                           const std::string& caption, const TFont* font) {
  // The values go straight into the fields before Place, so the single refresh inside ApplyStyle
  // writes them all.
  auto* row = new TZSimpleListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->FText = caption;
  row->Place(font);
  return row;
}

bool TZSimpleListBoxItem::MakeSimpleHeaderItem(QListWidget* listBox, const std::string& text, const TFont* font) {
  if (!listBox || text.empty()) return false;
  auto* header = new QListWidgetItem(Q(text), listBox);
  // Setting this one flag drops the selectable one, so the user can't pick the header like a row.
  header->setFlags(Qt::ItemIsEnabled);
  if (font) {
    // ApplyFont works on a widget, which a list item is not, so a throwaway label turns the font
    // into one the item can take.
    QLabel probe;
    ApplyFont(&probe, font, kOpaqueBlack);
    header->setFont(probe.font());
  }
  return true;
}

void TZSimpleListBoxItem::SetText(const std::string& text) {
  // An unchanged text returns before the refresh, which would rewrite every element of the row.
  // The text setters of the other kinds keep the same rule.
  if (text == FText) return;
  FText = text;
  UpdateStyleData();
}

void TZSimpleListBoxItem::SetBitmap(const QPixmap* bitmap) {
  if (!bitmap) return;
  FBitmap = *bitmap;
  UpdateStyleData();
}

void TZSimpleListBoxItem::SetStyleLookup(const QString& name) {
  // Compares with the name in effect, so naming the default explicitly changes nothing. Before
  // Place the name is only stored; afterwards the elements are rebuilt at once, and pointers to
  // the old ones are no longer valid.
  if (name == StyleLookup()) return;
  FStyleLookup = name;
  if (FStyleApplied) {
    FreeStyle();
    ApplyStyle();
  }
  // The new style may have another height: going from the task style to the share style takes the
  // row from 24 to 40.
  if (FListItem) FListItem->setSizeHint(QSize(0, TRowStyles::Height(StyleLookup())));
}

QString TZSimpleListBoxItem::StyleLookup() const {
  return FStyleLookup.isEmpty() ? GetDefaultStyleLookupName() : FStyleLookup;
}

// Searches the whole tree below the root, since the share style nests its texts in the background,
// and returns the first match. Case is ignored because the names differ in it: the column styles
// say "icon" where the history row asks for "Icon".
QWidget* TZSimpleListBoxItem::FindElement(const char* name) const {
  if (!FStyleRoot) return nullptr;
  const QString wanted = QString::fromLatin1(name);
  for (QWidget* w : FStyleRoot->findChildren<QWidget*>()) {
    if (w->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return w;
  }
  return nullptr;
}

// The order matters: the root gets its size before the layout reads it, and the elements are bound
// before UpdateStyleData writes through the pointers. The flag makes a second call do nothing
// until FreeStyle clears it.
void TZSimpleListBoxItem::ApplyStyle() {
  if (FStyleApplied) return;
  FStyleApplied = true;
  TRowStyleBuilder builder = TRowStyles::Find(StyleLookup());
  auto* root = new TZStyleRoot(this);
  FStyleRoot = root;
  if (builder) FLayout = builder(root);
  root->setGeometry(rect());
  if (FLayout) FLayout(root);
  root->show();
  FTextElement = Element<QLabel>("text");
  FIconElement = Element<TZRowImage>("icon");
  BindElements();
  UpdateStyleData();
}

// The layout function is dropped together with the pointers, since it has captured the elements
// that go with the root. Stored values such as FText stay, so the next ApplyStyle shows them
// again.
void TZSimpleListBoxItem::FreeStyle() {
  if (!FStyleApplied) return;
  UnbindElements();
  FIcon = nullptr;
  FTextElement = nullptr;
  FIconElement = nullptr;
  FLayout = nullptr;
  delete FStyleRoot;
  FStyleRoot = nullptr;
  FStyleApplied = false;
}

void TZSimpleListBoxItem::Write(QLabel* label, const std::string& text) {
  if (label) label->setText(Q(text));
}

// FIconElement is the image the style names "icon" and gets the picture. FIcon is the image a kind
// chose in BindElements, hidden here when the row has no picture. UpdateKindData runs last so that
// a kind can override the shared part, as the invite row does.
void TZSimpleListBoxItem::UpdateStyleData() {
  ++FRefreshCount;
  if (FIconElement) FIconElement->SetPicture(FBitmap);
  if (FIcon) FIcon->setVisible(HasBitmap);
  Write(FTextElement, FText);
  UpdateKindData();
}

void TZSimpleListBoxItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No Qt layout manages the elements, so each size change has to run the style's layout again. A
  // resize that comes before the style is applied needs nothing here, as ApplyStyle takes the size
  // the row has by then.
  if (FStyleRoot) {
    FStyleRoot->setGeometry(rect());
    if (FLayout) FLayout(FStyleRoot);
  }
}

// ---- task rows

TZTaskListBoxItem* TZTaskListBoxItem::AddNewTaskItem(QListWidget* listBox, const QPixmap* bitmap,
                                                     const std::string& caption, const std::string& size,
                                                     const std::string& percent, const std::string& speed,
                                                     const TFont* font) {
  auto* row = new TZTaskListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->FText = caption;
  row->FSize = size;
  row->FPercent = percent;
  row->FSpeed = speed;
  row->Place(font);
  return row;
}

void TZTaskListBoxItem::SetSize(const std::string& v) {
  if (v == FSize) return;
  FSize = v;
  UpdateStyleData();
}

void TZTaskListBoxItem::SetPercent(const std::string& v) {
  if (v == FPercent) return;
  FPercent = v;
  UpdateStyleData();
}

void TZTaskListBoxItem::SetSpeed(const std::string& v) {
  if (v == FSpeed) return;
  FSpeed = v;
  UpdateStyleData();
}

// A name the style lacks gives null, and Write skips it. With TaskErrorListBoxItemStyle only Size
// is found, so the percentage and the speed are kept in the row but not shown.
void TZTaskListBoxItem::BindElements() {
  FSizeText = Element<QLabel>("Size");
  FPercentText = Element<QLabel>("Percent");
  FSpeedText = Element<QLabel>("Speed");
}

void TZTaskListBoxItem::UnbindElements() { FSizeText = FPercentText = FSpeedText = nullptr; }

void TZTaskListBoxItem::UpdateKindData() {
  Write(FSizeText, FSize);
  Write(FPercentText, FPercent);
  Write(FSpeedText, FSpeed);
}

// ---- history rows

TZHistoryListBoxItem* TZHistoryListBoxItem::AddNewHistoryItem(QListWidget* listBox, const QPixmap* bitmap,
                                                              const std::string& caption, const std::string& action,
                                                              const std::string& time, const std::string& computer,
                                                              const TFont* font) {
  auto* row = new TZHistoryListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->FText = caption;
  row->FAction = action;
  row->FTime = time;
  row->FComputer = computer;
  row->Place(font);
  return row;
}

void TZHistoryListBoxItem::SetAction(const std::string& v) {
  if (v == FAction) return;
  FAction = v;
  UpdateStyleData();
}

void TZHistoryListBoxItem::SetTime(const std::string& v) {
  if (v == FTime) return;
  FTime = v;
  UpdateStyleData();
}

void TZHistoryListBoxItem::SetComputer(const std::string& v) {
  if (v == FComputer) return;
  FComputer = v;
  UpdateStyleData();
}

void TZHistoryListBoxItem::BindElements() {
  FActionText = Element<QLabel>("Action");
  FTimeText = Element<QLabel>("Time");
  FComputerText = Element<QLabel>("Computer");
  // This is the same image as FIconElement; choosing it as FIcon is what hides it in a history row
  // without a picture.
  FIcon = Element<TZRowImage>("Icon");
}

void TZHistoryListBoxItem::UnbindElements() { FActionText = FTimeText = FComputerText = nullptr; }

void TZHistoryListBoxItem::UpdateKindData() {
  // The labels are new after each change of style, so they are given the row's font at every
  // refresh.
  for (QLabel* l : {FActionText, FTimeText, FComputerText})
    if (l) l->setFont(font());
  Write(FActionText, FAction);
  Write(FTimeText, FTime);
  Write(FComputerText, FComputer);
}

// ---- recycled rows

TZRecycledListBoxItem* TZRecycledListBoxItem::AddNewRecycledItem(QListWidget* listBox, const QPixmap* bitmap,
                                                                 const std::string& caption, const std::string& size,
                                                                 const std::string& type, const std::string& time,
                                                                 const std::string& views, const TFont* font) {
  auto* row = new TZRecycledListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->FText = caption;
  row->FSize = size;
  row->fType = type;
  row->FTime = time;
  row->FViews = views;
  row->Place(font);
  return row;
}

void TZRecycledListBoxItem::SetSize(const std::string& v) {
  if (v == FSize) return;
  FSize = v;
  UpdateStyleData();
}

void TZRecycledListBoxItem::SetType(const std::string& v) {
  if (v == fType) return;
  fType = v;
  UpdateStyleData();
}

void TZRecycledListBoxItem::SetTime(const std::string& v) {
  if (v == FTime) return;
  FTime = v;
  UpdateStyleData();
}

void TZRecycledListBoxItem::SetView(const std::string& v) {
  if (v == FViews) return;
  FViews = v;
  UpdateStyleData();
}

// RecycledListBoxItemStyle has all four names: in a row 600 wide Views starts at 550, Time at 400,
// Type at 290 and Size at 210.
void TZRecycledListBoxItem::BindElements() {
  FSizeText = Element<QLabel>("Size");
  FTypeText = Element<QLabel>("Type");
  FTimeText = Element<QLabel>("Time");
  FViewsText = Element<QLabel>("Views");
}

void TZRecycledListBoxItem::UnbindElements() { FSizeText = FTypeText = FTimeText = FViewsText = nullptr; }

void TZRecycledListBoxItem::UpdateKindData() {
  Write(FSizeText, FSize);
  Write(FTypeText, fType);
  Write(FTimeText, FTime);
  Write(FViewsText, FViews);
}

// ---- invite rows

TZInviteListBoxItem* TZInviteListBoxItem::AddNewInviteItem(QListWidget* listBox, const QPixmap* bitmap,
                                                           const std::string& eMail, const std::string& status,
                                                           const std::vector<std::string>& permissions,
                                                           int permissionsIndex, const TFont* font) {
  // Here the values go in after Place, through the setters, so each one that differs from the
  // field's present value causes a refresh of its own.
  auto* row = new TZInviteListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->Place(font);
  row->SetText(eMail);
  row->SetStatus(status);
  row->SetPermissionsText(permissions);
  row->SetPermissionsIndex(permissionsIndex);
  return row;
}

void TZInviteListBoxItem::SetStatus(const std::string& v) {
  if (v == FStatus) return;
  FStatus = v;
  UpdateStyleData();
}

void TZInviteListBoxItem::SetPermissionsText(const std::vector<std::string>& texts) {
  if (texts == FPermissionsText) return;
  FPermissionsText = texts;
  UpdateStyleData();
}

void TZInviteListBoxItem::SetPermissionsIndex(int index) {
  if (index == FPermissionsIdx) return;
  FPermissionsIdx = index;
  UpdateStyleData();
}

// Reads the box and not FPermissionsIdx, so it gives what the user has chosen since the last
// refresh. The result is -1 when nothing is chosen, the list is empty or no style is applied.
int TZInviteListBoxItem::GetPermissionsIndex() const {
  return FPermissionsBox ? FPermissionsBox->currentIndex() : -1;
}

void TZInviteListBoxItem::BindElements() {
  FTextLabel = Element<QLabel>("Text");
  FStatusText = Element<QLabel>("Status");
  FPermissionsBox = Element<QComboBox>("Permissions");
  FIcon = Element<TZRowImage>("Delete");
  if (FPermissionsBox) {
    // The connection ends when the box is deleted with its style, so binding again to a new box
    // doesn't make the handler run twice.
    QObject::connect(FPermissionsBox, &QComboBox::currentIndexChanged, this, [this](int) {
      if (FOnPermissionsClick) FOnPermissionsClick(this);
    });
  }
}

void TZInviteListBoxItem::UnbindElements() {
  FTextLabel = FStatusText = nullptr;
  FPermissionsBox = nullptr;
}

void TZInviteListBoxItem::UpdateKindData() {
  if (FTextLabel) {
    FTextLabel->setFont(font());
    Write(FTextLabel, FText);
  }
  if (FStatusText) {
    FStatusText->setFont(font());
    Write(FStatusText, FStatus);
  }
  if (FPermissionsBox) {
    // Refilling the list is not a choice of the user.
    const QSignalBlocker quiet(FPermissionsBox);
    FPermissionsBox->setFont(font());
    // Clearing loses the choice, and the first item added to an empty box becomes the current one
    // by itself, so the wanted index has to be set after the filling.
    FPermissionsBox->clear();
    if (!FPermissionsText.empty()) {
      for (const std::string& t : FPermissionsText) FPermissionsBox->addItem(Q(t));
      FPermissionsBox->setCurrentIndex(FPermissionsIdx);
      FPermissionsBox->setEnabled(true);
      FPermissionsBox->setCursor(Qt::PointingHandCursor);
    } else {
      FPermissionsBox->setCurrentIndex(-1);
      FPermissionsBox->setEnabled(false);
      FPermissionsBox->unsetCursor();
    }
  }
  if (FIcon) {
    if (HasBitmap) {
      FIcon->SetPicture(FBitmap);
      FIcon->OnClick = [this] {
        if (FOnDeleteClick) FOnDeleteClick(this);
      };
      FIcon->setCursor(Qt::PointingHandCursor);
    } else {
      FIcon->unsetCursor();
    }
    // Undoes the hiding that UpdateStyleData does for a row without a picture: the image stays in
    // its column, only without the hand cursor.
    FIcon->setVisible(true);
  }
}

// ---- recent-file rows

TZTasksShareListBoxItem* TZTasksShareListBoxItem::AddNewTasksShareItem(QWidget* form, QListWidget* listBox,
                                                                       const QPixmap* bitmap, const std::string& text,
                                                                       const std::string& description,
                                                                       const std::string& share, const TFont* font,
                                                                       std::shared_ptr<void> dataObject) {
  auto* row = new TZTasksShareListBoxItem(listBox);
  row->TakeBitmap(bitmap);
  row->Place(font);
  row->SetText(text);
  row->Form = form;
  row->SetShare(share);
  row->SetDescription(description);
  // The row shares ownership, so the object lives at least as long as the row holds it.
  row->DataObject = std::move(dataObject);
  return row;
}

void TZTasksShareListBoxItem::SetDescription(const std::string& v) {
  if (v == FDescription) return;
  FDescription = v;
  UpdateStyleData();
}

void TZTasksShareListBoxItem::SetShare(const std::string& v) {
  if (v == FShare) return;
  FShare = v;
  UpdateStyleData();
}

// Gives 0 when no style is applied, the same answer as for a button that is faded out.
double TZTasksShareListBoxItem::ShareOpacity() const { return FShareEffect ? FShareEffect->opacity() : 0; }

void TZTasksShareListBoxItem::BindElements() {
  FDescriptionText = Element<QLabel>("Description");
  FBk = Element<TZRectangle>("background");
  FIcon = Element<TZRowImage>("Icon");
  FShareButton = Element<QPushButton>("bShare");
  FShareEffect = FShareButton ? dynamic_cast<QGraphicsOpacityEffect*>(FShareButton->graphicsEffect()) : nullptr;
  if (FShareButton) {
    FShareButton->installEventFilter(this);
    QObject::connect(FShareButton, &QPushButton::clicked, this, [this] { ShareClick(); });
  }
}

void TZTasksShareListBoxItem::UnbindElements() {
  // Stopped so that a fade begun on the old elements doesn't run on into those of the next style.
  // The animations belong to the row and are used again.
  for (QVariantAnimation* a : {FFillAnimation, FOpacityAnimation})
    if (a) a->stop();
  FDescriptionText = nullptr;
  FBk = nullptr;
  FShareButton = nullptr;
  FShareEffect = nullptr;
}

void TZTasksShareListBoxItem::UpdateKindData() {
  if (FDescriptionText) {
    FDescriptionText->setFont(font());
    Write(FDescriptionText, FDescription);
  }
  if (FBk) {
    // Assigning replaces the former handler, so repeated refreshes don't make one event count
    // several times.
    FBk->OnEnter = [this] { HoverEnter(); };
    FBk->OnLeave = [this] { HoverLeave(nullptr); };
    FBk->OnClick = [this] {
      if (FOnClick) FOnClick(this);
    };
  }
  if (FShareButton) {
    FShareButton->setFont(font());
    FShareButton->setText(Q(FShare));
    // Called once the font and the text are set, so the callback can measure the button with what
    // it will show.
    if (FOnShareButtonAlign) FOnShareButtonAlign(this, FShareButton);
  }
  if (FIcon) FIcon->raise();
}

// Entering or leaving the button counts as entering or leaving the row. The filter only watches:
// the event goes on to the base class.
bool TZTasksShareListBoxItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FShareButton) {
    if (event->type() == QEvent::Enter) HoverEnter();
    if (event->type() == QEvent::Leave) HoverLeave(nullptr);
  }
  return TZSimpleListBoxItem::eventFilter(watched, event);
}

// Needs FBk for the starting colour; both callers return early without it. The animations are
// created at the first hover and then reused. Each run starts from what is shown at that moment,
// so a pointer leaving when the button is at 0.5 fades it back from 0.5 without a jump.
void TZTasksShareListBoxItem::Animate(const QColor& fill, double opacity) {
  if (!FFillAnimation) {
    FFillAnimation = new QVariantAnimation(this);
    QObject::connect(FFillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      if (FBk) FBk->SetFill(v.value<QColor>());
    });
    FOpacityAnimation = new QVariantAnimation(this);
    QObject::connect(FOpacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      if (FShareEffect) FShareEffect->setOpacity(v.toDouble());
    });
  }
  FFillAnimation->stop();
  FFillAnimation->setDuration(50);
  FFillAnimation->setStartValue(FBk->Fill());
  FFillAnimation->setEndValue(fill);
  FFillAnimation->start();
  FOpacityAnimation->stop();
  FOpacityAnimation->setDuration(45);
  FOpacityAnimation->setStartValue(ShareOpacity());
  FOpacityAnimation->setEndValue(opacity);
  FOpacityAnimation->start();
}

void TZTasksShareListBoxItem::HoverEnter() {
  if (!FBk) return;
  FHoverShown = true;
  Animate(kHoverFill, 1.0);
}

// With `under` null the widget at the pointer is looked up, since a leave event doesn't say what
// was entered. Going from the background to the share button or back changes nothing; leaving both
// fades the fill to white and the button out.
void TZTasksShareListBoxItem::HoverLeave(QWidget* under) {
  if (!FBk) return;
  if (!under) {
    const QPoint at = QCursor::pos();
    under = Form ? Form->childAt(Form->mapFromGlobal(at)) : QApplication::widgetAt(at);
  }
  // Texts and the picture on the background take no mouse: being over them
  // is being over the background.
  const bool stays = under && (under == FBk || FBk->isAncestorOf(under) || under == FShareButton ||
                               (FShareButton && FShareButton->isAncestorOf(under)));
  if (stays) return;
  FHoverShown = false;
  Animate(Qt::white, 0.0);
}

// A click counts as soon as the fade-in has lifted the opacity above 0, not only at its end.
void TZTasksShareListBoxItem::ShareClick() {
  if (!FShareButton || ShareOpacity() <= 0) return;
  if (FOnShareClick) FOnShareClick(this);
}

// ---- the row for other files

TZTasksOthersListBoxItem* TZTasksOthersListBoxItem::AddNewTasksOthersItem(QListWidget* listBox) {
  auto* row = new TZTasksOthersListBoxItem(listBox);
  row->HasBitmap = false;
  row->Place(nullptr);
  return row;
}

void TZTasksOthersListBoxItem::BindElements() { FBackgroundHover = Element<TZRectangle>("backgroundhover"); }

void TZTasksOthersListBoxItem::UnbindElements() { FBackgroundHover = nullptr; }

// The click is taken on the hover rectangle because it covers the background, and it receives the
// mouse even while its opacity is 0.
void TZTasksOthersListBoxItem::UpdateKindData() {
  if (FBackgroundHover) FBackgroundHover->OnClick = [this] {
      if (FOnClick) FOnClick(this);
    };
}

// ---- file-version rows

TZFileVerListBoxItem* TZFileVerListBoxItem::AddFileVerItem(QListWidget* listBox, const std::string& fileName,
                                                           const std::string& size, const std::string& date,
                                                           const QPixmap* bitmapDelete, const QPixmap* bitmapRestore,
                                                           const TFont* font, TEvent onDeleteClick,
                                                           TEvent onRestoreClick) {
  // TakeBitmap is not used, as this kind has two pictures of its own and its column style is built
  // without a leading icon. A null picture leaves the member as it was constructed.
  auto* row = new TZFileVerListBoxItem(listBox);
  row->FFileName = fileName;
  row->FSize = size;
  row->FDate = date;
  row->FOnDeleteClick = std::move(onDeleteClick);
  row->FOnRestoreClick = std::move(onRestoreClick);
  if (bitmapDelete) row->FBitmapDelete = *bitmapDelete;
  if (bitmapRestore) row->FBitmapRestore = *bitmapRestore;
  row->Place(font);
  return row;
}

void TZFileVerListBoxItem::SetFileName(const std::string& v) {
  if (v == FFileName) return;
  FFileName = v;
  UpdateStyleData();
}

void TZFileVerListBoxItem::SetSize(const std::string& v) {
  if (v == FSize) return;
  FSize = v;
  UpdateStyleData();
}

void TZFileVerListBoxItem::SetDate(const std::string& v) {
  if (v == FDate) return;
  FDate = v;
  UpdateStyleData();
}

// Null is ignored and doesn't clear the picture. Pictures are not compared, so even the same one
// causes a refresh.
void TZFileVerListBoxItem::SetBitmapDelete(const QPixmap* bitmap) {
  if (!bitmap) return;
  FBitmapDelete = *bitmap;
  UpdateStyleData();
}

void TZFileVerListBoxItem::SetBitmapRestore(const QPixmap* bitmap) {
  if (!bitmap) return;
  FBitmapRestore = *bitmap;
  UpdateStyleData();
}

// FIcon is left unset, so HasBitmap has no say in whether these two images are shown.
void TZFileVerListBoxItem::BindElements() {
  FFileNameText = Element<QLabel>("FileName");
  FSizeText = Element<QLabel>("Size");
  FDateText = Element<QLabel>("Date");
  FDeleteImage = Element<TZRowImage>("Delete");
  FRestoreImage = Element<TZRowImage>("Restore");
}

void TZFileVerListBoxItem::UnbindElements() {
  FFileNameText = FSizeText = FDateText = nullptr;
  FDeleteImage = FRestoreImage = nullptr;
}

void TZFileVerListBoxItem::UpdateKindData() {
  // The owned pictures always exist, so both images always take clicks.
  if (FDeleteImage) {
    FDeleteImage->SetPicture(FBitmapDelete);
    FDeleteImage->setCursor(Qt::PointingHandCursor);
    // The callback is read at the time of the click, so one assigned to the row later works
    // without a refresh.
    FDeleteImage->OnClick = [this] {
      if (FOnDeleteClick) FOnDeleteClick(this);
    };
  }
  if (FRestoreImage) {
    FRestoreImage->SetPicture(FBitmapRestore);
    FRestoreImage->setCursor(Qt::PointingHandCursor);
    FRestoreImage->OnClick = [this] {
      if (FOnRestoreClick) FOnRestoreClick(this);
    };
  }
  Write(FFileNameText, FFileName);
  Write(FSizeText, FSize);
  Write(FDateText, FDate);
}
