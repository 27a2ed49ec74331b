/*
 * Walks the target's Qt properties by index and writes the source's values over them one at a
 * time, so a copy that stops early is not rolled back.
 */
#include "windows/uZRTTI.h"

#include <QMetaProperty>
#include <QObject>

#include "foundation/uUtf8.h"

void CopyComponentProps(const QObject* Source, QObject* Dest, const std::vector<std::string>& ExcludedNames) {
  if (!Source || !Dest) return;
  const QMetaObject* from = Source->metaObject();
  const QMetaObject* to = Dest->metaObject();
  // Compares the exact class names, so an object of a derived class does not match its base.
  if (qstrcmp(from->className(), to->className()) != 0) return;
  try {
    for (int i = 0; i < to->propertyCount(); ++i) {
      const QMetaProperty p = to->property(i);
      if (!p.isWritable()) continue;
      const std::string name = p.name();
      bool excluded = false;
      for (const std::string& x : ExcludedNames) excluded = excluded || SameText(x, name);
      if (excluded) continue;
      // Looked up by name in the source's own meta-object, so the target's index is never used on
      // the source.
      const int at = from->indexOfProperty(p.name());
      if (at < 0) continue;
      const QVariant value = from->property(at).read(Source);
      if (!value.isValid() || !p.write(Dest, value)) return;
    }
  } catch (...) {
  }
}
