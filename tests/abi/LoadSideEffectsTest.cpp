// What loading the library does to the process that loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child of its own, so that the library's initialisers run here and now
// whatever this process has loaded before: exit 0 when SIGPIPE, unblocked
// before the load, is still unblocked after it.
int LoadAndReportSigpipe() {
    sigset_t none;
    sigemptyset(&none);
    if (pthread_sigmask(SIG_SETMASK, &none, nullptr) != 0) return 2;
    if (dlopen(QOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL) == nullptr) return 3;
    sigset_t after;
    if (pthread_sigmask(SIG_SETMASK, nullptr, &after) != 0) return 4;
    return sigismember(&after, SIGPIPE) == 1 ? 1 : 0;
}

TEST(LoadSideEffects, LoadingLeavesTheSignalMaskAlone) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(LoadAndReportSigpipe());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: SIGPIPE blocked by the load; 2-4: setup failed";
}

}  // namespace
