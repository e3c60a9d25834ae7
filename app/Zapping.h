#pragma once

#include <optional>
#include <string>
#include <vector>

#include "channels/Zapping.h"

class TBrowsing;
class TFavouriteKeeper;
class TListBox;
class TPageControl;
class TPlayback;

// The channel pages as a TV: favourites listed first in their page with a
// star, marked and unmarked on the selected row; the next and the previous
// channel of a page as it is shown, wrapping at the ends; and the channel
// that played before the current one, on any page. Every request names the
// server's index of the channel, never its place on screen. UI thread only.
class TZapping {
 public:
  TZapping(TBrowsing& browsing, TPlayback& playback, TFavouriteKeeper& favourites);
  // The page control, for the page shown and to switch to another; the
  // channel lists (their browsing's) show their favourites from now on.
  void Attach(TPageControl* pages);

  // The user picked the row selected in channel list `list`.
  void PlayChannel(const TListBox& list);
  // Plays the row of server index `index` on channel page `page`.
  void PlayChannel(int page, int index);
  // Plays the channel `step` rows after the one selected on the page shown
  // (before it for a negative step), among the rows shown in their order
  // (a find leaves some out), wrapping.
  void Step(int step);
  // Plays the channel that played before the current one; when it is on
  // another page, that page is shown and the channel plays once its list is in.
  void PlayPrevious();
  // Marks the selected row of the page shown as a favourite, or unmarks it.
  void ToggleFavourite();
  // The same for row `index` of channel page `page`.
  void ToggleFavourite(int page, int index);
  // Whether row `index` of channel page `page` is a favourite.
  [[nodiscard]] bool IsFavourite(int page, int index) const;

  // The user chose a page: a channel waiting for its page's list is dropped.
  void PageChanged() { FWaiting.reset(); }
  // The list of broadcast space `space` was filled.
  void ChannelListShown(int space);

 private:
  // The order of channel page `page`'s rows: favourites first.
  [[nodiscard]] std::vector<int> FavouritesFirst(int page) const;
  [[nodiscard]] int Page() const;
  [[nodiscard]] std::string Name(int page, int index) const;
  // Shows the page's rows in their order (favourites first), the selected
  // channel staying selected.
  void ShowOrder(int space);
  // Selects row `index` of the page's list and plays it.
  void SelectAndPlay(int page, int index);

  TBrowsing& FBrowsing;
  TPlayback& FPlayback;
  TFavouriteKeeper& FFavourites;
  TPageControl* FPages = nullptr;
  TChannelHistory FHistory;
  // The previous channel, while its page's list is on its way.
  std::optional<TChannelKey> FWaiting;
};
