#pragma once
// The page side of the command bridge: a user script injected at document start into the top
// frame of every page of our windows.
#include <string_view>

namespace kelvo::platform::linux_impl {

// The name of the script message handler the bridge posts to.
inline constexpr std::string_view kBridgeChannel = "kelvo";
// The one function the host calls to deliver an event (arguments `event` and `payload`).
inline constexpr std::string_view kDispatchCall = "window.__kelvoHost.__dispatch(event, payload);";
// The calls that tell the page its window is wholly covered, and that it is no longer.
inline constexpr std::string_view kCoveredCall = "window.__kelvoHost.__setCovered(true);";
inline constexpr std::string_view kUncoveredCall = "window.__kelvoHost.__setCovered(false);";

inline constexpr std::string_view kBridgeScript = R"js(
// The contract between the pages and the Kelvo host. window.__kelvoHost is a frozen, read-only
// object defined before any page script runs:
//   invoke(cmd, args = {}) -> Promise
//       resolves with the command's JSON result (null when it has none) or, for a binary
//       result, with an ArrayBuffer; rejects with the error text (a string).
//   listen(event, callback) -> Promise<id>
//       callback(payload) then runs for every `event` sent to this window. Sends
//       invoke("plugin:event|listen", {event, target: {kind: "Any"}, handler}) where handler
//       is this page's callback id; resolves with the host's listener id.
//   unlisten(event, id) -> Promise
//       drops the callback, then invoke("plugin:event|unlisten", {event, eventId: id}).
//   __dispatch(event, payloadJson)
//       the host's single entry point for events: payloadJson is the payload as JSON text; it
//       is parsed here and each callback of `event` gets the payload (and only the payload).
//   covered
//       true while the desktop says the window is wholly covered by other windows (false until
//       the host says so); the page stays visible and keeps the keyboard focus, but nothing it
//       draws is seen, so it may pause what it animates.
//   __setCovered(covered)
//       the host's entry point for that state: stores it and, when it changed, fires the DOM
//       event "kelvo-covered" on the window.
// Transport: window.webkit.messageHandlers.kelvo.postMessage(JSON text of {cmd, args}); the
// host's reply is a text: "j" + JSON text, "b" + Base64 of the bytes, or "e" + error text.
(() => {
  'use strict';
  if (window.__kelvoHost) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kelvo;
  const callbacks = new Map();  // page callback id -> {event, fn}
  const byListener = new Map();  // host listener id -> page callback id
  let nextCallback = 1;

  const bytesOf = (base64) => {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  };

  const unwrap = (reply) => {
    const kind = typeof reply === 'string' ? reply[0] : '';
    if (kind === 'j') return JSON.parse(reply.slice(1));
    if (kind === 'b') return bytesOf(reply.slice(1));
    if (kind === 'e') throw reply.slice(1);
    throw 'the Kelvo host sent an unreadable reply';
  };

  const invoke = (cmd, args = {}) => {
    if (!channel) return Promise.reject('the Kelvo host is not available');
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return channel.postMessage(message).then(unwrap, (e) => {
      throw String((e && e.message) || e);
    });
  };

  const listen = (event, fn) => {
    const name = String(event);
    const handler = nextCallback++;
    callbacks.set(handler, { event: name, fn });
    return invoke('plugin:event|listen', { event: name, target: { kind: 'Any' }, handler }).then(
      (id) => {
        byListener.set(id, handler);
        return id;
      },
      (e) => {
        callbacks.delete(handler);
        throw e;
      });
  };

  const unlisten = (event, id) => {
    const handler = byListener.get(id);
    byListener.delete(id);
    if (handler !== undefined) callbacks.delete(handler);
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
  };

  const dispatch = (event, payloadJson) => {
    const payload = JSON.parse(payloadJson);
    for (const entry of Array.from(callbacks.values())) {
      if (entry.event !== event) continue;
      try {
        entry.fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };

  let covered = false;
  const setCovered = (now) => {
    if (covered === Boolean(now)) return;
    covered = Boolean(now);
    window.dispatchEvent(new Event('kelvo-covered'));
  };

  Object.defineProperty(window, '__kelvoHost', {
    value: Object.freeze({
      invoke, listen, unlisten, __dispatch: dispatch, __setCovered: setCovered,
      get covered() { return covered; },
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

}  // namespace kelvo::platform::linux_impl
