#pragma once

#include <cstdint>

#include "server/ListText.h"
#include "server/RowMeasuring.h"

// What every request worker reports to the window. The window implements it;
// a worker gets it at construction and calls it only on the UI thread, from
// its completion step, and only while it is the current worker.
class IRequestHost {
 public:
  // The busy state ends: the window forgets its current worker, the cursor
  // returns to the default and the status text is emptied.
  virtual void EndRequest() = 0;

 protected:
  ~IRequestHost() = default;
};

// What the listing workers deliver. The rows come split already, and the
// rows of the two lists also measured when the worker was given the list's
// metrics; an empty or failed reply gives no rows.
class IListingHost : public IRequestHost {
 public:
  // The File page's rows; afterwards the file list is no longer due for a reload.
  virtual void FileListArrived(TMeasuredRows rows) = 0;
  // The rows of the channel list of broadcast space `space` (0 to 2).
  virtual void ChannelListArrived(int32_t space, TMeasuredRows rows) = 0;
  // The qualities the server offers; afterwards the quality list is no
  // longer due for a reload.
  virtual void QualityListArrived(TListText rows) = 0;

 protected:
  ~IListingHost() = default;
};
