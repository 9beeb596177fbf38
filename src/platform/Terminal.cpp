#include "Terminal.h"

#include <mutex>

namespace auralens::Terminal {

namespace {
std::mutex lock;
std::function<bool()>& installed() {
    static std::function<bool()> test;
    return test;
}
} // namespace

bool standardErrorIsTerminal() {
    std::lock_guard guard(lock);
    return installed() ? installed()() : false;
}

void install(std::function<bool()> standardErrorTest) {
    std::lock_guard guard(lock);
    installed() = std::move(standardErrorTest);
}

} // namespace auralens::Terminal
