// The inputs of the receive-side fuzz targets are a set-up byte followed by records,
// each a two-byte length (least significant byte first) and that many bytes. A short
// last record is cut to what is left, and every record to the receive buffer's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzz {

class Records {
public:
    Records(const uint8_t* data, size_t size, size_t at, size_t maxLength)
        : data_(data), size_(size), at_(at), maxLength_(maxLength)
    {
    }

    // The next record, copied into an exactly sized allocation so that a read past the
    // record is a read past an allocation; false when no length is left to read.
    bool Next(std::unique_ptr<uint8_t[]>& record, size_t& length)
    {
        if (size_ - at_ < 2)
            return false;
        length = data_[at_] | (size_t{data_[at_ + 1]} << 8);
        at_ += 2;
        if (length > size_ - at_)
            length = size_ - at_;
        if (length > maxLength_)
            length = maxLength_;
        record.reset(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(record.get(), data_ + at_, length);
        at_ += length;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_;
    size_t maxLength_;
};

}  // namespace fuzz
