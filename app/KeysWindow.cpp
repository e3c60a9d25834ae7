/*
 * Holds the table of the program's keys and the window that shows it. ProgramKeys gives out the
 * table as a span, MakeTable turns each entry into a row of three cells, and the TKeysWindow
 * constructor puts the result above a Close button. The rows are filled once, when the window is
 * made; Open only shows what is there.
 */
#include "app/KeysWindow.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The one list of the program's keys.
constexpr TProgramKey kKeys[] = {
    {"the window", "Ctrl+Tab, Ctrl+Shift+Tab; Tab, Shift+Tab",
     "moves between the pages; between the controls"},
    {"any list", "Up, Down, Home, End, Page Up, Page Down, a click",
     "selects a row, and the selection is a pick: a folder opens, a recording or channel plays"},
    {"any list", "Ctrl+F, or typing a character",
     "opens the find box under the list with what was typed: the list shows only the rows that "
     "match"},
    {"the find box", "Up, Down", "moves among the matches"},
    {"the find box", "Enter", "plays or opens the match selected, as a click on its row does"},
    {"the find box", "Esc", "empties and closes the box: the whole list shows again"},
    {"\"File\" page", "Ctrl+1, Ctrl+2, Ctrl+3; right click, Menu, Shift+F10 then an order",
     "shows the recordings in the server's order, by name, by length"},
    {"\"File\" list", "Shift+Enter; right click, Menu, Shift+F10 then \"最初から再生\"",
     "plays the recording selected from its beginning"},
    {"地デジ, BS, CS pages, outside a text box",
     "Ctrl+D; on the list: right click, Menu, Shift+F10 then \"お気に入りに追加\" / "
     "\"お気に入りから外す\"",
     "marks the selected channel as a favourite, or takes the mark off"},
    {"the window, outside a text box", "Ctrl+Down, Ctrl+Up",
     "plays the next or the previous channel of the channel page shown (favourites first), "
     "wrapping at the ends"},
    {"the window, outside a text box", "Ctrl+Backspace",
     "plays the channel that played before the current one, showing its page"},
    {"position bar (\"File\")", "Left, Right, Up, Down, Page Up, Page Down, Home, End; dragging",
     "seeks: the recording restarts from the position released"},
    {"\"File\"", "the buttons −60, −30, −15, +15, +30, +60", "seeks by that many seconds"},
    {"while waiting for the server", "Esc", "stops waiting for the server to wake"},
    {"the window", "F1", "shows this list of keys"},
    {"the window", "Alt+F4 (the close button)",
     "closes, after asking the server to stop streaming"},
};

QTableWidget* MakeTable(QWidget* parent) {
  const std::span<const TProgramKey> keys = ProgramKeys();
  // The row count comes from the span, so a new entry in kKeys needs no change here.
  auto* table = new QTableWidget(int(keys.size()), 3, parent);
  table->setObjectName("KeysTable");
  table->setAccessibleName(QStringLiteral("Keys"));
  table->setHorizontalHeaderLabels({"where", "key", "does"});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(true);
  for (int row = 0; row < int(keys.size()); ++row) {
    const TProgramKey& key = keys[size_t(row)];
    int column = 0;
    // The members are listed in the order of the header labels, as `column` counts 0, 1, 2 along
    // with them. The texts hold Japanese and a minus sign outside ASCII, hence fromUtf8. The table
    // takes ownership of each item.
    for (const char* text : {key.where, key.keys, key.does}) {
      table->setItem(row, column++, new QTableWidgetItem(QString::fromUtf8(text)));
    }
  }
  // The first column fits its text, the second starts at 220 pixels and can be dragged, and the
  // last takes the width left over.
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setColumnWidth(1, 220);
  // Wrapped text needs more lines in a narrower column, so the row heights are worked out again
  // whenever a column's width changes, also when resizing the window stretches the last one.
  QObject::connect(table->horizontalHeader(), &QHeaderView::sectionResized, table,
                   &QTableView::resizeRowsToContents);
  return table;
}

}  // namespace

std::span<const TProgramKey> ProgramKeys() {
  // The array has static storage, so the span stays valid for as long as the program runs.
  return kKeys;
}

// The QDialog base is built before FTable, so `this` can already be the table's parent, and the
// dialog deletes the table with its other children.
TKeysWindow::TKeysWindow(QWidget* parent) : QDialog(parent), FTable(MakeTable(this)) {
  setObjectName("KeysWindow");
  setWindowTitle(QStringLiteral("Keys"));
  setModal(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so the box raises rejected for it. Closing only hides
  // the dialog, as WA_DeleteOnClose is not set, and Open can show the same object again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTable);
  layout->addWidget(buttons);
  resize(640, 440);
}

void TKeysWindow::Open() {
  show();
  // For a window already open show() changes nothing; these two calls bring it up from behind
  // others and give it the focus.
  raise();
  activateWindow();
}
