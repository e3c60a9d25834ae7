#pragma once

#include <QStringList>
#include <cstdint>

#include "rows/RowMeasuring.h"
#include "workers/RequestHost.h"

// What the listing workers deliver. The rows come split already, and the
// rows of the two lists also measured when the worker was given the list's
// metrics, the qualities decoded; an empty or failed reply gives no rows.
class IListingHost : public IRequestHost {
 public:
  // The File page's rows; afterwards the file list is no longer due for a reload.
  virtual void FileListArrived(TMeasuredRows rows) = 0;
  // The rows of the channel list of broadcast space `space` (0 to 2).
  virtual void ChannelListArrived(int32_t space, TMeasuredRows rows) = 0;
  // The qualities the server offers, decoded; afterwards the quality list is
  // no longer due for a reload.
  virtual void QualityListArrived(QStringList qualities) = 0;

 protected:
  ~IListingHost() = default;
};
