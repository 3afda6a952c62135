// A record a device sends, stored in the device object only once it has come.
//
// A master clock's object could hold some fifty records, 9 KiB together, but a discovery
// brings fewer than twenty of them and most devices are never asked for the others: with
// every record inline, a large site's objects were mostly zeros. A DeviceRecord takes its
// bytes from the heap when it is first written (or handed out for writing) and reads as all
// zeros until then, as a record not yet received always has. Whether the device has sent a
// record is told by its reply events, never by its bytes.
//
// It reads and writes like the std::array it stands for (operator[], data, begin/end, fill,
// comparison, conversion to the array), and a copy is a copy of the bytes. Const access
// never allocates; non-const access allocates (zeros) when nothing is held yet. Once made,
// the bytes stay where they are until the object is destroyed (an assignment of a record
// that holds nothing zeroes them), so a reader holding a pointer into them keeps a valid one,
// and two threads that write a new record at once both write into the same bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corva {

template <size_t N>
class DeviceRecord {
public:
    using Bytes = std::array<uint8_t, N>;
    using value_type = uint8_t;
    using size_type = size_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;

    DeviceRecord() = default;
    ~DeviceRecord() { delete bytes_.load(std::memory_order_acquire); }
    DeviceRecord(const DeviceRecord& other)
    {
        if (const Bytes* held = other.Held())
            bytes_.store(new Bytes(*held), std::memory_order_release);
    }
    DeviceRecord& operator=(const DeviceRecord& other)
    {
        if (this != &other)
            Assign(other.Held());
        return *this;
    }
    DeviceRecord(const Bytes& bytes) { bytes_.store(new Bytes(bytes), std::memory_order_release); }
    DeviceRecord& operator=(const Bytes& bytes)
    {
        Assign(&bytes);
        return *this;
    }

    static constexpr size_t size() { return N; }
    static constexpr bool empty() { return N == 0; }
    // Whether bytes were ever made for the record (for tests and measurements).
    bool Allocated() const { return Held() != nullptr; }

    // The bytes, all zeros while none are held.
    const Bytes& Read() const
    {
        const Bytes* held = Held();
        return held ? *held : Zeros();
    }
    // The bytes for writing, made (zeros) when none are held yet.
    Bytes& Write()
    {
        if (Bytes* held = bytes_.load(std::memory_order_acquire))
            return *held;
        auto* made = new Bytes{};
        Bytes* expected = nullptr;
        if (bytes_.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
            return *made;
        delete made;  // another thread made them first
        return *expected;
    }

    const uint8_t& operator[](size_t i) const { return Read()[i]; }
    uint8_t& operator[](size_t i) { return Write()[i]; }
    const uint8_t* data() const { return Read().data(); }
    uint8_t* data() { return Write().data(); }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + N; }
    const uint8_t* cbegin() const { return begin(); }
    const uint8_t* cend() const { return end(); }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + N; }
    // Filling a record that holds nothing with zeros makes nothing.
    void fill(uint8_t value)
    {
        if (value == 0 && !Held())
            return;
        Write().fill(value);
    }

    operator const Bytes&() const { return Read(); }
    operator Bytes&() { return Write(); }

    friend bool operator==(const DeviceRecord& a, const DeviceRecord& b) { return a.Read() == b.Read(); }
    friend bool operator==(const DeviceRecord& a, const Bytes& b) { return a.Read() == b; }

private:
    static const Bytes& Zeros()
    {
        static const Bytes zeros{};
        return zeros;
    }
    const Bytes* Held() const { return bytes_.load(std::memory_order_acquire); }
    void Assign(const Bytes* source)
    {
        if (source)
            Write() = *source;
        else if (Bytes* held = bytes_.load(std::memory_order_acquire))
            held->fill(0);
    }

    std::atomic<Bytes*> bytes_{nullptr};
};

}  // namespace corva
