#pragma once

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rows/RowMeasuring.h"
#include "workers/HttpThread.h"

class IListingHost;

// The two list workers below split the reply and, when given the metrics of
// the list the rows are for (read once the reply is in), also decode and
// measure every row on the worker's side, on several cores for a long list.
// The UI thread then only puts the rows in.
//
// A list takes the first rows of a reply up to a bound and drops the rest,
// with one warning in the log: a reply within the body limit can hold
// sixteen million empty rows. A row taken keeps its index in the server's
// list, which every request names.

// The most rows the File list and a channel list take.
inline constexpr size_t kMaxListRows = 1'000'000;
// The most qualities the settings page takes: they fill a drop-down, on the
// UI thread, and a server offers a handful.
inline constexpr size_t kMaxQualityRows = 1'000;

// Lists a directory of the server's files for the File page: the top level
// for index -1, else the directory at that row of the list on screen.
class TGetFileListThread : public THttpThread {
 public:
  TGetFileListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                     const std::string& baseUrl, int32_t dirIndex,
                     TRowMetricsSource metrics = nullptr);

 protected:
  void Fetch() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  TRowMetricsSource FMetrics;
  TMeasuredRows FRows;
};

// Lists the channels of one broadcast space (0 to 2) for that space's page.
class TGetChannelListThread : public THttpThread {
 public:
  TGetChannelListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                        const std::string& baseUrl, int32_t space,
                        TRowMetricsSource metrics = nullptr);

 protected:
  void Fetch() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  int32_t FSpace;
  TRowMetricsSource FMetrics;
  TMeasuredRows FRows;
};

// Fetches the qualities the server offers, decoded on the worker's side.
class TGetSettingInfoThread : public THttpThread {
 public:
  TGetSettingInfoThread(IListingHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl);

 protected:
  void Fetch() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  QStringList FQualities;
};
