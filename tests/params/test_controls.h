#pragma once
// Observers for the parameter tests: they record what they were told.
#include <vector>

#include "params/media_param.h"

namespace vel::test {

// Counts notifications and remembers their sources; reports Detach. Like
// every control it must leave its parameter before it dies: Watch adds it and
// the destructor removes it unless the parameter went first.
class CountingControl final : public MediaControl {
 public:
  CountingControl() = default;
  ~CountingControl() override {
    if (watched && !detached) watched->RemoveObserver(this);
  }
  void Watch(MediaParam& p) {
    watched = &p;
    p.AddObserver(this);
  }

  void OnChanged(MediaControl* source) override {
    ++count;
    sources.push_back(source);
  }
  void Detach() override { detached = true; }

  MediaParam* watched = nullptr;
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
