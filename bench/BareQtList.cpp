// The least a Qt desktop program does to show a server's list: an
// application object, one shown QListWidget of the client's window size and
// font, and, as soon as the event loop runs, one HTTP GET of the File list on
// the UI thread, its rows split, decoded from code page 932 and put in as
// fixed-height rows (the same steps as ListBoxBench's QListWidget). It
// reports nothing itself: StartupBench learns when the rows are on screen
// the same way for it as for the client, through bench/PaintProbe.cpp.
//
//   BareQtList PORT
#include <QApplication>
#include <QListWidget>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <string>

#include "app/UiFont.h"
#include "protocol/HttpClient.h"
#include "protocol/ListText.h"
#include "support/Cp932.h"

namespace {

void FetchInto(QListWidget& list, const std::string& url) {
  try {
    THttpClient client;
    const std::string body = client.Get(url);
    const TListText rows = SplitListText(body);
    QStringList texts;
    texts.reserve(qsizetype(rows.Count()));
    for (size_t i = 0; i < rows.Count(); ++i) texts << FromCp932(rows[i]);
    list.addItems(texts);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "BareQtList: %s\n", error.what());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: BareQtList PORT\n");
    return 2;
  }
  const std::string url = std::string("http://127.0.0.1:") + argv[1] + "/GetFileList?dir=-1";
  QListWidget list;
  list.setFont(MainFormFont());
  list.setUniformItemSizes(true);
  list.resize(300, 340);
  list.show();
  QTimer::singleShot(0, &list, [&list, url] { FetchInto(list, url); });
  return QApplication::exec();
}
