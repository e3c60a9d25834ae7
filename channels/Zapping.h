#pragma once

#include <optional>
#include <vector>

#include "channels/Favourites.h"

// The order a channel page shows its rows in: the favourites first, then
// the others, each group in the server's order. `favourite[i]` says whether
// the server's row i is a favourite; the result holds the server's indexes
// as shown, every one once.
[[nodiscard]] std::vector<int> ShownOrder(const std::vector<bool>& favourite);

// The channel `step` rows after `current` (before it when `step` is
// negative) in the shown `order`, wrapping at the ends; both are the
// server's indexes. With no `current` in the order (none selected, -1),
// the first shown row for a step forward, the last for a step back. None
// for an empty order.
[[nodiscard]] std::optional<int> Zap(const std::vector<int>& order, int current, int step);

// The channel playing and the one that played before it, on any page, like
// a TV's "last channel" key: playing the previous channel makes the one it
// replaces the previous one, so the key toggles between the two.
class TChannelHistory {
 public:
  // `channel` started playing. Playing the current channel again changes
  // nothing.
  void Played(const TChannelKey& channel);

  [[nodiscard]] const std::optional<TChannelKey>& Current() const { return current_; }
  [[nodiscard]] const std::optional<TChannelKey>& Previous() const { return previous_; }

 private:
  std::optional<TChannelKey> current_;
  std::optional<TChannelKey> previous_;
};
