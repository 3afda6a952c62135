// The requests a simulated device on LAN a heard, as devsim's `received` lists them, for
// end-to-end tests that check what the program sent.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace e2e {

// The bytes of a text as lower-case hexadecimal, as `received` shows them.
inline std::string Hex(const std::string& text)
{
    std::string hex;
    char two[3];
    for (unsigned char ch : text) {
        std::snprintf(two, sizeof two, "%02x", ch);
        hex += two;
    }
    return hex;
}

// One request as a simulated device heard it.
struct Heard {
    std::map<std::string, std::string> fields;  // port, from, to, kind, hex, iv, plain, guard
    std::string Get(const std::string& key) const
    {
        const auto it = fields.find(key);
        return it == fields.end() ? "" : it->second;
    }
    // The request code: newer-platform header bytes 8-9, standard header bytes 10-11.
    int Command() const
    {
        const std::string hex = Get("hex");
        const size_t at = Get("kind") == "newer" ? 16 : 20;
        return hex.size() >= at + 4 ? std::stoi(hex.substr(at, 4), nullptr, 16) : -1;
    }
    // The payload after the 44-byte header, as hex.
    std::string Payload() const { return Get("hex").size() > 88 ? Get("hex").substr(88) : ""; }
    // The text of the 12-byte password field of a first-platform write, at byte `at` of its
    // payload (most begin with it), up to its first zero byte.
    std::string PasswordField(size_t at = 0) const
    {
        const std::string p = Payload();
        std::string password;
        for (size_t i = 2 * at; i + 1 < 2 * at + 24 && i + 1 < p.size() && p.substr(i, 2) != "00"; i += 2)
            password += static_cast<char>(std::stoi(p.substr(i, 2), nullptr, 16));
        return password;
    }
};

// What the device of that MAC address on LAN a heard, oldest first.
inline std::vector<Heard> ReceivedBy(const std::string& mac)
{
    std::vector<Heard> heard;
    std::istringstream entries(SimAOk("received mac=" + mac));
    std::string entry;
    while (entries >> entry) {
        if (entry.find("hex=") == std::string::npos)
            continue;
        Heard h;
        std::istringstream parts(entry);
        std::string part;
        while (std::getline(parts, part, ',')) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos)
                h.fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        heard.push_back(h);
    }
    return heard;
}

// Those of one request code.
inline std::vector<Heard> ReceivedCommandBy(const std::string& mac, int command)
{
    std::vector<Heard> out;
    for (const Heard& h : ReceivedBy(mac))
        if (h.Command() == command)
            out.push_back(h);
    return out;
}

// An Apply reads the device's records again just before it writes: one request for its
// announcement of each platform (code 1; standard, then newer), answered before anything is
// written. Checks that `heard` (what the device heard from the Apply) begins with exactly that
// read, and returns the requests after it.
inline std::vector<Heard> AfterTheRead(const std::vector<Heard>& heard)
{
    std::vector<std::string> read;
    size_t n = 0;
    for (; n < heard.size() && heard[n].Command() == 1; ++n)
        read.push_back(heard[n].Get("kind"));
    EXPECT_EQ(read, (std::vector<std::string>{"standard", "newer"})) << "the read before the write";
    return std::vector<Heard>(heard.begin() + static_cast<std::ptrdiff_t>(n), heard.end());
}

// The request codes the device heard, oldest first.
inline std::vector<int> ReceivedCodes(const std::string& mac)
{
    std::vector<int> codes;
    for (const Heard& h : ReceivedBy(mac))
        codes.push_back(h.Command());
    return codes;
}

}  // namespace e2e
