#include "params/visit.h"

#include <utility>

namespace vel {

namespace {

// Hands the value read to the parameter in the owner's form.
template <class T>
void Apply(MediaParamTB<T>& p, T value, ReadForm form) {
  switch (form) {
    case ReadForm::Raw:
      p.SetRaw(std::move(value));
      break;
    case ReadForm::Set:
      p.SetValue(std::move(value));
      break;
    case ReadForm::SetNotify:
      p.SetValue(std::move(value));
      p.NotifyObservers(nullptr);
      break;
  }
}

// One value through the visitor: writing passes the current value; loading
// reads into `start` and applies it unless the read failed.
template <class T, class Primitive>
void VisitValue(FieldVisitor& v, MediaParamTB<T>& p, ReadForm form, T start, Primitive&& primitive) {
  if (!v.Loading()) {
    T value = p.Value();
    primitive(value);
    return;
  }
  primitive(start);
  if (!v.Failed()) Apply(p, std::move(start), form);
}

template <class T, class Primitive>
void VisitValue(FieldVisitor& v, MediaParamTB<T>& p, ReadForm form, Primitive&& primitive) {
  VisitValue(v, p, form, p.Value(), std::forward<Primitive>(primitive));
}

// A plain field: read into a copy of `start`, kept unless the read failed.
template <class T, class Primitive>
void VisitField(FieldVisitor& v, T& field, T start, Primitive&& primitive) {
  if (!v.Loading()) {
    primitive(field);
    return;
  }
  primitive(start);
  if (!v.Failed()) field = std::move(start);
}

}  // namespace

void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<std::uint32_t>& p, ReadForm form) {
  VisitValue(v, p, form, [&](std::uint32_t& x) { v.UInt(name, x); });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<std::int32_t>& p, ReadForm form) {
  VisitValue(v, p, form, [&](std::int32_t& x) { v.Int(name, x); });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<ds_string>& p, ReadForm form) {
  // A stored empty string leaves the value as it was (the archive's rule),
  // so a non-empty default survives an empty stored string.
  VisitValue(v, p, form, [&](ds_string& x) { v.String(name, x); });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<gfx::Vec3>& p, ReadForm form) {
  VisitValue(v, p, form, [&](gfx::Vec3& x) {
    v.BeginGroup(name);
    v.Float("x", x.x);
    v.Float("y", x.y);
    v.Float("z", x.z);
    v.EndGroup();
  });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<Point>& p, ReadForm form) {
  VisitValue(v, p, form, [&](Point& x) { v.IntPair(name, x.x, x.y); });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaColor& p, ColorStorage storage, ReadForm form) {
  MediaParamTB<std::uint32_t>& base = p;
  VisitValue(v, base, form, [&](std::uint32_t& x) {
    if (storage == ColorStorage::Dword) {
      v.Dword(name, x);
    } else {
      v.UInt(name, x);
    }
  });
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaRectangle& r) {
  v.BeginGroup(name);
  VisitParam(v, "left", r.left);
  VisitParam(v, "right", r.right);
  VisitParam(v, "lower", r.lower);
  VisitParam(v, "upper", r.upper);
  VisitParam(v, "extraA", r.extraA);
  VisitParam(v, "extraB", r.extraB);
  v.EndGroup();
}

void VisitParam(FieldVisitor& v, std::string_view name, MediaQuad& q) {
  static constexpr std::string_view kNames[4] = {"corner0", "corner1", "corner2", "corner3"};
  v.BeginGroup(name);
  for (std::size_t i = 0; i < q.corners.size(); ++i) VisitParam(v, kNames[i], q.corners[i]);
  v.EndGroup();
}

void VisitParam(FieldVisitor& v, std::string_view name, FontMediaParam& f) {
  v.BeginGroup(name);
  VisitField(v, f.height, f.height, [&](std::int32_t& x) { v.Int("height", x); });
  // The weight is a signed field stored with the unsigned primitive.
  VisitField(v, f.weight, f.weight, [&](std::int32_t& x) {
    auto u = static_cast<std::uint32_t>(x);
    v.UInt("weight", u);
    x = static_cast<std::int32_t>(u);
  });
  VisitField(v, f.italic, f.italic, [&](std::int32_t& x) { v.Int("italic", x); });
  VisitField(v, f.faceName, f.faceName, [&](ds_string& x) { v.String("faceName", x); });
  v.EndGroup();
}

void VisitParam(FieldVisitor& v, std::string_view name, RandomDuration& d) {
  v.BeginGroup(name);
  VisitParam(v, "min", d.min);
  VisitParam(v, "max", d.max);
  v.EndGroup();
}

void VisitSector(FieldVisitor& v, std::string_view centreName, std::string_view spreadName,
                 MediaSector& s, ReadForm form) {
  VisitParam(v, centreName, static_cast<MediaParamTB<std::uint32_t>&>(s), form);
  VisitParam(v, spreadName, s.spread, form);
}

}  // namespace vel
