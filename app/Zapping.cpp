/*
 * Ties the three channel lists to playback, favourites and the play history. A page's number is
 * its space plus one, and rows are addressed by item index, not by their place after SetOrder.
 * Requests to play end in PlayChannel(page, index), which records the channel before starting it.
 * PlayPrevious may need a list that is not there yet: it leaves the channel in FWaiting, and
 * ChannelListShown picks it up. Attach has to run first, since it sets FPages and the callbacks.
 */
#include "app/Zapping.h"

#include <QString>
#include <QTimer>
#include <utility>

#include "app/Browsing.h"
#include "app/Favourites.h"
#include "app/Playback.h"
#include "widgets/ListBox.h"
#include "widgets/PageControl.h"

namespace {

constexpr int kChannelSpaces = 3;

// The row of `list` whose text is `name`, or -1.
int RowNamed(const TListBox& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Item(i) == name) return i;
  }
  return -1;
}

}  // namespace

TZapping::TZapping(TBrowsing& browsing, TPlayback& playback, TFavouriteKeeper& favourites)
    : FBrowsing(browsing), FPlayback(playback), FFavourites(favourites) {}

void TZapping::Attach(TPageControl* pages) {
  FPages = pages;
  for (int space = 0; space < kChannelSpaces; ++space) {
    const int page = space + 1;
    TListBox* list = FBrowsing.ListOfPage(page);
    list->SetRowMarks([this, page](int row) {
      TRowMark mark;
      if (IsFavourite(page, row)) {
        mark.favourite = true;
        mark.description = QStringLiteral("お気に入り");
      }
      return mark;
    });
    list->SetRowActions([this, page](int row) {
      const QString text = IsFavourite(page, row) ? QStringLiteral("お気に入りから外す")
                                                  : QStringLiteral("お気に入りに追加");
      return std::vector<TRowAction>{{text, [this, page, row] { ToggleFavourite(page, row); }}};
    });
  }
  // These callbacks and the lists' own hold `this`, so this object has to outlive their use.
  FFavourites.changed = [this](int space) { ShowOrder(space); };
  FBrowsing.channelListShown = [this](int space) { ChannelListShown(space); };
}

int TZapping::Page() const {
  return FPages ? FPages->ActivePageIndex() : kNoPage;
}

std::string TZapping::Name(int page, int index) const {
  return std::string(FBrowsing.ListOfPage(page)->Item(index));
}

bool TZapping::IsFavourite(int page, int index) const {
  const int space = SpaceOfPage(page);
  const TListBox* list = FBrowsing.ListOfPage(page);
  if (space < 0 || index < 0 || index >= list->Count()) return false;
  return FFavourites.IsFavourite(space, list->Item(index));
}

std::vector<int> TZapping::FavouritesFirst(int page) const {
  const TListBox* list = FBrowsing.ListOfPage(page);
  if (SpaceOfPage(page) < 0) return {};
  // Indexed by item index, not by place on screen: {false, true, false} makes item 1 the
  // favourite.
  std::vector<bool> favourite(static_cast<size_t>(list->Count()));
  for (int i = 0; i < list->Count(); ++i) favourite[static_cast<size_t>(i)] = IsFavourite(page, i);
  return ::ShownOrder(favourite);
}

void TZapping::ShowOrder(int space) {
  TListBox* list = FBrowsing.ListOfPage(space + 1);
  list->SetOrder(FavouritesFirst(space + 1));
  list->RowMarksChanged();
}

void TZapping::PlayChannel(const TListBox& list) {
  // The list is recognised by its address; one that belongs to no channel page plays nothing. A
  // negative ItemIndex is turned away by the overload called here.
  for (int page = 1; page <= kChannelSpaces; ++page) {
    if (FBrowsing.ListOfPage(page) == &list) PlayChannel(page, list.ItemIndex());
  }
}

void TZapping::PlayChannel(int page, int index) {
  const int space = SpaceOfPage(page);
  const TListBox* list = FBrowsing.ListOfPage(page);
  if (space < 0 || index < 0 || index >= list->Count()) return;
  // Playing anything now drops a channel still waiting for its list.
  FWaiting.reset();
  FHistory.Played(FFavourites.Key(space, list->Item(index)));
  FPlayback.PlayChannel(index);
}

void TZapping::SelectAndPlay(int page, int index) {
  FBrowsing.ListOfPage(page)->SetItemIndex(index);
  PlayChannel(page, index);
}

void TZapping::Step(int step) {
  const int page = Page();
  if (SpaceOfPage(page) < 0) return;
  const TListBox& list = *FBrowsing.ListOfPage(page);
  // Places on screen turned into item indexes: of five rows, with favourite 4 on top and row 1
  // left out by a find, `shown` is {4, 0, 2, 3}.
  std::vector<int> shown(static_cast<size_t>(list.ShownCount()));
  for (int i = 0; i < list.ShownCount(); ++i) shown[static_cast<size_t>(i)] = list.IndexOfShown(i);
  const std::optional<int> to = Zap(shown, list.ItemIndex(), step);
  if (to) SelectAndPlay(page, *to);
}

void TZapping::PlayPrevious() {
  const std::optional<TChannelKey>& previous = FHistory.Previous();
  // Another server's channel is none of this one's.
  if (!previous || previous->server != FFavourites.Key(0, {}).server) return;
  const int page = previous->space + 1;
  if (page == Page()) {
    const int row = RowNamed(*FBrowsing.ListOfPage(page), previous->name);
    if (row >= 0) {
      SelectAndPlay(page, row);
      return;
    }
  } else {
    // The server plays the channels of the list it listed last: the page's
    // list is fetched first, as a visit of the page does.
    FPages->SetActivePageIndex(page);
    FBrowsing.ShowPage(page);
  }
  // Reached after a page switch, or when the page shown has no row of that name. Set after the
  // switch, since a PageChanged call during it would empty FWaiting again.
  FWaiting = previous;
}

void TZapping::ChannelListShown(int space) {
  ShowOrder(space);
  // Taken out whichever space was filled, so the filling of another space's list drops the waiting
  // channel.
  const std::optional<TChannelKey> waiting = std::exchange(FWaiting, std::nullopt);
  if (!waiting || waiting->space != space) return;
  // Played once the list's worker has ended: a request started within its
  // report would be taken for the one that ended.
  QTimer::singleShot(0, FPages, [this, page = space + 1, name = waiting->name] {
    // The page may have changed between the report and this call. The row is looked up by name
    // only now, in the list as it then stands.
    if (Page() != page) return;
    const int row = RowNamed(*FBrowsing.ListOfPage(page), name);
    if (row >= 0) SelectAndPlay(page, row);
  });
}

void TZapping::ToggleFavourite() {
  const int page = Page();
  if (SpaceOfPage(page) < 0) return;
  ToggleFavourite(page, FBrowsing.ListOfPage(page)->ItemIndex());
}

void TZapping::ToggleFavourite(int page, int index) {
  const int space = SpaceOfPage(page);
  const TListBox* list = FBrowsing.ListOfPage(page);
  if (space < 0 || index < 0 || index >= list->Count()) return;
  // The list is not touched here: reordering and marking are left to the `changed` callback set in
  // Attach.
  FFavourites.Set(space, list->Item(index), !IsFavourite(page, index));
}
