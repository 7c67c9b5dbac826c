// Every record reader: what reads is written, and what is written reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/records/account.h"
#include "server/records/chat.h"
#include "server/records/notice.h"

namespace {

template <typename T>
void round_trip(std::string_view text) {
  auto record = kelvo::server::read_record_text<T>(text);
  if (!record) return;
  const std::string written = kelvo::server::write_record_text(*record);
  auto again = kelvo::server::read_record_text<T>(written);
  if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace kelvo::server;
  switch (data[0] % 17) {
    case 0:
      round_trip<ChatReply>(text);
      break;
    case 1:
      round_trip<PendingAction>(text);
      break;
    case 2:
      round_trip<Saved>(text);
      break;
    case 3:
      round_trip<ConfirmReply>(text);
      break;
    case 4:
      round_trip<std::vector<Attachment>>(text);
      break;
    case 5:
      round_trip<VoiceTurn>(text);
      break;
    case 6:
      round_trip<Notice>(text);
      break;
    case 7:
      round_trip<std::vector<Notice>>(text);
      break;
    case 8:
      round_trip<Announcement>(text);
      break;
    case 9:
      round_trip<Started>(text);
      break;
    case 10:
      round_trip<DeviceInfo>(text);
      break;
    case 11:
      round_trip<DeviceTask>(text);
      break;
    case 12:
      round_trip<TasksReply>(text);
      break;
    case 13:
      round_trip<TokenReply>(text);
      break;
    case 14:
      round_trip<DesktopConfig>(text);
      break;
    case 15:
      round_trip<Languages>(text);
      break;
    default:
      round_trip<Attachment>(text);
      break;
  }
  return 0;
}
