#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

#include "app/Session.h"

class QTimer;
class TKeysWindow;
class TListBox;
class TPlayerFileDialog;
class TWindowKeys;
namespace Ui {
class TMainForm;
}

// The program's one window: the widgets of MainFrm.ui and their handlers.
// Each handler only hands the user's action to the class that owns that
// behaviour (TSession's members) and shows what comes back.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(TMainFormOptions options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The classes that do the window's work.
  [[nodiscard]] TSession& Session() const { return *FSession; }
  [[nodiscard]] Ui::TMainForm* Controls() const { return ui; }

  // --- Handlers, each wired to its widget or event.
  void FormCreate();
  void FormDestroy();
  void PageControl1Change();
  void Edit1Change();
  void Edit2Change();
  void Edit3Change();
  void Edit4Change();
  void Edit5Change();
  void ComboBox1Change();
  void Button1Click();
  void Button2Click();
  void ListBox1Click();
  void ListBox2Click(TListBox* sender);
  void ButtonClick(int tag);
  void TrackBar1Change();
  // Every close of the window, the user's and the program's, comes here;
  // `close` set to false keeps the window open.
  void FormClose(bool& close);
  void Timer1Timer();
  void Timer2Timer();
  void ApplicationEvents1Idle();
  void Button9Click();
  // F1: the window listing the program's keys.
  void F1KeyPress();

  // The program ends with nobody there to answer it (a signal, the desktop
  // session's end): what goes wrong on the way out is logged, not shown.
  void EndWithoutTheUser() { FEndingWithoutTheUser = true; }

 private:
  std::unique_ptr<TSession> FSession;
  std::function<void(const QString&)> FShowError;
  bool FEndingWithoutTheUser = false;
  Ui::TMainForm* ui;
  QTimer* Timer1 = nullptr;
  QTimer* Timer2 = nullptr;
  std::unique_ptr<TPlayerFileDialog> FPlayerDialog;  // made at its first use
  std::unique_ptr<TKeysWindow> FKeysWindow;          // made at its first use
  // The channel keys; they go before the session they drive.
  std::unique_ptr<TWindowKeys> FKeys;
};
