#include "app/MainFrm.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTimer>

#include "app/KeysWindow.h"
#include "app/PlayerFileDialog.h"
#include "app/ScreenReader.h"
#include "app/SettingsBoxes.h"
#include "app/UiFont.h"
#include "app/WindowKeys.h"
#include "support/Cp932.h"
#include "support/Log.h"
#include "ui_MainFrm.h"
#include "widgets/ListBox.h"

namespace {

// The window's own events: every close goes through FormClose, and the
// position bar spans Panel1, whose buttons stand at fixed places.
class TWindowEvents : public QObject {
 public:
  // Holds the widgets themselves, not the form's Ui object: the window's
  // destructor deletes that before its children, and events still come here
  // meanwhile.
  TWindowEvents(TMainForm& form, QWidget* panel, QWidget* bar)
      : QObject(&form), form_(form), panel_(panel), bar_(bar) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &form_ && event->type() == QEvent::Close) {
      bool close = true;
      form_.FormClose(close);
      if (close) return false;
      event->ignore();
      return true;
    }
    if (watched == panel_ && event->type() == QEvent::Resize) {
      bar_->setGeometry(0, 0, panel_->width(), 24);
    }
    return false;
  }

 private:
  TMainForm& form_;
  QWidget* panel_;
  QWidget* bar_;
};

std::function<void(const QString&)> ErrorShower(TMainFormOptions& options, QWidget* window) {
  if (options.showError) return std::move(options.showError);
  return [window](const QString& text) {
    QMessageBox::critical(window, QCoreApplication::applicationName(), text);
  };
}

QTimer* MakeTimer(QObject* parent, const char* name, int interval) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(name);
  timer->setInterval(interval);
  return timer;
}

// The frame, the font and the status bar's one panel.
QLabel* DressWindow(QMainWindow& window, Ui::TMainForm& c) {
  // Title bar: system menu, minimize and close; no maximize button.
  window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFont(MainFormFont());
  window.resize(300, 340);
  c.StatusBar1->setFixedHeight(19);
  c.StatusBar1->setSizeGripEnabled(true);
  auto* panel = new QLabel(c.StatusBar1);
  panel->setObjectName("StatusPanel");
  c.StatusBar1->addWidget(panel, 1);
  return panel;
}

// The wait for a sleeping server follows the settings page's boxes; Esc
// calls a wait off.
void WireWakeWait(TMainForm& f, Ui::TMainForm* c) {
  const auto setUp = [&f, c] { f.Session().wake.SetUp(WakeSetup(*c)); };
  QObject::connect(c->Edit6, &QLineEdit::textChanged, &f, setUp);
  QObject::connect(c->Edit7, &QLineEdit::textChanged, &f, setUp);
  QObject::connect(c->CheckBox1, &QCheckBox::toggled, &f, setUp);
  QObject::connect(c->WaitForServerBox, &QCheckBox::toggled, &f, setUp);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &f);
  escape->setObjectName("CancelWaitShortcut");
  escape->setEnabled(false);
  f.Session().wake.waitingChanged = [escape = QPointer<QShortcut>(escape)](bool waiting) {
    if (escape) escape->setEnabled(waiting);
  };
  QObject::connect(escape, &QShortcut::activated, &f, [&f] { f.Session().wake.Cancel(); });
}

