#pragma once

// The thread rule of the program: a worker's completion step, every method
// the window offers its workers and every change of a widget run on the UI
// thread (the application's own). Builds with assertions (Debug, and the
// sanitizer run) check it at each of those places.

// Whether the calling thread is the UI thread; true while no application
// object exists.
[[nodiscard]] bool OnUiThread();

// Stops a build with assertions when the caller is not on the UI thread,
// naming the function; nothing in a release build.
#ifdef QT_NO_DEBUG
#define ASSERT_UI_THREAD() static_cast<void>(0)
#else
#define ASSERT_UI_THREAD() AssertUiThread(static_cast<const char*>(__func__))
void AssertUiThread(const char* where);
#endif
