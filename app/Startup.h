#pragma once

#include <future>
#include <memory>

#include "app/CredentialStore.h"
#include "app/MainFrm.h"
#include "common/Result.h"
#include "rows/RowMeasuring.h"
#include "settings/Settings.h"

// What start-up learns before the window is built, kept until the window is
// filled in.
struct TMainForm::TStartup {
  TResult<void> loaded;  // the settings file's reading
  TSettings settings;
  int firstPage = kPageSettings;
  // The credential store's answer, under way until taken.
  bool passwordAsked = false;
  std::future<TPasswordStore::ReadResult> password;
  // The first list's request, when it left before the window was built: its
  // status text and the metrics its list takes over once made.
  const char* firstListStatus = nullptr;
  std::shared_ptr<TLiveRowMetrics> firstListMetrics;
};
