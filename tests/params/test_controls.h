#pragma once
// Observers for the parameter tests: they record what they were told.
#include <vector>

#include "params/media_param.h"

namespace vel::test {

// Counts notifications and remembers their sources; reports Detach.
class CountingControl final : public MediaControl {
 public:
  void OnChanged(MediaControl* source) override {
    ++count;
    sources.push_back(source);
  }
  void Detach() override { detached = true; }

  int count = 0;
  bool detached = false;
  std::vector<MediaControl*> sources;
};

// Records each value its target had when it was told.
template <class T>
class ValueRecorder final : public MediaControlT<MediaParamTB<T>> {
 public:
  void OnChanged(MediaControl*) override { seen.push_back(this->target_->Value()); }
  std::vector<T> seen;
};

}  // namespace vel::test
