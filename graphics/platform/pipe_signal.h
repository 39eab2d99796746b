// SIGPIPE and the layer's own writes. libxcb writes to the X server's socket without
// MSG_NOSIGNAL, and standard error may be a pipe nobody reads any more: such a write raises
// SIGPIPE at the thread that wrote, where the layer rather ends as its table says (the
// connection broken, the line lost). A SIGPIPE sent to the process from outside is not the
// layer's: it keeps its action, by default ending the run.
//
// The window thread holds the signal back for its whole life (platform::Thread): nothing but the
// layer runs there, and a signal sent to the process goes to a thread that lets it through. A
// thread that runs the program's own code as well (the drawing thread, showing a box with no
// window or writing a line to standard error) holds it back only while a PipeSignalHold lives.
// The signal a write raised is the kernel's, sent to the writing thread in the writer's own
// name; one from outside names its sender, and is given back to the process as it came.
// POSIX only.
#pragma once

#include <signal.h>

namespace bgi::platform {

// Holds SIGPIPE back on the calling thread until the thread ends.
void hold_pipe_signal_for_good() noexcept;

class PipeSignalHold {
  public:
    PipeSignalHold() noexcept;
    // The raised signals are taken, and the thread's signal mask is as it was: one sent from
    // outside meanwhile acts now.
    ~PipeSignalHold();
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

    // Takes the SIGPIPEs this thread's own writes raised; one sent from outside stays pending
    // for the process, to act once a thread lets it through.
    void take_raised() noexcept;
    // The mask to wait under (ppoll), after take_raised(): the thread's own as it was before the
    // hold, so that a signal sent while the thread waits acts at once.
    const sigset_t* wait_mask() const noexcept { return &before_; }

  private:
    sigset_t before_{};
};

}  // namespace bgi::platform
