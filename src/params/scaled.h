#pragma once
// Scaled views: an unsigned parameter (as the editor stores speeds, times and
// percentages) that keeps a derived value, result = offset + scale * value,
// up to date. The view observes itself: its control part is attached right
// after the undo record, so the undo record sees each change first.
//
// Only the unsigned value is stored in documents; scale, offset and the time
// state of the rate parameters are set by the owning class.
#include <cstdint>
#include <type_traits>

#include "params/media_param.h"

namespace vel {

using uchar = unsigned char;

namespace detail {
// offset + scale * value, in single precision.
float ScaledSum(std::uint32_t value, float scale, float offset);
// The sum truncated toward zero to an integer, low 8 bits kept. Defined for
// every float: NaN and magnitudes beyond any integer's low byte give 0.
uchar LowByteOf(float sum);
// Truncates toward zero to int, saturating at the int range; NaN gives 0.
int TruncToInt(float x);
}  // namespace detail

template <class R>
class UINTSclaleTo : public MediaParamT<std::uint32_t>,
                     public MediaControlT<MediaParamT<std::uint32_t>> {
  static_assert(std::is_same_v<R, float> || std::is_same_v<R, uchar>,
                "a scaled view gives a float or a byte");

 public:
  explicit UINTSclaleTo(std::uint32_t value = 0, float scale = 1.0f, float offset = 0.0f)
      : MediaParamT<std::uint32_t>(value), scale_(scale), offset_(offset) {
    Attach(this);
  }
  // Copies value, scale and offset; the result is recomputed for the copy.
  UINTSclaleTo(const UINTSclaleTo& o)
      : MediaParamT<std::uint32_t>(o), MediaControlT<MediaParamT<std::uint32_t>>(),
        scale_(o.scale_), offset_(o.offset_) {
    Attach(this);
  }

  void OnChanged(MediaControl*) override {
    const float sum = detail::ScaledSum(Value(), scale_, offset_);
    if constexpr (std::is_same_v<R, float>) {
      result_ = sum;
    } else {
      result_ = detail::LowByteOf(sum);
    }
  }

  R Result() const { return result_; }
  float Scale() const { return scale_; }
  float Offset() const { return offset_; }
  // Changing scale or offset recomputes the result (observers are not told).
  void SetScale(float scale) {
    scale_ = scale;
    OnChanged(nullptr);
  }
  void SetOffset(float offset) {
    offset_ = offset;
    OnChanged(nullptr);
  }
  void SetScaleOffset(float scale, float offset) {
    scale_ = scale;
    offset_ = offset;
    OnChanged(nullptr);
  }

 private:
  R result_{};
  float scale_;
  float offset_;
};

template <class T>
class MediaFloat;

// A general scaled float (scale 1, offset 0 unless the owner says otherwise).
template <>
class MediaFloat<unsigned int> : public UINTSclaleTo<float> {
 public:
  using UINTSclaleTo<float>::UINTSclaleTo;
};

// A duration stored in hundredths of a second; Result() is in seconds.
class TimeParam : public UINTSclaleTo<float> {
 public:
  static constexpr float kHundredth = 0.01f;
  explicit TimeParam(std::uint32_t hundredths = 0) : UINTSclaleTo<float>(hundredths, kHundredth, 0.0f) {}
  float Seconds() const { return Result(); }
};

// A rate per second (Result()) turned into a travelled distance by Advance.
class MediaSpeedParam : public UINTSclaleTo<float> {
 public:
  // Longest interval one Advance covers: a pause does not make things jump.
  static constexpr float kMaxStep = 0.2f;

  using UINTSclaleTo<float>::UINTSclaleTo;

  // Advances by rate * (t - lastTime), the interval clamped to 0.2 s; a clock
  // that went backwards restarts from t and advances by nothing.
  void Advance(float t);

  float Step() const { return step_; }
  float Distance() const { return distance_; }
  float LastTime() const { return lastTime_; }

 private:
  float step_ = 0.0f;
  float distance_ = 0.0f;
  float lastTime_ = 0.0f;
};

// A rate per second (Result()) turned into a count of events due.
class PerSecondCounter : public UINTSclaleTo<float> {
 public:
  using UINTSclaleTo<float>::UINTSclaleTo;

  // n = rate * (t - lastTime), truncated toward zero. When n is not 0 the
  // clock moves to t and the fraction beyond n is dropped; otherwise it stays,
  // so fractions carry over until a whole event is due. Callers emit only
  // when n > 0 (a clock that went backwards gives n <= 0).
  int Count(float t);

  float LastTime() const { return lastTime_; }

 private:
  float lastTime_ = 0.0f;
};

// As PerSecondCounter, but returns rand() mod (2n + 1): a count from 0 to 2n
// with mean n. Always draws once from the generator; n <= 0 gives 0.
class PerSecondCounterRnd : public PerSecondCounter {
 public:
  using PerSecondCounter::PerSecondCounter;
  int Count(float t);
};

}  // namespace vel
