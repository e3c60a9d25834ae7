/*
 * Translates between the settings page's widgets and the program's values. Text leaves a box
 * through SettingText and enters it through FromCp932, while WindowSettings and WakeSetup read the
 * widgets afresh at each call and keep nothing.
 */
#include "app/SettingsBoxes.h"

#include <QSignalBlocker>

#include "app/ServerSettings.h"
#include "support/Cp932.h"
#include "ui_MainFrm.h"

std::string SettingText(const QLineEdit* box) {
  QString text = box->text();
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  return ToCp932(text);
}

void FillSettingsBoxes(Ui::TMainForm& c, const TServerSettings& server) {
  // Named objects, so the signals stay blocked until the function returns.
  const QSignalBlocker host(c.Edit1), ports(c.Edit2), player(c.Edit3), user(c.Edit4),
      password(c.Edit5);
  c.Edit1->setText(FromCp932(server.host));
  // Server port first: 80 and 90 show as "80,90", the form that Edit2Change splits at the comma.
  c.Edit2->setText(QString("%1,%2").arg(server.port).arg(server.vlcPort));
  c.Edit3->setText(FromCp932(server.vlcPath));
  c.Edit4->setText(FromCp932(server.username));
  c.Edit5->setText(FromCp932(server.password));
}

TSettings WindowSettings(const QMainWindow& window, const Ui::TMainForm& c) {
  TSettings settings;
  settings.activePage = c.PageControl1->ActivePageIndex();
  settings.macAddress = SettingText(c.Edit6);
  settings.broadcast = c.CheckBox1->isChecked();
  settings.wolPort = SettingText(c.Edit7);
  settings.waitForServer = c.WaitForServerBox->isChecked();
  // A minimized, maximized or full-screen window saves the size it returns to.
  const bool away =
      window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  // A window never shown at normal size may have no valid normal geometry; its present size is
  // then saved.
  const QSize size =
      away && window.normalGeometry().isValid() ? window.normalGeometry().size() : window.size();
  settings.width = size.width();
  settings.height = size.height();
  return settings;
}

TWakeWait::TSetup WakeSetup(const Ui::TMainForm& c) {
  return {SettingText(c.Edit6), c.CheckBox1->isChecked(), SettingText(c.Edit7),
          c.WaitForServerBox->isChecked()};
}
