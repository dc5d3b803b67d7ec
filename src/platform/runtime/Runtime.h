// Start-up and shut-down of the C libraries under the platform layer (libxml2, xmlsec with
// OpenSSL, OpenSSL, libcurl): once per process, when the shared library loads and unloads.
#pragma once

#include <string>

namespace kel::runtime {

// Idempotent; the first call does the work. False when a library refused to start; the
// reason is then in StartError().
bool Start();
void Stop();
bool Started();
const std::string& StartError();
// Counts the successful start-ups (a Stop and a Start make a new one, 0 before the first): a
// layer that sets up a library after its start-up does it again when the count changes.
unsigned Generation();

}  // namespace kel::runtime
