#pragma once

#include <Qt>
#include <cstdint>

// The physical mouse buttons by their virtual-key codes, as the window keeps
// them in FMouseButton.
constexpr int32_t kLeftButtonKey = 1;
constexpr int32_t kRightButtonKey = 2;

// Whether the system has the mouse buttons swapped for a left-handed user.
// Only Windows says so; X11 and Wayland report the buttons already swapped.
[[nodiscard]] bool MouseButtonsSwapped();

// The physical button that acts as the primary one.
[[nodiscard]] constexpr int32_t PrimaryButtonKey(bool swapped) {
  return swapped ? kRightButtonKey : kLeftButtonKey;
}

// What Qt calls the physical button `key`. Qt names buttons by their role,
// after the system's swap: with the buttons swapped, the physical right
// button is Qt::LeftButton in QGuiApplication::mouseButtons().
[[nodiscard]] constexpr Qt::MouseButton QtButtonOfKey(int32_t key, bool swapped) {
  const bool primary = key == PrimaryButtonKey(swapped);
  return primary ? Qt::LeftButton : Qt::RightButton;
}
