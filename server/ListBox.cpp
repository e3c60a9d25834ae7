/*
 * Presents a list that stays without rows: setters ignore their arguments, and Item refers to one
 * string at file scope, which outlives the call, whatever the index.
 */
#include "server/ListBox.h"

// Placeholder until the rows model and drawing are in.
class TListRows {};
namespace {
const std::string kEmpty;
}
TListBox::TListBox(QWidget* parent) : QListView(parent), rows_(nullptr) {}
TListBox::~TListBox() = default;
int TListBox::Count() const { return 0; }
int TListBox::ItemIndex() const { return -1; }
void TListBox::SetItemIndex(int) {}
const std::string& TListBox::Item(int) const { return kEmpty; }
int TListBox::RowHeight(int) const { return 0; }
void TListBox::Assign(const std::vector<std::string>&) {}
void TListBox::Clear() {}
