/*
 * Drives the window through rounds of nine steps, one for each call of Step, by setting a list row
 * and calling the form's click handler directly. The single counter step_ gives both the place in
 * the round and the round's number, which rotates the rows picked. The order matters: the first
 * PickFile and WalkOut work on the folder that WalkIntoFolder left open. A step that goes wrong
 * records a fault and returns, and the next call goes on with the following step.
 */
#include "bench/SoakScenario.h"

#include <QPushButton>
#include <QVariant>
#include <cstdio>
#include <optional>
#include <string_view>

#include "app/MainFrm.h"
#include "bench/SoakWorld.h"
#include "protocol/RowKind.h"
#include "tests/fixtures/RawHttp.h"
#include "tests/ui/SliderDrag.h"
#include "tests/ui/UiTestSupport.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

using namespace std::chrono_literals;

// The rows of `list` that `match` accepts.
template <typename Match>
std::vector<int> RowsWhere(const TListBox* list, Match match) {
  std::vector<int> rows;
  for (int i = 0; i < list->Count(); ++i) {
    if (match(list->Item(i))) rows.push_back(i);
  }
  return rows;
}

// Leaves out "..", so WalkOut can take a match as proof that the top list is back.
bool IsFolder(std::string_view row) {
  return IsDirectoryRow(row) && row != "..";
}

}  // namespace

TSoakScenario::TSoakScenario(TSoakWorld& world, Clock::time_point start)
    : world_(world), start_(start) {}

// Defined here because the header only declares TRawConnection, and unique_ptr needs the whole
// type to delete it.
TSoakScenario::~TSoakScenario() = default;

void TSoakScenario::Step() {
  const size_t step = step_ % kStepsPerRound;
  if (step == 0) WalkIntoFolder();
  if (step == 1) PickFile(true);
  if (step == 2) DragBar();
  if (step == 3) PressSeekButton();
  if (step == 4) WalkOut();
  if (step == 5) PickFile(false);
  // Steps 6, 7 and 8 become pages 1, 2 and 3.
  if (step >= 6) PickChannel(int(step) - 5);
  // Moves on even after a fault. The ninth step takes step_ from 8 to 9, which completes round 0.
  if (++step_ % kStepsPerRound == 0) ++tally_.rounds;
  // The user looks at the result before the next step.
  Pump(250ms);
}

bool TSoakScenario::AtRoundStart() const {
  return step_ % kStepsPerRound == 0;
}

void TSoakScenario::Fault(const std::string& what) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_);
  char stamp[16];
  // Minutes do not wrap into hours: 3725 s gives "62:05 ".
  std::snprintf(stamp, sizeof stamp, "%02ld:%02ld ", long(seconds.count() / 60),
                long(seconds.count() % 60));
  tally_.faults.push_back(stamp + what);
  std::fprintf(stderr, "fault at %s\n", tally_.faults.back().c_str());
}

bool TSoakScenario::WaitIdle() {
  TMainForm& form = world_.Form();
  if (WaitUntil([&] { return !form.Session().requests.Busy(); }, 20s)) return true;
  Fault("a request of the window did not end within 20 s");
  return false;
}

void TSoakScenario::ShowPage(int page) {
  TPageControl* pages = world_.Form().Controls()->PageControl1;
  if (pages->currentIndex() == page) return;
  pages->setCurrentIndex(page);
  ++tally_.pageChanges;
  // The result can be dropped, as a timeout has already been recorded as a fault.
  WaitIdle();
}

void TSoakScenario::WalkIntoFolder() {
  ShowPage(kPageFile);
  TListBox* list = world_.Form().Controls()->ListBox1;
  const std::vector<int> folders = RowsWhere(list, IsFolder);
  if (folders.empty()) return Fault("no folder in the File list");
  list->SetItemIndex(folders.front());
  world_.Form().ListBox1Click();
  if (!WaitIdle()) return;
  if (list->Count() == 0 || list->Item(0) != "..") return Fault("the folder did not open");
  ++tally_.folderWalks;
}

void TSoakScenario::WalkOut() {
  TListBox* list = world_.Form().Controls()->ListBox1;
  if (list->Count() == 0 || list->Item(0) != "..") return Fault("not in the folder");
  list->SetItemIndex(0);
  world_.Form().ListBox1Click();
  if (!WaitIdle()) return;
  if (RowsWhere(list, IsFolder).empty()) return Fault("the top of the File list did not come");
  ++tally_.folderWalks;
}

void TSoakScenario::PickFile(bool inFolder) {
  TListBox* list = world_.Form().Controls()->ListBox1;
  const std::vector<int> files =
      RowsWhere(list, [](std::string_view row) { return !IsDirectoryRow(row); });
  if (files.empty()) return Fault(inFolder ? "no recording in the folder" : "no recording");
  // With two recordings in the folder, rounds 0, 1 and 2 take the first, the second and the first
  // again.
  const int row = files[Round() % files.size()];
  ExpectPlayer(
      [&] {
        list->SetItemIndex(row);
        world_.Form().ListBox1Click();
      },
      "a recording's pick");
  ++tally_.picks;
}

void TSoakScenario::PickChannel(int page) {
  ShowPage(page);
  TListBox* list = world_.Form().Controls()->ListBox2;
  if (page == 2) list = world_.Form().Controls()->ListBox3;
  if (page == 3) list = world_.Form().Controls()->ListBox4;
  // Must come before the modulo below, which would divide by zero on an empty list.
  if (list->Count() == 0) return Fault("an empty channel list");
  const int row = int(Round() % size_t(list->Count()));
  ExpectPlayer(
      [&] {
        list->SetItemIndex(row);
        world_.Form().ListBox2Click(list);
      },
      "a channel's pick");
  ++tally_.picks;
}
