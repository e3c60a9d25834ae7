/*
 * Holds one entry per channel key in an ordered map and reconciles copies of that map. Set, both
 * Merge overloads and Apply put their entries in first and call Trim after, so the map may pass
 * the bound only in between. Merges settle a clash through Take and Newer, while Apply lets the
 * incoming change win equal times.
 */
#include "channels/Favourites.h"

#include <algorithm>
#include <tuple>

namespace {

// Whether `a` is the newer of two entries of one key: the later change; of
// equal times the mark. Symmetric, so a merge gives the same either way.
[[nodiscard]] bool Newer(const TFavouriteEntry& a, const TFavouriteEntry& b) {
  return std::tuple(a.changed, a.favourite) > std::tuple(b.changed, b.favourite);
}

}  // namespace

bool TFavourites::IsFavourite(const TChannelKey& key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.favourite;
}

bool TFavourites::Set(const TChannelKey& key, bool favourite, int64_t now) {
  const auto [it, added] = entries_.try_emplace(key);
  TFavouriteEntry& entry = it->second;
  if (added) {
    if (!favourite) {
      // Nothing to unmark: no entry is made for it.
      entries_.erase(it);
      return false;
    }
    entry = {true, now};
  } else {
    if (entry.favourite == favourite) return false;
    entry.favourite = favourite;
    // With the clock set back, an entry marked at 100 and unmarked at 90 keeps 100, so Apply's >=
    // still takes the unmark over a copy marked at 100.
    entry.changed = std::max(now, entry.changed);
  }
  Trim(kMaxEntries, &it->first);
  return true;
}

void TFavourites::Merge(const TFavourites& other) {
  if (&other == this) return;
  for (const auto& [key, entry] : other.entries_) Take(key, entry);
  Trim(kMaxEntries, nullptr);
}

void TFavourites::Merge(std::vector<std::pair<TChannelKey, TFavouriteEntry>> entries) {
  for (auto& [key, entry] : entries) Take(key, entry);
  Trim(kMaxEntries, nullptr);
}

void TFavourites::Apply(const TFavourites& changes) {
  if (&changes == this) return;
  for (const auto& [key, change] : changes.entries_) {
    const auto [it, added] = entries_.try_emplace(key, change);
    if (!added && change.changed >= it->second.changed) it->second = change;
  }
  Trim(kMaxEntries, nullptr);
}

void TFavourites::Take(const TChannelKey& key, const TFavouriteEntry& entry) {
  const auto [it, added] = entries_.try_emplace(key, entry);
  if (!added && Newer(entry, it->second)) it->second = entry;
}

void TFavourites::Trim(std::size_t count, const TChannelKey* keep) {
  if (entries_.size() <= count) return;
  std::vector<TEntries::iterator> candidates;
  candidates.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (keep == nullptr || it->first != *keep) candidates.push_back(it);
  }
  // A kept key is no candidate: 3 entries, a count of 0 and one kept give an excess of 3 but only
  // 2 to drop.
  const std::size_t drop = std::min(entries_.size() - count, candidates.size());
  // Unmarked before marked, each the oldest first.
  const auto first = [](TEntries::iterator a, TEntries::iterator b) {
    // The key breaks ties, so equal maps drop the same entries.
    return std::tie(a->second.favourite, a->second.changed, a->first) <
           std::tie(b->second.favourite, b->second.changed, b->first);
  };
  // Only the split matters, not the order within it: at 2003 entries and a count of 2000, the
  // first 3 candidates are the ones to go.
  std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(drop),
                   candidates.end(), first);
  // Erasing from a map leaves iterators to its other entries valid.
  for (std::size_t i = 0; i < drop; ++i) entries_.erase(candidates[i]);
}
