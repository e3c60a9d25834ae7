#include "app/MainFrm.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "app/CredentialStore.h"
#include "app/Startup.h"
#include "app/UiFont.h"
#include "common/Tick.h"
#include "support/UiThread.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

TMainForm* MainForm = nullptr;

std::function<void(const QString&)> TMainForm::ShowError = [](const QString& text) {
  QMessageBox::critical(MainForm, QCoreApplication::applicationName(), text);
};

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent)
    : QMainWindow(parent),
      FTickSource(TickCount),
      ui(new Ui::TMainForm),
      FOptions(std::move(options)) {
  MainForm = this;
  if (!FOptions.passwordStore) {
    FOptions.passwordStore = std::make_shared<TCredentialStore>(FOptions.credentialService);
  }
  ReadSettingsAtStart();
  AskForTheFirstList();
  AskForThePassword();
  ui->setupUi(this);
  // Title bar: system menu, minimize and close; no maximize button.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(MainFormFont());
  resize(300, 340);

  ui->StatusBar1->setFixedHeight(19);
  ui->StatusBar1->setSizeGripEnabled(true);
  FStatusPanel = new QLabel(ui->StatusBar1);
  FStatusPanel->setObjectName("StatusPanel");
  ui->StatusBar1->addWidget(FStatusPanel, 1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(10000);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire half a second early
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(1000);

  // The position bar spans Panel1, whose buttons stand at fixed places.
  ui->Panel1->installEventFilter(this);

  WireHandlers();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  MainForm = nullptr;
  delete ui;
}

void TMainForm::WireHandlers() {
  Ui::TMainForm* c = ui;
  connect(c->PageControl1, &TPageControl::UserPageChange, this, &TMainForm::PageControl1Change);
  connect(c->Edit1, &QLineEdit::textChanged, this, &TMainForm::Edit1Change);
  connect(c->Edit2, &QLineEdit::textChanged, this, &TMainForm::Edit2Change);
  connect(c->Edit3, &QLineEdit::textChanged, this, &TMainForm::Edit3Change);
  connect(c->Edit4, &QLineEdit::textChanged, this, &TMainForm::Edit4Change);
  connect(c->Edit5, &QLineEdit::textChanged, this, &TMainForm::Edit5Change);
  // `activated` comes from the user's pick only, never from the program's selection.
  connect(c->ComboBox1, &QComboBox::activated, this, &TMainForm::ComboBox1Change);
  connect(c->Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
  connect(c->Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
  connect(c->Button9, &QPushButton::clicked, this, &TMainForm::Button9Click);
  connect(c->ListBox1, &TListBox::Click, this, [this] { ListBox1Click(ui->ListBox1); });
  for (TListBox* list : {c->ListBox2, c->ListBox3, c->ListBox4}) {
    connect(list, &TListBox::Click, this, [this, list] { ListBox2Click(list); });
  }
  for (QPushButton* button :
       {c->Button3, c->Button4, c->Button5, c->Button6, c->Button7, c->Button8}) {
    connect(button, &QPushButton::clicked, this,
            [this, button] { ButtonClick(button->property("Tag").toInt()); });
  }
  FTrackBarChange =
      connect(c->TrackBar1, &QSlider::valueChanged, this, &TMainForm::TrackBar1Change);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &TMainForm::Timer2Timer);
  // The application's idle event: once after each batch of events.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainForm::ApplicationEvents1Idle);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->Panel1 && event->type() == QEvent::Resize) {
    ui->TrackBar1->setGeometry(0, 0, ui->Panel1->width(), 24);
  }
  return QMainWindow::eventFilter(watched, event);
}

std::unique_ptr<THttpClient> TMainForm::CreateHTTP() const {
  auto http = std::make_unique<THttpClient>();
  if (!FUsername.empty() && !FPassword.empty()) {
    http->SetBasicAuthentication(FUsername, FPassword);
  }
  return http;
}

void TMainForm::SetTrackPosition(int32_t value) {
  ASSERT_UI_THREAD();
  disconnect(FTrackBarChange);
  ui->TrackBar1->setValue(value);
  FTrackBarChange =
      connect(ui->TrackBar1, &QSlider::valueChanged, this, &TMainForm::TrackBar1Change);
}

void TMainForm::SetStatusText(const QString& text) {
  ASSERT_UI_THREAD();
  FStatusPanel->setText(text);
}

QString TMainForm::StatusText() const {
  return FStatusPanel->text();
}

void TMainForm::SetHourglass(bool on) {
  ASSERT_UI_THREAD();
  if (on) {
    if (!QGuiApplication::overrideCursor()) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  }
}

void TMainForm::ShowBusy(const char* status, TCursor cursor) {
  if (status) SetStatusText(QString::fromUtf8(status));
  SetHourglass(cursor == TCursor::Hourglass);
}

void TMainForm::TerminateCurrentRequest() {
  // The worker runs on until its request ends, but it is no longer current.
  FHttpThread.Terminate();
  FHttpThread = {};
}
