// The job of one diff_tables call, run on its worker thread.
#pragma once

#include "py/tables_api.h"

namespace velmora {

// Spools the left input and then the right one with the interpreter lock
// held, runs the engine's passes without it, and takes it back to finish:
// `job` ends with a result or a fetched exception, and its references
// released. A cancellation or a failed allocation is thrown on, after the
// thread has left the interpreter as it found it; `cancellation` (or null)
// is polled throughout.
void run_job(TableJob* job, const tavrin::Cancellation* cancellation);

}  // namespace velmora
