#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

class QWidget;

// One window per settings file. The process that holds the settings file's
// locks owns the file and its window, and listens on a doorbell named after
// the file and the user: a local socket in the user's private folder
// (PrivateFolder) on Linux, a pair of named events in the user's session on
// Windows. The locks are QLockFiles: one beside the settings file, one in
// the private folder; a start takes each it can make, and a live owner of
// either owns the file. A start that finds the file owned rings the
// doorbell, so the running window comes to the front, and ends. Two clients
// therefore never write one settings file, and two settings files (two
// build folders) run side by side. A lock left by a client that ended
// without giving it back is taken over (see LeftOver in the source), and so
// is the socket it left. A start that can make no lock at all (a full disk,
// no permission) says why in the log and runs without the guarantee.
class TSingleWindow : public QObject {
 public:
  explicit TSingleWindow(const QString& settingsPath);
  ~TSingleWindow() override;

  enum class TClaim {
    First,       // this process owns the settings file and listens
    Shown,       // the window that owns it came to the front
    Unanswered,  // its owner holds the lock but did not answer in time
    Unguarded,   // no lock could be made: this process runs without the guarantee
  };
  // Takes the settings file for this process, or asks its owner to show its
  // window; a start racing another one keeps trying for `patience`.
  TClaim Claim(std::chrono::milliseconds patience = std::chrono::seconds(10));
  // The window the doorbell brings to the front; a ring that came before
  // is answered now.
  void Serve(QWidget* window);

  // The doorbell's name for a settings file: the same for every path of one
  // file, different for another file or another user.
  [[nodiscard]] static QString DoorbellName(const QString& settingsPath);
  // How many times the doorbell rang (for the log and tests).
  [[nodiscard]] int Rings() const { return FRings; }

 private:
  struct TDoorbell;
  enum class TTake { Taken, Held, Failed };
  TTake TakeLocks();
  TTake TakeLock(const QString& path, std::unique_ptr<QLockFile>& lock);
  bool Listen();
  void Rang();
  // Asks the owner to show its window; true once it said it did.
  [[nodiscard]] bool Ring(std::chrono::milliseconds wait) const;

  QString FSettingsPath;
  QString FName;
  std::unique_ptr<QLockFile> FBesideLock;   // beside the settings file
  std::unique_ptr<QLockFile> FPrivateLock;  // in the private folder
  QStringList FWhyNoLock;                   // why a lock could not be made
  std::unique_ptr<TDoorbell> FDoorbell;
  QPointer<QWidget> FWindow;
  bool FPending = false;
  int FRings = 0;
};

// Brings `window` to the front: out of the task bar when minimized, raised
// and given the keyboard focus as far as the system allows.
void BringWindowToFront(QWidget* window);
