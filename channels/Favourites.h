#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A channel as the user sees it: the server, the page (the broadcast space,
// 0 to 2) and the row's text, the bytes as the server sent them. The row's
// place in the list is no part of it: a server that adds a channel moves
// the rows after it.
struct TChannelKey {
  std::string server;  // "host:port"
  int32_t space = 0;
  std::string name;

  friend auto operator<=>(const TChannelKey&, const TChannelKey&) = default;
};

// A channel's mark and when it was last set or cleared (a clock only the
// order of whose values matters; the program gives seconds since the epoch).
// An unmarked entry is kept as long as the bound allows, so that a merge
// with an older copy that still has the mark does not bring it back.
struct TFavouriteEntry {
  bool favourite = false;
  int64_t changed = 0;

  friend bool operator==(const TFavouriteEntry&, const TFavouriteEntry&) = default;
};

// The favourite channels of every server and page, and the unmarks not yet
// forgotten. At most kMaxEntries are kept: beyond that the unmarked go
// first, then the marks, each the least recently changed first (of equal
// times, the smaller key).
class TFavourites {
 public:
  static constexpr std::size_t kMaxEntries = 2000;

  using TEntries = std::map<TChannelKey, TFavouriteEntry>;

  [[nodiscard]] bool IsFavourite(const TChannelKey& key) const;
  // Marks or unmarks the channel at `now`. An entry's time never goes back
  // and never runs ahead of `now` on its own: a change within the same
  // second as the one before keeps that one's time, and Apply lets it win
  // the earlier copy of its own entry. The entry just set is never the one
  // dropped for the bound. Returns false when nothing changed (it was
  // marked, or not, already).
  bool Set(const TChannelKey& key, bool favourite, int64_t now);

  // Takes each of `other`'s entries that is newer than this one's of its key
  // (a later change; of equal times the mark), then keeps the bound. The
  // same whichever side merges into which.
  void Merge(const TFavourites& other);
  // The same for entries read from elsewhere (a key twice: the newer wins).
  void Merge(std::vector<std::pair<TChannelKey, TFavouriteEntry>> entries);
  // Takes `changes`, made here after whatever this copy holds, over this
  // copy: each change wins unless this copy's entry of its key is later (of
  // equal times the change, made later within that second). Then keeps the
  // bound.
  void Apply(const TFavourites& changes);

  // Drops entries beyond `count`, in the bound's order.
  void KeepAtMost(std::size_t count) { Trim(count, nullptr); }

  [[nodiscard]] const TEntries& Entries() const { return entries_; }
  [[nodiscard]] std::size_t Size() const { return entries_.size(); }
  [[nodiscard]] bool Empty() const { return entries_.empty(); }

  friend bool operator==(const TFavourites&, const TFavourites&) = default;

 private:
  void Take(const TChannelKey& key, const TFavouriteEntry& entry);
  void Trim(std::size_t count, const TChannelKey* keep);

  TEntries entries_;
};
