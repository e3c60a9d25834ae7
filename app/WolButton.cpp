// The "WOL" button of the settings page: wakes the server's machine.
#include <memory>

#include "app/MainFrm.h"
#include "common/IntFromText.h"
#include "ui_MainFrm.h"
#include "wol/WolSender.h"
#include "workers/WolThread.h"

void TMainForm::Button9Click() {
  int32_t port = IntFromText(SettingText(ui->Edit7), -1);
  if (port <= 0 || port > 65535) port = FPort;

  // Failing to make the socket is the one error the user is told of, so the
  // socket is opened here, at once. The packet itself goes out quietly or not
  // at all from a worker of its own: looking up the host's name may take as
  // long as its name server makes it. The worker is none of the window's
  // requests, so page changes neither wait for it nor end it.
  TResult<std::unique_ptr<TWolSender>> sender = TWolSender::Open();
  if (!sender) {
    ShowError(QString::fromStdString(sender.Error()));
    return;
  }
  StartThread<TWolThread>(std::move(sender.Value()), SettingText(ui->Edit6),
                          ui->CheckBox1->isChecked(), SettingText(ui->Edit1), port);
}
