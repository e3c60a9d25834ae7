#include "app/ScreenReader.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QSlider>
#include <QTabBar>

#include "common/ClockText.h"
#include "ui_MainFrm.h"

namespace {

// The dynamic property that marks the window's position bar.
constexpr char kPositionBar[] = "tavelinPositionBar";

QString Clock(int seconds) {
  return QString::fromStdString(ClockText(seconds));
}

// The position bar as a screen reader sees it: a slider whose value reads
// as the position and the length.
class TPositionBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TPositionBarAccessible(QSlider* bar) : QAccessibleWidget(bar, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return TScreenReader::PositionText(*Bar());
    return QAccessibleWidget::text(t);
  }
  QVariant currentValue() const override { return Bar()->value(); }
  // A screen reader's move is the user's, as a key on the bar is.
  void setCurrentValue(const QVariant& value) override { Bar()->setValue(value.toInt()); }
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return Bar()->singleStep(); }

 private:
  [[nodiscard]] QSlider* Bar() const { return static_cast<QSlider*>(widget()); }
};

QAccessibleInterface* PositionBarFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QSlider") || !object->property(kPositionBar).toBool()) {
    return nullptr;
  }
  return new TPositionBarAccessible(static_cast<QSlider*>(object));
}

void NameAfterPage(QTabWidget* pages, QWidget* page, QWidget* control) {
  control->setAccessibleName(pages->tabText(pages->indexOf(page)));
}

}  // namespace

void TScreenReader::NameControls(Ui::TMainForm& c) {
  static const bool installed = [] {
    QAccessible::installFactory(PositionBarFactory);
    return true;
  }();
  (void)installed;
  c.PageControl1->setAccessibleName(QStringLiteral("ページ"));
  c.PageControl1->tabBar()->setAccessibleName(QStringLiteral("ページ"));
  NameAfterPage(c.PageControl1, c.TabSheet1, c.ListBox1);
  NameAfterPage(c.PageControl1, c.TabSheet2, c.ListBox2);
  NameAfterPage(c.PageControl1, c.TabSheet4, c.ListBox3);
  NameAfterPage(c.PageControl1, c.TabSheet5, c.ListBox4);
  c.TrackBar1->setProperty(kPositionBar, true);
  c.TrackBar1->setAccessibleName(QStringLiteral("再生位置"));
  // A text box reads the label that names it.
  const std::pair<QLabel*, QWidget*> labelled[] = {
      {c.Label1, c.Edit1}, {c.Label2, c.Edit2},     {c.Label3, c.Edit3}, {c.Label4, c.Edit4},
      {c.Label7, c.Edit5}, {c.Label5, c.ComboBox1}, {c.Label8, c.Edit6}, {c.Label6, c.Edit7},
  };
  for (const auto& [label, box] : labelled) label->setBuddy(box);
  // The quality box's drop-down list is a control of its own.
  c.ComboBox1->view()->setAccessibleName(c.Label5->text());
  c.Button1->setAccessibleName(QStringLiteral("VLC を選ぶ"));
}

QString TScreenReader::PositionText(const QSlider& bar) {
  if (bar.maximum() <= 0) return Clock(bar.value());
  return Clock(bar.value()) + QStringLiteral(" / ") + Clock(bar.maximum());
}
