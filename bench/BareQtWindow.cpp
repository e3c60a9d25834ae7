// The least a Qt desktop program does before talking to a server: an
// application object, one shown window, and one HTTP GET sent as soon as the
// event loop runs. StartupBench times it beside the client.
//
//   BareQtWindow PORT
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "protocol/HttpClient.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: BareQtWindow PORT\n");
    return 2;
  }
  const std::string url = std::string("http://127.0.0.1:") + argv[1] + "/GetFileList?dir=-1";
  QWidget window;
  window.resize(300, 340);
  window.show();
  QTimer::singleShot(0, &window, [url] {
    try {
      THttpClient client;
      (void)client.Get(url);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "BareQtWindow: %s\n", error.what());
    }
  });
  return QApplication::exec();
}
