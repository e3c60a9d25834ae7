/*
 * Keeps a total and a count for each address in step under one mutex. Take raises both, the slot's
 * destructor lowers both through Give, and Move shifts one from address to address, leaving the
 * total alone.
 */
#include "sample-server/StreamSlots.h"

std::string TStreamSlots::AddressRefusal(const std::string& address) const {
  const auto found = byAddress_.find(address);
  if (found != byAddress_.end() && found->second >= perAddress_) {
    return "too many streams to this address";
  }
  return {};
}

std::unique_ptr<TStreamSlots::TSlot> TStreamSlots::Take(const std::string& address,
                                                        std::string& refusal) {
  std::lock_guard lock(mutex_);
  refusal = taken_ >= total_ ? "too many streams" : AddressRefusal(address);
  if (!refusal.empty()) return nullptr;
  ++taken_;
  ++byAddress_[address];
  return std::make_unique<TSlot>(*this, address);
}

bool TStreamSlots::Move(TSlot& slot, const std::string& address, std::string& refusal) {
  std::lock_guard lock(mutex_);
  // A fetch again from the same address needs no further room, so it passes even at the cap.
  if (slot.address_ == address) return true;
  refusal = AddressRefusal(address);
  if (!refusal.empty()) return false;
  ++byAddress_[address];
  // An entry that reaches zero is erased, so the map does not grow with past addresses.
  if (--byAddress_[slot.address_] == 0) byAddress_.erase(slot.address_);
  slot.address_ = address;
  return true;
}

void TStreamSlots::Give(const std::string& address) {
  std::lock_guard lock(mutex_);
  --taken_;
  if (--byAddress_[address] == 0) byAddress_.erase(address);
}
