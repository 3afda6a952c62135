// The shared start-up and shut-down inside the private test network: the library starts
// on the host's adapters, the reply thread takes traffic as it arrives, a held port gives
// the -3 message, and the shut-down leaves no thread and no socket behind.
#include "corvalink/interfaces.h"
#include "corvalink/reception.h"
#include "corvalink/workers.h"
#include "gui_app.h"
#include "uikit/programstart.h"
#include "uikit_script.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int CountEntries(const char* folder, bool socketsOnly)
{
    int n = 0;
    DIR* dir = ::opendir(folder);
    if (!dir)
        return -1;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        if (socketsOnly) {
            char target[256];
            const std::string link = std::string(folder) + "/" + e->d_name;
            const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
            if (len <= 0 || std::string(target, static_cast<size_t>(len)).rfind("socket:", 0) != 0)
                continue;
        }
        ++n;
    }
    ::closedir(dir);
    return n;
}
int Threads() { return CountEntries("/proc/self/task", false); }
int Sockets() { return CountEntries("/proc/self/fd", true); }

uint32_t HostA()
{
    const char* a = std::getenv("QV_HOST_A");
    in_addr addr{};
    return a && ::inet_pton(AF_INET, a, &addr) == 1 ? ntohl(addr.s_addr) : 0;
}

// A UDP socket bound to address:port (port 0: any), or -1.
int BoundSocket(uint32_t address, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uikit::ProgramProfile Profile(bool cleanUpAfterFailedInit)
{
    uikit::ProgramProfile p;
    p.programName = "Trawlmark";
    p.logFileName = "trawlmark.log";
    p.portSharingPrograms = "Flashwright";
    p.cleanUpAfterFailedInit = cleanUpAfterFailedInit;
    return p;
}

class ProgramStartInNetwork : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("QV_E2E_DIR") == nullptr || HostA() == 0)
            GTEST_SKIP() << "runs inside the private test network (tests/e2e/netns.sh)";
        CV_ExitEvent.ResetEvent();  // each test is a program run of its own
        CV_EphemeralPorts = false;
    }
    void TearDown() override { CV_Cleanup(); }
};

TEST_F(ProgramStartInNetwork, HeldPortGivesTheHintAndCleansUpAsTheProfileSays)
{
    const int holder = BoundSocket(HostA(), CV_PORT_V1_UNICAST);
    ASSERT_GE(holder, 0);
    for (const bool cleanUp : {true, false}) {
        SCOPED_TRACE(cleanUp ? "clean-up at once" : "left to the process's end");
        uitest::MessageBoxRecorder boxes;
        boxes.Expect(uikit::IDOK);
        {
            uikit::ProgramStart start(Profile(cleanUp));
            EXPECT_EQ(start.StartLibrary(true, true), -3);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, QStringLiteral("Initialization Failure"));
            EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), uikit::LibraryInitFailureText(-3, "Flashwright"));
            EXPECT_EQ(boxes.Boxes()[0].flags, uikit::MB_ICONERROR | uikit::MB_OK);
            EXPECT_EQ(CV_InterfaceList.empty(), cleanUp);
        }
        // Without the clean-up the shut-down does nothing either: no exit event, no
        // clean-up; the records stay for the process's end.
        EXPECT_EQ(CV_ExitEvent.IsSet(), cleanUp);
        EXPECT_EQ(CV_InterfaceList.empty(), cleanUp);
        CV_Cleanup();
        CV_ExitEvent.ResetEvent();
    }
    ::close(holder);
}

TEST_F(ProgramStartInNetwork, ReplyThreadTakesTrafficAndShutdownLeavesNothingBehind)
{
    const int threadsBefore = Threads();
    const int socketsBefore = Sockets();
    uikit::ProgramStart start(Profile(true));
    ASSERT_EQ(start.StartLibrary(true, true), 0);
    ASSERT_FALSE(CV_InterfaceList.empty());
    EXPECT_GT(Sockets(), socketsBefore);

    // Only interfaces that are up and usable are polled, each with a fresh error count.
    for (auto& r : CV_InterfaceList) {
        r->enabled = false;
        r->errorCount = 5;
    }
    uikit::ProgramStart::EnableInterfacesForPolling();
    int enabled = 0;
    for (const auto& r : CV_InterfaceList) {
        EXPECT_EQ(r->enabled, r->up && !r->down && !r->defunct) << r->name;
        if (r->enabled) {
            EXPECT_EQ(r->errorCount, 0u) << r->name;
            ++enabled;
        }
    }
    EXPECT_GE(enabled, 2);  // ethA and ethB

    start.StartReplyThread();
    EXPECT_TRUE(start.ReplyThreadStarted());
    EXPECT_EQ(Threads(), threadsBefore + 1);

    // A datagram to the unicast port is taken by the reply thread (as the host's own
    // packet or as one of no known kind: either way counted).
    const uint32_t before = CV_OwnPacketCount + CV_DroppedPacketCount;
    const int sender = BoundSocket(HostA(), 0);
    ASSERT_GE(sender, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(HostA());
    to.sin_port = htons(CV_PORT_V1_UNICAST);
    const char junk[] = "not a packet of the protocol";
    ASSERT_EQ(::sendto(sender, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof junk));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CV_OwnPacketCount + CV_DroppedPacketCount == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(CV_OwnPacketCount + CV_DroppedPacketCount, before);
    ::close(sender);

    EXPECT_EQ(start.Shutdown(), 0);
    EXPECT_TRUE(CV_ExitEvent.IsSet());
    EXPECT_FALSE(start.ReplyThreadStarted());
    EXPECT_TRUE(CV_InterfaceList.empty());
    EXPECT_EQ(Threads(), threadsBefore);
    EXPECT_EQ(Sockets(), socketsBefore);
    // A second shut-down (the destructor's) does nothing more.
    EXPECT_EQ(start.Shutdown(), 0);
}

}  // namespace
