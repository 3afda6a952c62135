// Before anything else runs, point the user's homes at a throw-away folder, so that
// even a test that forgets its sandbox never touches the real user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct HomeGuard {
    std::string root;
    HomeGuard()
    {
        char pattern[] = "/tmp/settings-test-XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            root = made;
            setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        } else {
            std::abort();
        }
    }
    ~HomeGuard()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

HomeGuard guard;

}  // namespace
