#include "voice/voice.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "base/catch_all.h"
#include "base/log.h"
#include "shell/power.h"

namespace kelvo::voice {
namespace {

// The voice loop. Listening, turns and playback come with the audio side; until then the
// thread takes its commands off the channel so that senders never pile them up.
void voice_loop(std::shared_ptr<CommandChannel> commands, VoiceMode /*mode*/,
                std::optional<std::string> /*input_device*/) {
  shell::opt_out_thread_throttling();
  for (;;) {
    // No microphone is open, so only a command can bring work: wait for the next one
    // without a bound rather than waking every 50 ms.
    (void)commands->receive();
  }
}

}  // namespace

std::expected<Voice, std::string> start_voice_thread(shell::App& /*app*/, VoiceMode mode,
                                                     std::optional<std::string> input_device) {
  // Not available until a voice loop runs that can take a turn and play it.
  Voice voice{std::make_shared<CommandChannel>(), std::make_shared<Player>(),
              std::make_shared<std::atomic<bool>>(false)};
  try {
    std::thread thread([commands = voice.commands, mode, input_device] {
      pthread_setname_np(pthread_self(), "kelvo-voice");
      base::catch_all("kelvo-voice", [&] { voice_loop(commands, mode, input_device); });
    });
    thread.detach();
  } catch (const std::system_error&) {
    return std::unexpected(std::string("voice thread"));
  }
  return voice;
}

void send_voice_command(const Voice& voice, VoiceCommand command) {
  if (voice.commands) voice.commands->send(std::move(command));
}

}  // namespace kelvo::voice
