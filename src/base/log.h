#pragma once
// The one log facility. Components log under a target; the installed sink decides what is kept.
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace kelvo::log {

enum class Level { Error, Warn, Info, Debug, Trace };  // most severe first

inline constexpr std::string_view kApp = "kelvo_desktop_lib";
inline constexpr std::string_view kVoice = "kelvo_desktop_lib::voice";
inline constexpr std::string_view kAudio = "kelvo_desktop_lib::audio";
inline constexpr std::string_view kMeeting = "kelvo_desktop_lib::meeting";
inline constexpr std::string_view kComputer = "kelvo_desktop_lib::computer";
inline constexpr std::string_view kPower = "kelvo_desktop_lib::power";

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(std::string_view target, Level level) const = 0;
  virtual void write(std::string_view target, Level level, std::string_view message) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide sink; false when one is installed already.
bool install_sink(std::shared_ptr<Sink> sink);
// The facility's global maximum level; records less severe are never produced. Starts at Error
// for nothing but the installed sink to raise it.
void set_max_level(Level level);
bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);
void flush();

template <typename... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, Level::Error))
    write(target, Level::Error, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, Level::Warn))
    write(target, Level::Warn, fmt::format(f, std::forward<A>(a)...));
}
template <typename... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(target, Level::Info))
    write(target, Level::Info, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace kelvo::log
