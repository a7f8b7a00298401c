#pragma once
// Test helper: a forked child that performs one command at a time for the
// test and answers each with a number, as another program on another
// computer would. The child builds its state on its own (an engine, a
// session) from the start function given, so that nothing the parent holds
// is shared; the parent must fork its workers before it starts any thread.
// Commands are a letter and an argument; an engine error's code comes back
// as the answer, -1 when the child is gone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "engine/support/engine_error.h"

namespace velqor::testing {

class ForkedWorker {
  public:
    struct Command {
        char Kind = 0;
        int32_t Argument = 0;
    };
    using Handler = std::function<int32_t(const Command&)>;
    // Start runs in the child, once, and returns what answers the commands;
    // whatever the handler holds is destroyed when the child is told to end.
    explicit ForkedWorker(const std::function<Handler()>& Start) {
        int commands[2];
        int answers[2];
        if (pipe(commands) != 0) return;
        if (pipe(answers) != 0) {
            close(commands[0]);
            close(commands[1]);
            return;
        }
        FPid = fork();
        if (FPid == 0) {
            close(commands[1]);
            close(answers[0]);
            _exit(Run(Start, commands[0], answers[1]));
        }
        close(commands[0]);
        close(answers[1]);
        FCommands = commands[1];
        FAnswers = answers[0];
    }
    ~ForkedWorker() {
        if (FPid > 0) {
            const Command quit{kQuit, 0};
            const bool told = write(FCommands, &quit, sizeof quit) == sizeof quit;
            bool ended = false;
            for (int tries = 0; told && !ended && tries < 250; ++tries) {
                ended = waitpid(FPid, nullptr, WNOHANG) == FPid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // A child stuck past the wait is killed.
            if (!ended) {
                kill(FPid, SIGKILL);
                waitpid(FPid, nullptr, 0);
            }
        }
        if (FCommands >= 0) close(FCommands);
        if (FAnswers >= 0) close(FAnswers);
    }
    ForkedWorker(const ForkedWorker&) = delete;
    ForkedWorker& operator=(const ForkedWorker&) = delete;

    int32_t Do(char Kind, int32_t Argument = 0) {
        const Command command{Kind, Argument};
        int32_t answer = -1;
        if (FCommands < 0 || write(FCommands, &command, sizeof command) != sizeof command) return -1;
        if (read(FAnswers, &answer, sizeof answer) != sizeof answer) return -1;
        return answer;
    }
    // Ends the child as a crash or a pulled plug would.
    void Kill() {
        if (FPid <= 0) return;
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

  private:
    // The end of the pipe is no signal to end, as every child forked later
    // holds it open too: the parent says so.
    static constexpr char kQuit = '\0';

    static int Run(const std::function<Handler()>& Start, int Commands, int Answers) {
        signal(SIGPIPE, SIG_IGN);
        int status = 0;
        try {
            Handler handler = Start();
            Command command;
            while (read(Commands, &command, sizeof command) == sizeof command && command.Kind != kQuit) {
                int32_t answer = 0;
                try {
                    answer = handler(command);
                } catch (const EVELQOREngineError& e) {
                    answer = e.ErrorCode;
                } catch (...) {
                    answer = -3;
                }
                if (write(Answers, &answer, sizeof answer) != sizeof answer) return 3;
            }
        } catch (...) {
            status = 2;
        }
        return status;
    }

    pid_t FPid = -1;
    int FCommands = -1;
    int FAnswers = -1;
};

} // namespace velqor::testing
