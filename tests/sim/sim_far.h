// The far device: how a device one or more routed hops away answers, as a program meets it
// on a large site. Every answer comes 0 to 3 s late, a device's answers still in the order it
// made them; now and then the acknowledgement of a write the device took never arrives; now
// and then a refusal waits until the device hears its next request. The choices are seeded:
// the same seed and the same requests to a device give the same choices for it, whatever
// the other devices hear.
//
// A far device stays strict: it answers only requests it heard, and only as it would
// without the mode (late, or not at all for a taken write's acknowledgement).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>

namespace devsim {

class FarMode {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kMaxDelayMs = 3000;
  // One taken write in kAckLostOneIn loses its acknowledgement; one refusal in
  // kRefusalHeldOneIn waits for the next request.
  static constexpr int kAckLostOneIn = 4;
  static constexpr int kRefusalHeldOneIn = 3;

  // What becomes of one answer (every reply a device makes to one request).
  struct Choice {
    std::chrono::milliseconds delay{0};
    bool loseAcknowledgement = false;
    bool holdRefusal = false;
  };

  explicit FarMode(uint64_t seed) : seed_(seed) {}
  uint64_t Seed() const { return seed_; }

  // The next answer of the device `mac`: every draw is made for every answer, so a device's
  // choices depend only on how many answers it made before.
  Choice Next(uint64_t mac) {
    std::mt19937_64& rng = DeviceState(mac).rng;
    Choice c;
    c.delay = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kMaxDelayMs)(rng));
    c.loseAcknowledgement = std::uniform_int_distribution<int>(0, kAckLostOneIn - 1)(rng) == 0;
    c.holdRefusal = std::uniform_int_distribution<int>(0, kRefusalHeldOneIn - 1)(rng) == 0;
    return c;
  }

  // When a reply of the device wanted at `wanted` goes: never before one it made earlier.
  Clock::time_point InOrder(uint64_t mac, Clock::time_point wanted) {
    Clock::time_point& last = DeviceState(mac).lastDue;
    if (wanted < last) wanted = last;
    last = wanted;
    return wanted;
  }

 private:
  struct PerDevice {
    std::mt19937_64 rng;
    Clock::time_point lastDue{};
  };
  PerDevice& DeviceState(uint64_t mac) {
    auto it = devices_.find(mac);
    if (it == devices_.end()) {
      // splitmix64 of the seed and the MAC: devices of one seed draw apart.
      uint64_t z = seed_ + 0x9E3779B97F4A7C15ull * (mac + 1);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      it = devices_.emplace(mac, PerDevice{std::mt19937_64(z), {}}).first;
    }
    return it->second;
  }

  uint64_t seed_;
  std::map<uint64_t, PerDevice> devices_;
};

}  // namespace devsim
