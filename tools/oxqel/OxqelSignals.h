#pragma once

#include <functional>
#include <string>

// Ctrl-C, SIGTERM and SIGHUP end the tool without leaving half-written files behind. They
// are taken by a thread of the tool's own (the library installs no handler): it asks the
// work under way to stop, removes every new file still pending (OxFileReplace::abandonAll),
// says so in one line, and ends the process by the same signal, so that the shell sees why.
// Writes past the file-size limit fail as errors (EFBIG) instead of ending the process.
// Call first in main, before any other thread starts.
void oxqelHandleSignals();

// True once a stopping signal has come; the command then ends through
// oxqelEndOnSignal as soon as its work has stopped.
bool oxqelInterrupted();
// Removes what is pending, says what the stop left (outcome, or the one given to the
// OxqelStoppable) and ends the process by the signal.
[[noreturn]] void oxqelEndOnSignal(const std::string& outcome = {});

// Work that can be stopped from the signal thread while the object lives: stop is called
// there once (it must be safe to call from another thread), and the process ends once the
// command calls oxqelEndOnSignal, or after a few seconds all the same. outcome tells what
// the stop leaves ("the table being copied is rolled back"). Once oxqelInterrupted() has
// answered true, the stop has been made: what it touched may be closed.
class OxqelStoppable {
public:
    OxqelStoppable(std::function<void()> stop, std::string outcome);
    ~OxqelStoppable();
    OxqelStoppable(const OxqelStoppable&) = delete;
    OxqelStoppable& operator=(const OxqelStoppable&) = delete;
};
