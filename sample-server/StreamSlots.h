#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

// Counts the streams being sent (an ffmpeg running for a fetch of a stream
// URL), in all and by the address that fetches them, and refuses one more
// beyond either cap.
class TStreamSlots {
 public:
  // One stream's place in the count; given back when destroyed.
  class TSlot {
   public:
    TSlot(TStreamSlots& owner, std::string address) : owner_(owner), address_(std::move(address)) {}
    ~TSlot() { owner_.Give(address_); }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;

   private:
    friend class TStreamSlots;
    TStreamSlots& owner_;
    std::string address_;
  };

  TStreamSlots(size_t total, size_t perAddress) : total_(total), perAddress_(perAddress) {}

  // A place for a stream fetched by `address`; null, with `refusal` set to
  // why, when a cap is reached.
  [[nodiscard]] std::unique_ptr<TSlot> Take(const std::string& address, std::string& refusal);
  // Hands `slot` over to a fetch by `address` (a player fetching a stream
  // again): the total stays, but the new address must have room. False,
  // with `refusal` set, when it has none.
  [[nodiscard]] bool Move(TSlot& slot, const std::string& address, std::string& refusal);

 private:
  void Give(const std::string& address);
  // Why `address` may not have one more stream, or empty; mutex_ held.
  [[nodiscard]] std::string AddressRefusal(const std::string& address) const;

  const size_t total_;
  const size_t perAddress_;
  std::mutex mutex_;  // guards taken_ and byAddress_
  size_t taken_ = 0;
  std::map<std::string, size_t> byAddress_;  // only addresses with a stream
};
