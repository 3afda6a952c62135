// A settings object of the kind the programs keep: a few dwords (one signed), a text
// and a protected secret, saved by its destructor.
#pragma once

#include "corvalink/regconfig.h"

#include <cstdint>
#include <string>

// Keeps a few values under one key: the constructor sets the key path and loads, the destructor
// saves unless told not to, and Exchange names the values once for both directions. Member
// initialisers run before the constructor body, so the fields hold the defaults when Load begins.
class TestConfig : public CRegConfig {
public:
    static constexpr uint32_t kDefaultWidth = 800;
    static constexpr int32_t kDefaultHeight = -1;
    static constexpr const char* kDefaultFolder = "/default/folder";
    static constexpr const char* kDefaultPassword = "factory";

    explicit TestConfig(const char* keyPath = "Software\\Quorvane\\Trawlmark", bool saveAtEnd = true)
        : saveAtEnd_(saveAtEnd)
    {
        SetKeyPath(keyPath);
        loaded = Load();
    }
    ~TestConfig() override
    {
        // The save belongs here and not in a base destructor: by then this part of the object is
        // gone, and a virtual call would no longer reach this Exchange.
        if (saveAtEnd_)
            Save();
    }

    void Exchange(bool save) override
    {
        ProtectedResult& result = save ? saveResult : loadResult;
        std::string& error = save ? saveError : loadError;
        result = ExchangeProtected(save, "strPassword", password, &error);
        ExchangeDword(save, "intWidth", &intWidth);
        ExchangeDword(save, "intHeight", &intHeight);
        ExchangeDword(save, "intFlag", &intFlag);
        ExchangeString(save, "strLastFolder", strLastFolder);
    }

    uint32_t intWidth = kDefaultWidth;
    int32_t intHeight = kDefaultHeight;
    uint32_t intFlag = 0;
    std::string strLastFolder = kDefaultFolder;
    std::string password = kDefaultPassword;

    bool loaded = false;
    ProtectedResult loadResult = ProtectedResult::KeyClosed;
    ProtectedResult saveResult = ProtectedResult::KeyClosed;
    std::string loadError;
    std::string saveError;

private:
    bool saveAtEnd_;
};
