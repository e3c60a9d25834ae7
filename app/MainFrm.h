#pragma once
#include <QMainWindow>
class TMainForm : public QMainWindow {
  Q_OBJECT
};
