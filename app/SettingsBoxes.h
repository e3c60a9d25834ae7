#pragma once

#include <string>

#include "app/WakeWait.h"
#include "settings/Settings.h"

class QLineEdit;
class QMainWindow;
struct TServerSettings;
namespace Ui {
class TMainForm;
}

// A settings box's text as the program keeps it: code page 932 bytes, with
// any pasted line break (CR, LF) dropped, since every setting is one line.
[[nodiscard]] std::string SettingText(const QLineEdit* box);

// Shows the server settings in the settings page's boxes. Their change
// handlers do not run: the settings keep the bytes read from the file, even
// where code page 932 could not show them.
void FillSettingsBoxes(Ui::TMainForm& c, const TServerSettings& server);

// What the window itself holds of the settings: the page shown, the
// Wake-on-LAN boxes and the window's size (the server's part is left as
// the defaults).
[[nodiscard]] TSettings WindowSettings(const QMainWindow& window, const Ui::TMainForm& c);

// What the settings page's Wake-on-LAN boxes and the wait's check box say.
[[nodiscard]] TWakeWait::TSetup WakeSetup(const Ui::TMainForm& c);
