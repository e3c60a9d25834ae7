#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/CredentialStore.h"
#include "app/MainFrm.h"
#include "tests/ui/UiTestSupport.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

// A window on a settings file in a temporary folder and a credential store
// entry of its own; errors meant for a message box are collected instead.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settingsPath_ = dir_.filePath("TavelinClient.ini");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    service_ = QString("TavelinClientTest.%1.%2").arg(info->test_suite_name(), info->name());
    service_.replace('/', '.');
  }

  void TearDown() override {
    form_.reset();
    (void)TCredentialStore(service_).Write({});
    TStatusBar::SetHourglass(false);
  }

  TMainForm& Start() {
    TMainFormOptions options;
    options.settingsPath = settingsPath_;
    options.credentialService = service_;
    options.passwordStore = store_;
    options.showError = [this](const QString& text) { errors_ << text; };
    options.tick = tick_;
    options.wakeTimes = wakeTimes_;
    form_ = std::make_unique<TMainForm>(std::move(options));
    return *form_;
  }
  void Stop() { form_.reset(); }

  void WriteSettings(const std::string& bytes) { WriteBytes(settingsPath_, bytes); }
  // Settings naming the server at `host`:`port`, `player` (with its remote
  // control on `rcPort` unless that is 0) and the page to open on, then `extra`.
  void WriteServerSettings(const std::string& host, uint16_t port, const std::string& player,
                           int page, uint16_t rcPort = 0, const std::string& extra = "") {
    WriteSettings("[System]\r\nHost=" + host + "\r\nPort=" + std::to_string(port) +
                  (rcPort ? "\r\nVLCPort=" + std::to_string(rcPort) : std::string()) +
                  "\r\nVLCPath=" + player + "\r\nActivePage=" + std::to_string(page) + "\r\n" +
                  extra);
  }
  // A player program that does nothing; with a player set the window does
  // not open on the settings page.
  std::string DoNothingPlayer() {
    const QString path = dir_.filePath("vlc");
    WriteBytes(path, "#!/bin/sh\n");
    return path.toStdString();
  }
  [[nodiscard]] std::string Settings() const { return ReadBytes(settingsPath_); }
  [[nodiscard]] Ui::TMainForm& C() const { return *form_->Controls(); }

  // True when no worker of the window runs.
  [[nodiscard]] bool Idle() const { return !form_->Session().requests.Busy(); }
  // The classes behind the window.
  [[nodiscard]] TSession& S() const { return form_->Session(); }
  // Waits up to `idleWait_` until the window is idle; false on time-out.
  [[nodiscard]] bool BecomesIdle() {
    return WaitUntil([this] { return Idle(); }, idleWait_);
  }
  // The same, a time-out failing the test.
  void WaitIdle() { ASSERT_TRUE(BecomesIdle()); }

  // The busy cursor is shown.
  static bool Hourglass() { return QGuiApplication::overrideCursor() != nullptr; }

  // The rows of `list`, joined by '|'.
  static std::string Rows(const TListBox* list) {
    std::string rows;
    for (int i = 0; i < list->Count(); ++i) {
      if (i) rows += '|';
      rows += list->Item(i);
    }
    return rows;
  }

  // The credential store of the test command; outside it the store may be missing.
  bool StoreWorks() const {
    const TResult<void> written = TCredentialStore(service_ + ".probe").Write("probe");
    (void)TCredentialStore(service_ + ".probe").Write({});
    return written.Ok();
  }

  QTemporaryDir dir_;
  QString settingsPath_;
  QString service_;
  QStringList errors_;
  std::shared_ptr<const TPasswordStore> store_;  // none: the real store under service_
  std::unique_ptr<TMainForm> form_;
  // The millisecond tick the window's position clock reads; none: the system's.
  std::function<uint32_t()> tick_;
  // The wait for a sleeping server: the program's own figures unless set.
  TWakeTimes wakeTimes_;
  std::chrono::milliseconds idleWait_ = std::chrono::seconds(10);  // for BecomesIdle
};
