// A library StartupBench preloads (LD_PRELOAD) into the program it starts,
// to learn from outside when that program's first list of rows is on
// screen. Nothing is compiled into the client for this: the probe watches
// two calls Qt's widget library makes into Qt's GUI library, which every
// widget program makes the same way, and passes both on unchanged.
//
// - QCoreApplication::sendSpontaneousEvent: how a widget is told to paint
//   itself. Once a Paint event to the viewport of an item view (QListView,
//   QListWidget, the client's list box) holding at least PAINT_PROBE_ROWS
//   rows has been handled, the rows are drawn into the window's backing
//   store, not yet on screen.
// - QBackingStore::flush: how the drawn frame goes to the screen (the
//   platform's window). The first flush of that window after it is the
//   moment measured: its steady-clock time, in nanoseconds as decimal text
//   and a newline, is written once to descriptor PAINT_PROBE_FD.
//
// Why this and not something else: a hook read from the environment inside
// the client would be benchmark code shipped to users; Qt's painting log
// (QT_LOGGING_RULES="qt.widgets.painting=true") tells when a widget was drawn
// but not whether the list had rows, and writing a line for every widget
// slows the window with many widgets more than the bare one. The probe costs
// both programs the same: a load of one small library and a comparison per
// painted widget. Should Qt stop making either call across its libraries,
// the probe never reports and the benchmark says so; it cannot report early.
//
// At load the probe takes its settings out of the environment, LD_PRELOAD
// included, so that nothing the program starts is probed or sees them.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

// The two calls, under the names Qt's libraries link them by.
#define SEND_SPONTANEOUS_EVENT "_ZN16QCoreApplication20sendSpontaneousEventEP7QObjectP6QEvent"
#define BACKING_STORE_FLUSH "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"

namespace {

using TSend = bool (*)(QObject*, QEvent*);
using TFlush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

// Read once, before main; painting and flushing then happen on the UI
// thread only, so the rest needs no lock.
int reportFd = -1;
int minRows = 1;
QWindow* armedWindow = nullptr;  // holds a list with rows drawn, not yet flushed

void* Next(const char* symbol) {
  void* next = dlvsym(RTLD_NEXT, symbol, "Qt_6");
  if (next == nullptr) next = dlsym(RTLD_NEXT, symbol);
  if (next == nullptr) std::abort();  // the program would not work without it
  return next;
}

// The window of `receiver` when it is the viewport of an item view holding
// at least minRows rows, else null.
QWindow* WindowOfListWithRows(QObject* receiver) {
  if (!receiver->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(receiver);
  auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget());
  if (view == nullptr || view->viewport() != widget || view->model() == nullptr) return nullptr;
  if (view->model()->rowCount(view->rootIndex()) < minRows) return nullptr;
  return widget->window()->windowHandle();
}

void Report() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::string line =
      std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) + "\n";
  (void)!write(reportFd, line.data(), line.size());
  close(reportFd);
  reportFd = -1;
}

__attribute__((constructor)) void TakeSettings() {
  if (const char* fd = std::getenv("PAINT_PROBE_FD")) {
    reportFd = std::atoi(fd);
    fcntl(reportFd, F_SETFD, FD_CLOEXEC);
  }
  if (const char* rows = std::getenv("PAINT_PROBE_ROWS")) minRows = std::max(1, std::atoi(rows));
  unsetenv("PAINT_PROBE_FD");
  unsetenv("PAINT_PROBE_ROWS");
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" bool ProbedSendSpontaneousEvent(QObject* receiver,
                                           QEvent* event) __asm__(SEND_SPONTANEOUS_EVENT);
extern "C" void ProbedFlush(QBackingStore* store, const QRegion& region, QWindow* window,
                            const QPoint& offset) __asm__(BACKING_STORE_FLUSH);

extern "C" bool ProbedSendSpontaneousEvent(QObject* receiver, QEvent* event) {
  static const auto next = reinterpret_cast<TSend>(Next(SEND_SPONTANEOUS_EVENT));
  const bool paint = event->type() == QEvent::Paint;
  const bool handled = next(receiver, event);
  if (paint && reportFd >= 0 && armedWindow == nullptr) {
    armedWindow = WindowOfListWithRows(receiver);
  }
  return handled;
}

extern "C" void ProbedFlush(QBackingStore* store, const QRegion& region, QWindow* window,
                            const QPoint& offset) {
  static const auto next = reinterpret_cast<TFlush>(Next(BACKING_STORE_FLUSH));
  next(store, region, window, offset);
  if (reportFd >= 0 && armedWindow != nullptr && window == armedWindow) Report();
}
