/*
 * Keeps one running time per row of the File list, in step with the rows it shows. Lengths, Fetch
 * and FileListAsked first call Follow, which stops the worker and refills the arrays when the rows
 * have changed. Fetch hands the indexes still open to a worker; LengthsArrived files its answers
 * by row and by key, and Notify bundles them into calls of changed.
 */
#include "app/FileLengths.h"

#include <QTimer>
#include <algorithm>

#include "app/Browsing.h"
#include "app/Resume.h"
#include "app/ServerSettings.h"
#include "protocol/RowKind.h"
#include "support/UiThread.h"
#include "widgets/ListBox.h"

TFileLengths::TFileLengths(const TServerSettings& server, const TBrowsing& browsing,
                           const TResumeKeeper& resume)
    : FServer(server), FBrowsing(browsing), FResume(resume) {}

TFileLengths::~TFileLengths() {
  Stop();
}

void TFileLengths::Attach(TListBox* files) {
  FFiles = files;
  FChangedTimer = std::make_unique<QTimer>();
  FChangedTimer->setSingleShot(true);
  QObject::connect(FChangedTimer.get(), &QTimer::timeout, [this] {
    // Restarted before the call, so the time changed itself takes counts towards the gap.
    FLastChanged.start();
    if (changed) changed();
  });
}

const std::vector<int32_t>& TFileLengths::Lengths() {
  Follow();
  return FLengths;
}

void TFileLengths::Stop() {
  FWorker.Terminate();
  FWorker = {};
}

void TFileLengths::FileListAsked() {
  // Rows that have already changed are taken up first; otherwise the next Follow would see them as
  // the new list and lift the hold too early.
  Follow();
  Stop();
  FHeld = true;
}

void TFileLengths::Fetch() {
  ASSERT_UI_THREAD();
  Follow();
  if (FHeld || FWorker) return;
  std::vector<int32_t> files = Wanted();
  if (files.empty()) return;
  FWorker =
      StartThread<TFileLengthsThread>(static_cast<IFileLengthsHost&>(*this), FServer.CreateHTTP(),
                                      FServer.BaseURL(), std::move(files));
}

std::string TFileLengths::KeyOf(std::string_view row) const {
  std::string key = FFolderKey;
  key += row;
  return key;
}

void TFileLengths::Follow() {
  if (!FFiles || FFiles->Rows() == FRowsOf) return;
  // Its indexes are of the rows gone.
  Stop();
  // Holding the rows also keeps their address from being reused, so comparing pointers is enough
  // to notice a new list.
  FRowsOf = FFiles->Rows();
  FHeld = false;
  const int count = FFiles->Count();
  FLengths.assign(size_t(count), -1);
  FAsked.assign(size_t(count), false);
  // Control bytes part the key's pieces: no row the server lists holds them.
  FFolderKey = FServer.host + ':' + std::to_string(FServer.port) + '\x1e';
  // Folders a and b on host h, port 80, give h:80, 1e, a, 1f, b, 1f, 1e; KeyOf adds the row text.
  for (const std::string& folder : FBrowsing.Folders()) FFolderKey += folder + '\x1f';
  FFolderKey += '\x1e';
  TWatchKey folderKey = FResume.FolderKey(FBrowsing.Folders());
  for (int i = 0; i < count; ++i) {
    const std::string_view row = FFiles->Item(i);
    if (IsDirectoryRow(row)) continue;
    if (const auto kept = FKept.find(KeyOf(row)); kept != FKept.end()) {
      FLengths[size_t(i)] = kept->second;
      // Marks a kept failure (-1) as asked too, so Wants passes over it.
      FAsked[size_t(i)] = true;
    } else if (const std::optional<int32_t> played = FResume.KnownLength(folderKey, row)) {
      FLengths[size_t(i)] = *played;
    }
  }
}

bool TFileLengths::Wants(int index) const {
  return index >= 0 && index < int(FLengths.size()) && FLengths[size_t(index)] < 0 &&
         !FAsked[size_t(index)] && !IsDirectoryRow(FFiles->Item(index));
}

std::vector<int32_t> TFileLengths::Wanted() const {
  std::vector<int32_t> files;
  std::vector<bool> taken(FLengths.size(), false);
  auto take = [&](int index) {
    if (!Wants(index) || taken[size_t(index)]) return;
    taken[size_t(index)] = true;
    files.push_back(index);
  };
  // The rows in view first.
  const int first = FFiles->indexAt(QPoint(0, 0)).row();
  if (first >= 0) {
    int last = FFiles->indexAt(QPoint(0, FFiles->viewport()->height() - 1)).row();
    // No row at the bottom edge means the rows end above it: the last one shown closes the range.
    if (last < 0) last = FFiles->ShownCount() - 1;
    for (int shown = first; shown <= last; ++shown) take(FFiles->IndexOfShown(shown));
  }
  // The rest follow by index: with 4 and 2 in view of six recordings, the order is 4, 2, 0, 1, 3,
  // 5.
  for (int i = 0; i < int(FLengths.size()); ++i) take(i);
  return files;
}

void TFileLengths::LengthsArrived(std::vector<TFileLength> lengths, bool last) {
  ASSERT_UI_THREAD();
  // Let go even when the rows no longer match, or Fetch would take the worker for a running one.
  if (last) FWorker = {};
  // The worker is stopped before other rows come: these are of the rows shown.
  if (!FFiles || FFiles->Rows() != FRowsOf) return;
  for (const TFileLength& length : lengths) {
    if (length.file < 0 || length.file >= int32_t(FLengths.size())) continue;
    FAsked[size_t(length.file)] = true;
    FLengths[size_t(length.file)] = std::max(length.seconds, int32_t(-1));
    // A full map is emptied whole; the lengths of the rows shown stay in FLengths.
    if (FKept.size() >= kMaxKept) FKept.clear();
    FKept[KeyOf(FFiles->Item(length.file))] = length.seconds;
  }
  Notify();
}

void TFileLengths::Notify() {
  if (!FChangedTimer || FChangedTimer->isActive()) return;
  // 100 ms after the last call the timer waits 150 ms; after 400 ms, or before any call, it waits
  // 0.
  const qint64 since = FLastChanged.isValid() ? FLastChanged.elapsed() : kChangedEvery.count();
  FChangedTimer->start(int(std::max<qint64>(0, kChangedEvery.count() - since)));
}
