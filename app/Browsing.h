#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rows/RowMeasuring.h"
#include "workers/ListingHost.h"

class QComboBox;
class TClosing;
class TListBox;
class TRequestSlot;
struct TServerSettings;

// Bits of the reload flags.
enum : uint32_t {
  kReloadFileList = 1,     // fetch the file list again at the next visit of "File"
  kReloadQualityList = 4,  // fetch the quality list again at the next visit of "設定"
  // What a change of the server or the login makes due: every list it serves.
  kReloadServerLists = kReloadFileList | kReloadQualityList,
};

// Page indices of the page control: "File", three channel pages, "設定".
enum : int { kPageFile = 0, kPageSettings = 4, kNoPage = -1 };

// The broadcast space (0 to 2) a channel page shows; -1 for any other page.
[[nodiscard]] int SpaceOfPage(int page);

// Browsing the server: the list each page fetches and when, the folders of
// the File page, and the quality list of the settings page. UI thread only.
class TBrowsing : public IListingHost {
 public:
  // The widgets the lists go into.
  struct TLists {
    TListBox* files = nullptr;
    std::array<TListBox*, 3> channels{};  // by broadcast space
    QComboBox* qualities = nullptr;
  };

  TBrowsing(TServerSettings& server, TRequestSlot& requests, TClosing& closing);
  void Attach(const TLists& lists);

  // The list a page shows: the File page's, a channel page's; null for the
  // settings page and no page.
  [[nodiscard]] TListBox* ListOfPage(int page) const;
  [[nodiscard]] static bool HasList(int page);

  // Start-up, before the lists exist: asks for `page`'s list at once. Its
  // list takes the row metrics over once the event loop runs after the
  // lists are attached: by then a window shown at once has its final size,
  // which the rows are to be measured for (until then the worker waits).
  void StartFirstList(int page);
  [[nodiscard]] bool FirstListAsked() const { return FFirstListPage != kNoPage; }

  // Asks for a list page's list (the File page's top level, a channel
  // page's channels), its rows measured with `metrics`.
  void StartPageList(int page, TRowMetricsSource metrics);
  // Asks for `page`'s list again, whatever the reload flags say: a list
  // page's list (the File page's top level), the settings page's qualities.
  // The rows shown stay until the reply replaces them.
  void LoadPageList(int page);
  // The page shown changed to `page`: its list is fetched when due.
  void ShowPage(int page);
  // The user picked the folder at `index` of the File page's list.
  void OpenFolder(int index);
  // The server's qualities again, whatever the reload flags say.
  void FetchQualities();

  // The folders walked from the top to the File page's list shown, as
  // their rows name them.
  [[nodiscard]] const std::vector<std::string>& Folders() const { return FFolders; }
  // How many File lists have been put in so far: a new count, a new list
  // (another folder, or the same again, perhaps of another server).
  [[nodiscard]] uint64_t FileListsShown() const { return FFileListsShown; }

  // The server or the login changed: every list it serves is due again.
  void ServerChanged() { FReloadFlags |= kReloadServerLists; }
  [[nodiscard]] uint32_t ReloadFlags() const { return FReloadFlags; }
  void MarkForReload(uint32_t flags) { FReloadFlags |= flags; }
  // These lists are as the server has them: no visit fetches them again.
  void MarkLoaded(uint32_t flags) { FReloadFlags &= ~flags; }

  // Called as a File list is asked for (the top, a folder, ".."), before
  // the request goes out.
  std::function<void()> fileListAsked;

  // What the listing workers deliver.
  void EndRequest() override;
  bool ServerUnreachable() override;
  void FileListArrived(TMeasuredRows rows) override;
  void ChannelListArrived(int32_t space, TMeasuredRows rows) override;
  void QualityListArrived(QStringList qualities) override;

  // Called after a channel list was filled, with its broadcast space.
  std::function<void(int space)> channelListShown;

 private:
  TServerSettings& FServer;
  TRequestSlot& FRequests;
  TClosing& FClosing;
  TLists FLists;
  std::vector<std::string> FFolders;
  uint64_t FFileListsShown = 0;
  // Where the File page's list under way leads: the top (none), or the
  // folder row picked (".." goes up).
  std::optional<std::string> FFolderAsked;
  int FFirstListPage = kNoPage;
  std::shared_ptr<TLiveRowMetrics> FFirstListMetrics;
  // Every list is due for its first load.
  uint32_t FReloadFlags = kReloadServerLists;
};
