#pragma once
// The base of every persisted object of a scene document.
#include "document/archive.h"
#include "document/persist.h"

namespace vel {

class DS_IOF_Item {
 public:
  DS_IOF_Item() = default;
  DS_IOF_Item(const DS_IOF_Item&) = default;
  DS_IOF_Item& operator=(const DS_IOF_Item&) = default;
  virtual ~DS_IOF_Item() = default;

  // Visits every class level of the object, the most derived level first,
  // each level with its header (BeginLevel) and its fields. One function per
  // level serves reading, writing and JSON alike.
  virtual void Persist(FieldVisitor& v) = 0;

  // Writes the object's class levels to an archive.
  void Write(DS_IOF_Virtual& archive) {
    ArchiveWriter w(archive);
    Persist(w);
  }
};

}  // namespace vel
