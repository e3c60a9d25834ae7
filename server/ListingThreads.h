#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/HttpThread.h"
#include "server/ListText.h"

class IListingHost;

// Lists a directory of the server's files for the File page: the top level
// for index -1, else the directory at that row of the list on screen.
class TGetFileListThread : public THttpThread {
 public:
  TGetFileListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                     const std::string& baseUrl, int32_t dirIndex);

 protected:
  void Execute() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  TListText FRows;
};

// Lists the channels of one broadcast space (0 to 2) for that space's page.
class TGetChannelListThread : public THttpThread {
 public:
  TGetChannelListThread(IListingHost& host, std::unique_ptr<THttpClient> http,
                        const std::string& baseUrl, int32_t space);

 protected:
  void Execute() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  int32_t FSpace;
  TListText FRows;
};

// Fetches the qualities the server offers.
class TGetSettingInfoThread : public THttpThread {
 public:
  TGetSettingInfoThread(IListingHost& host, std::unique_ptr<THttpClient> http, std::string baseUrl);

 protected:
  void Execute() override;
  void Apply() override;

 private:
  IListingHost& FHost;
  TListText FRows;
};
