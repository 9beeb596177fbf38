#pragma once

#include <functional>

namespace auralens {

// Whether standard error is an interactive terminal, so that progress is drawn only for a person
// watching it. Until a platform installs its test, the answer is no.
namespace Terminal {
bool standardErrorIsTerminal();
void install(std::function<bool()> standardErrorTest);
} // namespace Terminal

} // namespace auralens
