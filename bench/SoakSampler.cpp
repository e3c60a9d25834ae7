/*
 * Samples the memory, threads and descriptors of client and server into a CSV row at each tick of
 * a Qt timer. The constructor writes the header and the first row, then the ticks call Sample()
 * through the event loop, so rows come only while the scenario lets that loop run. The row count,
 * not the clock, ends the sampling.
 */
#include "bench/SoakSampler.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "bench/ProcStats.h"
#include "bench/SoakWorld.h"

namespace {

// The load average of the last minute, as /proc/loadavg gives it.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string first;
  in >> first;
  return first;
}

// What the client's heap holds in live allocations, in KiB: unlike the
// resident size, without the free memory that the allocator keeps.
long HeapInUseKiB() {
  // Blocks that malloc maps directly are counted in hblkhd, not in uordblks, so both are added.
  const struct mallinfo2 info = mallinfo2();
  return long((info.uordblks + info.hblkhd) / 1024);
}

double MiB(long kib) {
  return double(kib) / 1024.0;
}

}  // namespace

TSoakSampler::TSoakSampler(TSoakWorld& world, const std::string& csvPath, int interval, int seconds,
                           Clock::time_point start)
    : world_(world), csv_(csvPath), interval_(interval), seconds_(seconds), start_(start) {
  if (!csv_) throw std::runtime_error("cannot write " + csvPath);
  csv_ << "elapsed_s,client_rss_kib,client_threads,client_fds,server_rss_kib,server_threads,"
          "server_fds,players,client_heap_kib\n";
  // Qt's default coarse timer may be 5% off, half a second at a 10 s interval.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Sample(); });
  Sample();
  timer_.start(interval_ * 1000);
}

void TSoakSampler::Sample() {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const TProcStats client = ReadProcStats(::getpid());
  const TProcStats server = ReadProcStats(world_.ServerPid());
  const int players = TSoakWorld::LivePlayers();
  world_.ReadServerLog();
  const long heap = HeapInUseKiB();
  char row[160];
  std::snprintf(row, sizeof row, "%.1f,%ld,%d,%d,%ld,%d,%d,%d,%ld\n", elapsed, client.rssKiB,
                client.threads, client.fds, server.rssKiB, server.threads, server.fds, players,
                heap);
  // Flushed at each row, so an aborted run keeps its samples.
  csv_ << row << std::flush;
  // A line a minute on the terminal.
  if ((rows_ * interval_) % 60 == 0) {
    std::printf(
        "%5.1f min  client %5.1f MiB (heap %4.1f) %3d threads %3d fds | server %4.1f MiB %2d "
        "threads %3d fds | players %d | requests %ld | load %s\n",
        elapsed / 60, MiB(client.rssKiB), MiB(heap), client.threads, client.fds, MiB(server.rssKiB),
        server.threads, server.fds, players, world_.Requests(), LoadAverage().c_str());
    std::fflush(stdout);
  }
  ++rows_;
  // Row 0 was taken at the start, hence the minus one: 1800 s at 10 s ends with row 181.
  if ((rows_ - 1) * interval_ >= seconds_) {
    finished_ = true;
    timer_.stop();
  }
}
