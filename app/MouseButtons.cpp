/*
 * Reads the swap from Windows at each call, keeping nothing; elsewhere the answer is false.
 */
#include "app/MouseButtons.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool MouseButtonsSwapped() {
#ifdef Q_OS_WIN
  return GetSystemMetrics(SM_SWAPBUTTON) != 0;
#else
  return false;
#endif
}
