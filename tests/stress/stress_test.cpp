// SPDX-License-Identifier: MIT
// Many device programs changing schedules at once: processes released
// together, each running a plan of every changing operation, against a
// model of what the schedule must hold afterwards.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xmldbc.h>

#include "crontab_oracle.h"
#include "device.h"
#include "plan.h"
#include "tree.h"

extern char **environ;

namespace {

#ifdef STRESS_SMALL
constexpr int PROCESSES = 8, OPS = 24;
#else
constexpr int PROCESSES = 8, OPS = 30;
#endif

// A worker started with its standard input on the start pipe.
struct Worker {
    pid_t pid = 0;
    std::string out_path;
};

// What the processes left behind, against the model.
struct Outcome {
    int failed_ops = 0;      // operations whose result was not 0
    int jobs_expected = 0;   // jobs the model holds at the end
    int jobs_kept = 0;       // of those, the ones in the saved tree
    int jobs_extra = 0;      // items the model does not hold
    bool list_right = false; // each modelled module listed once, no other
    bool crontab_right = false;
    bool flash_right = false;
    int jobs_asked = 0;

    bool all_good() const
    {
        return failed_ops == 0 && jobs_kept == jobs_expected && jobs_extra == 0 && list_right && crontab_right &&
               flash_right;
    }
};

Outcome run_workers(const char *preload)
{
    int start[2];
    EXPECT_EQ(pipe2(start, O_CLOEXEC), 0);
    std::vector<Worker> workers(PROCESSES);
    std::vector<std::string> env_words;
    for (char **e = environ; *e; e++)
        env_words.push_back(*e);
    if (preload)
        env_words.push_back(std::string("LD_PRELOAD=") + preload);
    std::vector<char *> env;
    for (std::string &e : env_words)
        env.push_back(e.data());
    env.push_back(nullptr);

    for (int w = 0; w < PROCESSES; w++) {
        workers[w].out_path = device::temp("worker." + std::to_string(w));
        std::vector<std::string> words = device::for_target(
            {device::helper("stress_worker"), std::to_string(w), std::to_string(OPS), CRONDCTL, device::emulator()});
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, start[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, workers[w].out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        EXPECT_EQ(posix_spawnp(&workers[w].pid, argv[0], &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Every worker waits for the end of its input: closing the pipe
    // releases them all at once.
    close(start[0]);
    close(start[1]);

    Outcome o;
    for (Worker &w : workers) {
        int status;
        while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker status " << status;
        std::istringstream results(device::read(w.out_path));
        int lines = 0;
        for (int r; results >> r; lines++)
            o.failed_ops += r != 0;
        o.failed_ops += OPS - lines;
    }

    stress::Model model;
    for (int w = 0; w < PROCESSES; w++)
        for (const stress::Op &op : stress::plan(w, OPS))
            model.apply(op);
    o.jobs_asked = model.jobs_asked;

    // The saved tree, read afresh by this process.
    std::set<std::string> modules;
    for (const auto &[module, items] : model.items)
        modules.insert(module);
    const std::vector<std::string> list = tree::module_list();
    modules.insert(list.begin(), list.end());
    for (const std::string &module : modules) {
        std::multiset<std::string> found;
        const int n = tree::items(module);
        for (int i = 1; i <= n; i++)
            found.insert(tree::item(module, i, module == "smart"));
        const auto expected = model.items.count(module) ? model.items.at(module) : std::multiset<std::string>{};
        o.jobs_expected += static_cast<int>(expected.size());
        for (const std::string &item : expected) {
            if (const auto it = found.find(item); it != found.end()) {
                o.jobs_kept++;
                found.erase(it);
            }
        }
        o.jobs_extra += static_cast<int>(found.size());
    }
    const std::set<std::string> listed(list.begin(), list.end());
    o.list_right = listed.size() == list.size() && listed == model.listed;
    o.crontab_right = device::read(device::CRONTAB) == oracle::crontab(device::read(device::FRAGMENT));
    o.flash_right = device::read(device::FLASH_COPY) == device::read(device::CONFIG);
    std::printf("%d processes, %d operations, %d jobs asked for: %d of the %d that must remain kept, %d items not "
                "asked for, %d operations failed; module list %s, crontab %s, flash copy %s\n",
                PROCESSES, PROCESSES * OPS, o.jobs_asked, o.jobs_kept, o.jobs_expected, o.jobs_extra, o.failed_ops,
                o.list_right ? "right" : "wrong", o.crontab_right ? "right" : "wrong",
                o.flash_right ? "right" : "wrong");
    return o;
}

class Stress : public testing::Test {
protected:
    void SetUp() override { device::write(device::FRAGMENT, "0 0 * * * /bin/static\n"); }
};

TEST_F(Stress, ProgramsStartedTogetherLoseNothing)
{
    const Outcome o = run_workers(nullptr);
    EXPECT_EQ(o.failed_ops, 0);
    EXPECT_GT(o.jobs_expected, PROCESSES * 3);
    EXPECT_EQ(o.jobs_kept, o.jobs_expected);
    EXPECT_EQ(o.jobs_extra, 0) << "an item that no call made whole";
    EXPECT_TRUE(o.list_right) << "every module listed once";
    EXPECT_TRUE(o.crontab_right) << "the crontab is the saved tree's";
    EXPECT_TRUE(o.flash_right) << "the flash copy is the saved file";
}

// The same check with flock made a no-op in every worker: it must find the
// damage, or it could not find it with the lock either.
TEST_F(Stress, WithoutTheLockTheCheckFindsTheDamage)
{
#ifdef STRESS_NO_LOCK_SHIM
    const Outcome o = run_workers(STRESS_NO_LOCK_SHIM);
    EXPECT_FALSE(o.all_good());
#else
    GTEST_SKIP() << "the no-lock shim is preloaded only in the native build without sanitizers";
#endif
}

} // namespace
