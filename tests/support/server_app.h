#pragma once
// The app of TrayFixture (its AppState and a voice handle the test reads) on the loopback agent
// server, with a headless audio output, short time-outs and the command dispatcher installed.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/fake/fake_audio_output.h"
#include "support/agent_server.h"
#include "support/tray_fixture.h"

namespace kelvo::testing {

struct ServerApp : TrayFixture {
  ServerApp();
  ~ServerApp();

  // A session on `on` (this fixture's server when null).
  void sign_in_to(const AgentServer* on = nullptr);
  // The events of that name so far, as their payloads.
  std::vector<nlohmann::ordered_json> payloads(std::string_view event) const;
  // Drains the main thread until `done` holds (bounded); false when it never did.
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::vector<RecordedRequest> requests_to(std::string_view path) const;

  AgentServer server;
  std::shared_ptr<platform::fake::FakeAudioOutput> audio;
};

}  // namespace kelvo::testing
