#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/CredentialStore.h"
#include "app/MainFrm.h"
#include "tests/ui/UiTestSupport.h"
#include "ui_MainFrm.h"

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
    TMainForm::ShowError = [this](const QString& text) { errors_ << text; };
  }

  void TearDown() override {
    form_.reset();
    (void)TCredentialStore(service_).Write({});
    TMainForm::SetHourglass(false);
  }

  TMainForm& Start() {
    form_ = std::make_unique<TMainForm>(TMainFormOptions{settingsPath_, service_, store_});
    return *form_;
  }
  void Stop() { form_.reset(); }

  void WriteSettings(const std::string& bytes) { WriteBytes(settingsPath_, bytes); }
  [[nodiscard]] std::string Settings() const { return ReadBytes(settingsPath_); }
  [[nodiscard]] Ui::TMainForm& C() const { return *form_->Controls(); }

  // The credential store of the test command; outside it the store may be missing.
  bool StoreWorks() const {
    const QString error = TCredentialStore(service_ + ".probe").Write("probe");
    (void)TCredentialStore(service_ + ".probe").Write({});
    return error.isEmpty();
  }

  QTemporaryDir dir_;
  QString settingsPath_;
  QString service_;
  QStringList errors_;
  std::shared_ptr<const TPasswordStore> store_;  // none: the real store under service_
  std::unique_ptr<TMainForm> form_;
};
