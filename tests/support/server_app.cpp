#include "support/server_app.h"

#include <thread>

#include "shell/commands/dispatcher.h"

namespace kelvo::testing {

ServerApp::ServerApp() : audio(std::make_shared<platform::fake::FakeAudioOutput>()) {
  app.computer = std::make_unique<computer::Computer>();  // an ended session rearms its loop
  voice::set_audio_output(*app.voice->player, audio);
  app.timing.api.ordinary = std::chrono::seconds(5);
  app.timing.api.media = std::chrono::seconds(10);
  host.set_command_handler([this](platform::Invocation inv) {
    return shell::commands::invoke_handler(app, std::move(inv));
  });
}

ServerApp::~ServerApp() {
  // Playback still waiting on a sink must end before the app goes.
  voice::stop_playback(*app.voice->player);
  computer::stop_computer_loop(*app.computer);
  app.meetings->recorders.end();
  threads->release();
  runtime.shutdown();
}

void ServerApp::sign_in_to(const AgentServer* on) {
  app.state->current_session.set(server::Session{(on ? on : &server)->url(), "token"});
}

std::vector<nlohmann::ordered_json> ServerApp::payloads(std::string_view event) const {
  std::vector<nlohmann::ordered_json> out;
  for (const auto& e : host.events_named(event)) out.push_back(e.payload);
  return out;
}

bool ServerApp::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    host.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  host.drain();
  return true;
}

std::vector<RecordedRequest> ServerApp::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace kelvo::testing
