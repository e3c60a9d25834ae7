#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

#include "support/Cp932.h"
#include "support/Thread.h"
#include "workers/ListingHost.h"

// Stands in for the window where a worker reports: it records every call, in
// order, and keeps the busy state the way the window does. Used on the UI
// thread only, like the window.
class TRecordingHost : public IListingHost {
 public:
  void EndRequest() override {
    calls.push_back("EndRequest");
    current = {};
    busy = false;
  }
  void FileListArrived(TMeasuredRows rows) override {
    Record("FileList", rows.bytes);
    measured.push_back(std::move(rows));
  }
  void ChannelListArrived(int32_t space, TMeasuredRows rows) override {
    Record("ChannelList" + std::to_string(space), rows.bytes);
    measured.push_back(std::move(rows));
  }
  void QualityListArrived(QStringList qualities) override {
    calls.push_back("QualityList:" + ToCp932(qualities.join('|')));
  }

  // The calling order of a handler that starts a request.
  template <class T, class... Args>
  void StartRequest(Args&&... args) {
    current.Terminate();
    busy = true;
    current = StartThread<T>(std::forward<Args>(args)...);
  }

  // "FileList:a|b" and the like, one entry per call.
  std::vector<std::string> calls;
  // What each file or channel list delivery brought, measurements included.
  std::vector<TMeasuredRows> measured;
  TThreadRef current;
  bool busy = false;

 private:
  void Record(const std::string& what, const TListText& rows) {
    std::string entry = what + ":";
    for (size_t i = 0; i < rows.Count(); ++i) {
      if (i) entry += '|';
      entry += rows[i];
    }
    calls.push_back(entry);
  }
};
