// A program with a global settings object, as the real programs have: loaded during
// static initialisation, saved when the process exits normally.
//   exit_probe print                   prints the loaded values
//   exit_probe set WIDTH FOLDER SECRET changes them in memory and exits
//   exit_probe hold                    prints "held" and waits to be killed
#include "test_config.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

TestConfig g_config;

int main(int argc, char** argv)
{
    // The program's own first use of the crypto library comes after the settings
    // object was built.
    unsigned char nonce[8];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return 2;

    if (argc == 2 && std::strcmp(argv[1], "print") == 0) {
        std::printf("loaded=%d width=%u folder=%s secret=%s result=%d\n", g_config.loaded ? 1 : 0,
                    g_config.intWidth, g_config.strLastFolder.c_str(), g_config.password.c_str(),
                    static_cast<int>(g_config.loadResult));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
        std::printf("held\n");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    if (argc == 5 && std::strcmp(argv[1], "set") == 0) {
        g_config.intWidth = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        g_config.strLastFolder = argv[3];
        g_config.password = argv[4];
        return 0;
    }
    return 1;
}