void Wire(TMainForm& f, Ui::TMainForm* c, QTimer* timer1, QTimer* timer2) {
  QObject::connect(c->PageControl1, &TPageControl::UserPageChange, &f,
                   &TMainForm::PageControl1Change);
  QObject::connect(c->Edit1, &QLineEdit::textChanged, &f, &TMainForm::Edit1Change);
  QObject::connect(c->Edit2, &QLineEdit::textChanged, &f, &TMainForm::Edit2Change);
  QObject::connect(c->Edit3, &QLineEdit::textChanged, &f, &TMainForm::Edit3Change);
  QObject::connect(c->Edit4, &QLineEdit::textChanged, &f, &TMainForm::Edit4Change);
  QObject::connect(c->Edit5, &QLineEdit::textChanged, &f, &TMainForm::Edit5Change);
  // `activated` comes from the user's pick only, never from the program's selection.
  QObject::connect(c->ComboBox1, &QComboBox::activated, &f, &TMainForm::ComboBox1Change);
  QObject::connect(c->Button1, &QPushButton::clicked, &f, &TMainForm::Button1Click);
  QObject::connect(c->Button2, &QPushButton::clicked, &f, &TMainForm::Button2Click);
  QObject::connect(c->Button9, &QPushButton::clicked, &f, &TMainForm::Button9Click);
  QObject::connect(c->ListBox1, &TListBox::Click, &f, &TMainForm::ListBox1Click);
  // Shift+Enter or the row's menu: the recording from its start.
  QObject::connect(c->ListBox1, &TListBox::StartOver, &f,
                   [&f, c] { f.Session().PickFileRow(*c->ListBox1, true); });
  for (TListBox* list : {c->ListBox2, c->ListBox3, c->ListBox4}) {
    QObject::connect(list, &TListBox::Click, &f, [&f, list] { f.ListBox2Click(list); });
  }
  for (QPushButton* button :
       {c->Button3, c->Button4, c->Button5, c->Button6, c->Button7, c->Button8}) {
    QObject::connect(button, &QPushButton::clicked, &f,
                     [&f, button] { f.ButtonClick(button->property("Tag").toInt()); });
  }
  QObject::connect(c->TrackBar1, &QSlider::valueChanged, &f, &TMainForm::TrackBar1Change);
  WireWakeWait(f, c);
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_F1), &f), &QShortcut::activated, &f,
                   &TMainForm::F1KeyPress);
  QObject::connect(timer1, &QTimer::timeout, &f, &TMainForm::Timer1Timer);
  QObject::connect(timer2, &QTimer::timeout, &f, &TMainForm::Timer2Timer);
  // The application's idle event: once after each batch of events.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &f,
                     &TMainForm::ApplicationEvents1Idle);
  }
}

}  // namespace

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent)
    : QMainWindow(parent),
      FSession(std::make_unique<TSession>(options)),
      FShowError(ErrorShower(options, this)),
      ui(new Ui::TMainForm) {
  // The first page's list is asked for before the window is built.
  FSession->StartUp();
  ui->setupUi(this);
  TScreenReader::NameControls(*ui);
  FSession->status.Attach(DressWindow(*this, *ui));
  Timer1 = MakeTimer(this, "Timer1", 10000);
  Timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire half a second early
  Timer2 = MakeTimer(this, "Timer2", 1000);
  auto* events = new TWindowEvents(*this, ui->Panel1, ui->TrackBar1);
  installEventFilter(events);
  ui->Panel1->installEventFilter(events);

  TSession& s = *FSession;
  s.closing.Attach(Timer1, [this] { close(); });
  s.browsing.Attach({ui->ListBox1, {ui->ListBox2, ui->ListBox3, ui->ListBox4}, ui->ComboBox1});
  s.playback.Attach(ui->TrackBar1, Timer2, this);
  s.ShowWatchMarks(*ui->ListBox1);
  s.finding.Attach({ui->ListBox1, ui->ListBox2, ui->ListBox3, ui->ListBox4}, ui->TabSheet1);
  s.zapping.Attach(ui->PageControl1);
  FKeys = std::make_unique<TWindowKeys>(*this, s.zapping);
  Wire(*this, ui, Timer1, Timer2);
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  delete ui;
}

void TMainForm::FormCreate() {
  TSession& s = *FSession;
  s.stored.TakeStoredPassword();
  const TSettings& settings = s.stored.AtStart();
  ui->Edit6->setText(FromCp932(settings.macAddress));
  ui->Edit7->setText(FromCp932(settings.wolPort));
  ui->CheckBox1->setChecked(settings.broadcast);
  ui->WaitForServerBox->setChecked(settings.waitForServer);
  resize(settings.width, settings.height);
  // Choosing the first page here runs no page change; that comes once the
  // boxes are filled.
  ui->PageControl1->SetActivePageIndex(s.stored.FirstPage());
  FillSettingsBoxes(*ui, s.server);
  s.stored.WatchPasswordChanges();
  if (!s.stored.Loaded()) {
    const QString error = QString::fromStdString(s.stored.LoadError());
    qCWarning(lcTavelin).noquote() << error;
    FShowError(error);
    return;
  }
  // Unless the first page's list has been asked for already, it is now.
  if (!s.browsing.FirstListAsked()) PageControl1Change();
}

void TMainForm::FormDestroy() {
  TSession& s = *FSession;
  // The current worker finishes on its own and touches nothing of ours.
  s.requests.Terminate();
  s.lengths.Stop();
  // The player is ended through its remote control.
  s.playback.StopPlayer();
  // A file that could not be read at start-up is never written over.
  if (!s.stored.Loaded()) return;
  const QStringList errors = s.stored.SaveAtEnd(WindowSettings(*this, *ui));
  // Nobody would click the box, and the program must end: the failure
  // stays in the log, where SaveAtEnd put it.
  if (FEndingWithoutTheUser) return;
  for (const QString& error : errors) FShowError(error);
}
