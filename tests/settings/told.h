// Records the settings' fault texts (CRegConfig's fault handler) while it lives.
#pragma once

#include "corvalink/regconfig.h"

#include <string>
#include <vector>

class Told {
public:
    Told()
    {
        CRegConfig::SetFaultHandler([this](const std::string& text) { texts.push_back(text); });
    }
    ~Told() { CRegConfig::SetFaultHandler({}); }
    Told(const Told&) = delete;
    Told& operator=(const Told&) = delete;

    // Every text told, one after the other.
    std::string All() const
    {
        std::string all;
        for (const std::string& t : texts)
            all += t + "\n";
        return all;
    }

    std::vector<std::string> texts;
};
