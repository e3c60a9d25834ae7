#pragma once

// What every request worker reports to the window. The window implements it;
// a worker gets it at construction and calls it only on the UI thread, from
// its completion step, and only while it is the current worker.
class IRequestHost {
 public:
  // The busy state ends: the window forgets its current worker, the cursor
  // returns to the default and the status text is emptied.
  virtual void EndRequest() = 0;

 protected:
  ~IRequestHost() = default;
};
