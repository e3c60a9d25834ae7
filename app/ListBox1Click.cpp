// A pick in the File page's list: open a directory, or play a file.
#include "app/MainFrm.h"
#include "app/StatusTexts.h"
#include "protocol/RowKind.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"
#include "workers/ListingThreads.h"
#include "workers/PlayThreads.h"

void TMainForm::ListBox1Click(QObject* sender) {
  const int index = ui->ListBox1->ItemIndex();
  if (index < 0) return;
  // Browsing counts too: closing the window then asks the server to stop.
  FStreaming = true;
  const std::string_view row = ui->ListBox1->Item(index);
  if (IsDirectoryRow(row)) {
    // The rows stay until the reply replaces them.
    StartRequest<TGetFileListThread>(kStatusFileList, TCursor::Hourglass,
                                     static_cast<IListingHost&>(*this), CreateHTTP(), FBaseURL,
                                     index, ui->ListBox1->LiveRowMetrics());
    return;
  }
  // The user's pick plays the file from its beginning; a restart from
  // seeking plays it from the offset the seek stored.
  if (sender) FStartTime = 0;
  StopPlayer();
  StartRequest<TPlayFileThread>(kStatusStreamStart, TCursor::Hourglass,
                                static_cast<IStreamHost&>(*this), CreateHTTP(), FBaseURL, index,
                                FQuality, FStartTime);
}
