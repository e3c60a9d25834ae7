#pragma once

// What every request worker reports to the window. The window implements it;
// a worker gets it at construction and calls it only on the UI thread, from
// its completion step, and only while it is the current worker.
class IRequestHost {
 public:
  // The busy state ends: the window forgets its current worker, the cursor
  // returns to the default and the status text is emptied.
  virtual void EndRequest() = 0;
  // The request could not reach the server (refused, host unreachable,
  // nothing answered the connection in time). True when a wait for the
  // server takes the request over: the worker's result is then not applied
  // and the busy state is not ended here. By default nothing waits.
  virtual bool ServerUnreachable() { return false; }

 protected:
  ~IRequestHost() = default;
};
