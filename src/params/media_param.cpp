#include "params/media_param.h"

#include <algorithm>
#include <array>
#include <span>

namespace vel {

MediaParam::~MediaParam() {
  // Index walk: a Detach that touches the list cannot invalidate it.
  for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i]->Detach();
}

void MediaParam::AddObserver(MediaControl* c) { observers_.push_back(c); }

void MediaParam::RemoveObserver(MediaControl* c) { std::erase(observers_, c); }

void MediaParam::NotifyObservers(MediaControl* source) {
  // Walk a snapshot so that observers removed or added by a callback cannot
  // disturb the walk; a removed observer is skipped. Lists are short, so the
  // snapshot lives on the stack in the common case.
  constexpr std::size_t kInline = 8;
  const std::size_t n = observers_.size();
  std::array<MediaControl*, kInline> inlineCopy{};
  std::vector<MediaControl*> heapCopy;
  std::span<MediaControl*> snapshot;
  if (n <= kInline) {
    std::copy(observers_.begin(), observers_.end(), inlineCopy.begin());
    snapshot = std::span<MediaControl*>(inlineCopy.data(), n);
  } else {
    heapCopy = observers_;
    snapshot = heapCopy;
  }
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    MediaControl* c = snapshot[i];
    // Unchanged list: every entry is still present, skip the search.
    if (observers_.size() != n || observers_[i] != c) {
      if (std::find(observers_.begin(), observers_.end(), c) == observers_.end()) continue;
    }
    c->OnChanged(source);
  }
}

}  // namespace vel
