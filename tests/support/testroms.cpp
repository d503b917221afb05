/*
 * Finds test ROMs and runs child programs with their output captured. The folder is looked up anew
 * on each call, so a change to the environment variable takes effect at once, and a missing folder
 * gives an empty list. RunKzvrun() goes through RunProgram(), which forks, sends the child's
 * stdout and stderr into one pipe, reads that to its end and only then collects the exit status.
 */
#include "testroms.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kzvtest {

std::filesystem::path TestRomDir()
{
    if (const char *env = std::getenv("KZV_TESTROMS"); env && *env)
        return env;
    return KZV_TESTROMS_DIR;
}

bool HaveTestRoms()
{
    std::error_code ec;
    return std::filesystem::is_directory(TestRomDir(), ec);
}

std::vector<std::filesystem::path> FindTestRoms(const std::vector<std::string> &extensions)
{
    std::vector<std::filesystem::path> found;
    if (!HaveTestRoms())
        return found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(TestRomDir())) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        // File extensions are lowered before the match, so "A.SFC" is found by ".sfc"; the
        // caller's extensions must be lower case already.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

RunResult RunKzvrun(const std::vector<std::string> &args) { return RunProgram(KZV_KZVRUN_PATH, args); }

RunResult RunProgram(const std::string &path, const std::vector<std::string> &args)
{
    // exitCode stays -1 when pipe() or fork() fails or a signal ends the child.
    RunResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char *> argv;
        std::string program = path;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv() fails; the parent then sees exit code 127.
        _exit(127);
    }
    // While the parent holds a write end, read() below would never report the end of the output.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Drained before waitpid(): a child blocked on a full pipe could not exit.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::filesystem::path MakeTempDir(const std::string &tag)
{
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("kzvtest-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace kzvtest
