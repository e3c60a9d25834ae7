#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/HttpThread.h"

class TListBox;

// Lists a directory of the server's files into ListBox1: the top level for
// index -1, else the directory at that row of the list on screen.
class TGetFileListThread : public THttpThread {
 public:
  TGetFileListThread(std::unique_ptr<THttpClient> http, const std::string& baseUrl,
                     int32_t dirIndex);

 protected:
  void Completed() override;
};

// Lists the channels of one broadcast space into that space's list.
class TGetChannelListThread : public THttpThread {
 public:
  TGetChannelListThread(std::unique_ptr<THttpClient> http, const std::string& baseUrl,
                        int32_t space, TListBox* listBox);

 protected:
  void Completed() override;

 private:
  TListBox* FListBox;  // not owned; one of the window's channel lists
};

// Fetches the qualities the server offers into ComboBox1 and brings the
// chosen quality into their range.
class TGetSettingInfoThread : public THttpThread {
 public:
  TGetSettingInfoThread(std::unique_ptr<THttpClient> http, std::string baseUrl)
      : THttpThread(std::move(http), std::move(baseUrl)) {}

 protected:
  void Execute() override;
  void Completed() override;

 private:
  std::string FQualityList;
};
