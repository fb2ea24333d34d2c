// The engine's stop poll (src/fit/stop_poll.h) for the fitting entry points:
// an R user's interrupt stops a fit within milliseconds.
//
// R_CheckUserInterrupt leaves by longjmp when the user has interrupted,
// which must not cross the engine's frames, so it runs inside
// R_ToplevelExec, which stops the jump and reports it. That takes the
// interrupt from R: the entry point raises it again, with raise_interrupt,
// once the engine has returned.
#ifndef QUILLON_INTERRUPT_POLL_H
#define QUILLON_INTERRUPT_POLL_H

#include "../fit/stop_poll.h"
#include "r_api.h"

namespace quillon_r {

inline void check_interrupt(void *) {
    R_CheckUserInterrupt();
}

inline bool interrupt_requested(void *) {
    return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

// A poll that asks R for an interrupt.
inline quillon::stop_poll interrupt_poll() {
    return {interrupt_requested, nullptr};
}

// After the engine returned fit_end::interrupted, holding nothing: the
// interrupt leaves by longjmp, as any interrupt in R does, and R drops the
// protected results and its transient memory. Rf_onintr returns only while
// R holds interrupts back, when the poll cannot have seen one; an error
// still ends the call.
[[noreturn]] inline void raise_interrupt(const char *entry) {
    Rf_onintr();
    Rf_error("%s: interrupted", entry);
}

}  // namespace quillon_r

#endif
