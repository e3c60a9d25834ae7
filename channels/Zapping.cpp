/*
 * Orders a page's rows, steps through that order and keeps the channels played; Zap searches for
 * the server's index but counts its steps in shown rows.
 */
#include "channels/Zapping.h"

#include <algorithm>
#include <cstddef>

std::vector<int> ShownOrder(const std::vector<bool>& favourite) {
  std::vector<int> order;
  order.reserve(favourite.size());
  for (std::size_t i = 0; i < favourite.size(); ++i) {
    // Two passes keep each group in order: favourites at 1 and 3 of four rows give 1, 3, 0, 2.
    if (favourite[i]) order.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < favourite.size(); ++i) {
    if (!favourite[i]) order.push_back(static_cast<int>(i));
  }
  return order;
}

std::optional<int> Zap(const std::vector<int>& order, int current, int step) {
  if (order.empty()) return std::nullopt;
  const auto n = static_cast<long long>(order.size());
  const auto it = std::find(order.begin(), order.end(), current);
  // A step of 0 counts as forward here.
  if (it == order.end()) return step >= 0 ? order.front() : order.back();
  const long long at = it - order.begin();
  // % keeps the sign: from 0 by -1 among 5 rows, -1 becomes 4.
  const long long to = ((at + step) % n + n) % n;
  return order[static_cast<std::size_t>(to)];
}

void TChannelHistory::Played(const TChannelKey& channel) {
  if (current_ == channel) return;
  previous_ = std::move(current_);
  current_ = channel;
}
