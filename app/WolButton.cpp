// The "WOL" button of the settings page: wakes the server's machine.
#include <exception>
#include <memory>

#include "app/MainFrm.h"
#include "common/IntFromText.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "ui_MainFrm.h"
#include "wol/WolSender.h"

void TMainForm::Button9Click() {
  int32_t port = IntFromText(SettingText(ui->Edit7), -1);
  if (port <= 0 || port > 65535) port = FPort;

  // Failing to make the socket is the one error the user is told of; the
  // packet itself goes out quietly or not at all.
  std::unique_ptr<TWolSender> sender;
  try {
    sender = std::make_unique<TWolSender>();
  } catch (const std::exception& e) {
    ShowError(QString::fromStdString(e.what()));
    return;
  }
  const TWolSendResult result = sender->Send(SettingText(ui->Edit6), ui->CheckBox1->isChecked(),
                                             SettingText(ui->Edit1), port);
  if (!result.sent) {
    qCWarning(lcTavelin) << "Wake-on-LAN packet not sent:" << FromCp932(result.error);
  }
}
