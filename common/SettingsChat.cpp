/*
 * Loads and saves the chat settings through one key table that is handed to both directions, so a
 * new setting needs a member and a row.
 */
#include "common/SettingsChat.h"

namespace QN {

namespace {

using C = SettingsChat;
// Each default repeats the member's initial value in the header. Only the poll interval passes a
// lower bound as well.
constexpr C::Key<C> kKeys[] = {
    C::IntKey(L"PROMPTTOEMAIL", &C::PROMPTTOEMAIL, 0),
    C::IntKey(L"MARKBUSYENABLED", &C::MARKBUSYENABLED, 1),
    C::IntKey(L"MARKBUSYVISITORS", &C::MARKBUSYVISITORS, 4),
    C::IntKey(L"MARKBUSYPHONE", &C::MARKBUSYPHONE, 1),
    C::IntKey(L"MARKAWAYENABLED", &C::MARKAWAYENABLED, 1),
    C::IntKey(L"MARKAWAYMINUTES", &C::MARKAWAYMINUTES, 5),
    C::IntKey(L"POLLINTERVALSECONDS", &C::POLLINTERVALSECONDS, 3, 1),
    C::IntKey(L"PUSHCODELANG", &C::PUSHCODELANG, 12),
    C::IntKey(L"TIMESTAMPS", &C::TIMESTAMPS, 1),
};

}  // namespace

SettingsChat::SettingsChat() : SettingsCategory(L"CHAT") {}

void SettingsChat::Load() { LoadKeys<C>(*this, kKeys); }

std::wstring SettingsChat::ToXml() {
  return SectionOpen() + KeyLines<C>(*this, kKeys) + SectionClose();
}

}  // namespace QN
