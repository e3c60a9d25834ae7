#pragma once

#include <QDir>
#include <QFile>
#include <cstdint>

// What this process holds right now, read from /proc.
namespace ProcessCounts {

inline int Entries(const char* folder) {
  return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}
// Threads of the process.
inline int Threads() {
  return Entries("/proc/self/task");
}
// Open file descriptors (the one that lists them included).
inline int Descriptors() {
  return Entries("/proc/self/fd");
}

// A "Vm...:" line of /proc/self/status in KiB; -1 when it cannot be read.
inline int64_t StatusKiB(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray name = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(name))
      return line.mid(name.size()).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

// Starts the peak resident size over from the present one; false when the
// system does not allow it.
inline bool ResetPeakMemory() {
  QFile refs("/proc/self/clear_refs");
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

}  // namespace ProcessCounts
