/*
 * Holds one process-wide prompt pointer, atomic for use across threads and never deleted here.
 */
#include "common/PasswordPrompt.h"

#include <atomic>

namespace QN {
namespace {
std::atomic<IPasswordPrompt*> g_prompt{nullptr};
}

void SetPasswordPrompt(IPasswordPrompt* prompt) { g_prompt = prompt; }

IPasswordPrompt* GetPasswordPrompt() { return g_prompt; }

}  // namespace QN
