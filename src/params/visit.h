#pragma once
// Persistence of parameters through a FieldVisitor (see document/persist.h).
// A parameter is stored as its bare value, no header; the owning class picks
// the primitive where there is a choice (colours) and the reading form:
//
//   Raw        the value read is stored silently
//   Set        SetValue(value read): observers told only when it differs
//   SetNotify  SetValue(value read), then NotifyObservers(null) regardless
//
// Writing stores the value only; the form does not matter. When a read
// delivers nothing (the archive ran out, a malformed JSON value) the
// parameter keeps its value and nobody is told.
#include <cstdint>
#include <string_view>

#include "document/persist.h"
#include "params/color.h"
#include "params/duration.h"
#include "params/font.h"
#include "params/media_param.h"
#include "params/spatial.h"

namespace vel {

// The primitive a colour is stored with; both are 4 bytes in the archive.
enum class ColorStorage : std::uint8_t { Dword, UInt };

// UInt.
void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<std::uint32_t>& p,
                ReadForm form = ReadForm::Raw);
// Int.
void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<std::int32_t>& p,
                ReadForm form = ReadForm::Raw);
// String. A stored empty string reads as the empty string.
void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<ds_string>& p,
                ReadForm form = ReadForm::Raw);
// Three Float (x, y, z) in a group.
void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<gfx::Vec3>& p,
                ReadForm form = ReadForm::Raw);
// IntPair (x, y).
void VisitParam(FieldVisitor& v, std::string_view name, MediaParamTB<Point>& p,
                ReadForm form = ReadForm::Raw);
// Dword or UInt, as the owner stores it.
void VisitParam(FieldVisitor& v, std::string_view name, MediaColor& p, ColorStorage storage,
                ReadForm form = ReadForm::Raw);
// A colour must say how it is stored.
void VisitParam(FieldVisitor& v, std::string_view name, MediaColor& p,
                ReadForm form = ReadForm::Raw) = delete;

// Six Int, raw, in a group: left, right, lower, upper, extraA, extraB.
void VisitParam(FieldVisitor& v, std::string_view name, MediaRectangle& r);
// Corners 0 to 3, each three Float (x, y, z), raw, in a group.
void VisitParam(FieldVisitor& v, std::string_view name, MediaQuad& q);
// height Int, weight UInt, italic Int, faceName String, all raw, in a group.
void VisitParam(FieldVisitor& v, std::string_view name, FontMediaParam& f);
// min then max, each UInt, raw, in a group; `random` is not stored.
void VisitParam(FieldVisitor& v, std::string_view name, RandomDuration& d);
// A sector's centre and spread as two UInt fields of the enclosing level, for
// owners that store both together (others visit the two values themselves).
void VisitSector(FieldVisitor& v, std::string_view centreName, std::string_view spreadName,
                 MediaSector& s, ReadForm form = ReadForm::Raw);

}  // namespace vel
