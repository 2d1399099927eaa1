#pragma once
// A counted list of plain elements through a FieldVisitor. Writing stores the
// container's elements; loading visits as many elements as the stored count
// says but stops once the source has run out (a hostile count cannot make it
// loop or allocate beyond the data), and hands every complete element to `add`.
#include <cstdint>
#include <string_view>
#include <utility>

#include "document/persist.h"

namespace vel {

template <class T, class Container, class VisitElement, class Add>
void VisitList(FieldVisitor& v, std::string_view name, const Container& stored, VisitElement visitElement,
               Add add) {
  std::uint32_t count = static_cast<std::uint32_t>(stored.size());
  v.BeginList(name, count);
  if (v.Loading()) {
    for (std::uint32_t k = 0; k < count && !v.Failed(); ++k) {
      T item{};
      v.BeginElement();
      visitElement(item);
      v.EndElement();
      if (!v.Failed()) add(std::move(item));
    }
  } else {
    for (T item : stored) {
      v.BeginElement();
      visitElement(item);
      v.EndElement();
    }
  }
  v.EndList();
}

}  // namespace vel
