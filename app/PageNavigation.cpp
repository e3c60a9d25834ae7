// Page changes and the requests they start.
#include "app/MainFrm.h"
#include "ui_MainFrm.h"

void TMainForm::PageControl1Change() {}
void TMainForm::ComboBox1Change() {}
void TMainForm::Button1Click() {}
void TMainForm::Button2Click() {}
void TMainForm::ListBox1Click() {}
