/*
 * Recognises module links by their path's ending, and visits a link through a copy of its key, so
 * a failed load changes nothing and notifies nobody.
 */
#include "docres/file_link.h"

namespace vel {

bool FileLinkKey::IsModuleLink() const {
  if (path.size() < 4) return false;
  const std::u16string_view ext(path.data() + path.size() - 4, 4);
  // Folds ASCII letters only, so the result does not depend on the locale.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return ext[0] == u'.' && lower(ext[1]) == u'd' && lower(ext[2]) == u'l' && lower(ext[3]) == u'l';
}

void VisitParam(FieldVisitor& v, std::string_view name, DS_FileLink3& link) {
  FileLinkKey key = link.Value();
  v.BeginGroup(name);
  v.String("path", key.path);
  v.Int64("value", key.value);
  v.EndGroup();
  if (v.Loading() && !v.Failed()) {
    link.SetRaw(std::move(key));
    link.NotifyObservers(nullptr);
  }
}

}  // namespace vel
