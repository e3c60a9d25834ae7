#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

// These need windows.h first.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>
#else
#include <QDir>
#include <QFile>
#endif

// What this process holds right now: read from /proc on Linux, asked of the
// system on Windows.
namespace ProcessCounts {

#ifdef _WIN32
// Threads of the process.
inline int Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}
// Open handles, the Windows counterpart of descriptors.
inline int Descriptors() {
  DWORD count = 0;
  return GetProcessHandleCount(GetCurrentProcess(), &count) ? int(count) : -1;
}
// The peak ("VmHWM") or present ("VmRSS") working set in KiB; -1 otherwise.
inline int64_t StatusKiB(const char* field) {
  PROCESS_MEMORY_COUNTERS counters{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
  if (std::strcmp(field, "VmHWM") == 0) return int64_t(counters.PeakWorkingSetSize / 1024);
  if (std::strcmp(field, "VmRSS") == 0) return int64_t(counters.WorkingSetSize / 1024);
  return -1;
}
// Windows cannot start the peak over.
inline bool ResetPeakMemory() {
  return false;
}
#else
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
#endif

}  // namespace ProcessCounts
