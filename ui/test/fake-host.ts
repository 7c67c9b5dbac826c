// A scriptable stand-in for the shell's bridge: records commands, answers them from a table
// of handlers, and delivers events to the page's listeners.
import type { KelvoHost } from "../src/bridge";
import { runViewCleanups } from "../src/cleanups";
import { clearPresence } from "../src/presence";

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeHost implements KelvoHost {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  handlers: Record<string, Handler> = {};
  private listeners = new Map<number, { event: string; callback: (payload: unknown) => void }>();
  private nextId = 1;

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    try {
      return Promise.resolve(handler ? handler(args) : null);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, callback: (payload: unknown) => void): Promise<number> {
    const id = this.nextId++;
    this.listeners.set(id, { event, callback });
    return Promise.resolve(id);
  }

  unlisten(_event: string, id: number): void {
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const l of [...this.listeners.values()]) if (l.event === event) l.callback(payload);
  }

  listening(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  sent(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

export function installHost(): FakeHost {
  const host = new FakeHost();
  window.__kelvoHost = host;
  return host;
}

// A command answer the test releases later.
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Lets pending promise callbacks run.
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

// What every view does before another replaces it, and what a MainView test does when it ends:
// none of the view's timers outlives it.
export function closeMainWindow(): void {
  runViewCleanups();
  clearPresence();
}

// A fresh main window for MainView tests: the previous view cleaned up, an empty page and a
// new fake bridge that knows the talk shortcut, which works, as the meeting shortcut does.
export function freshMainWindow(lastServer: string | null): FakeHost {
  closeMainWindow();
  document.body.innerHTML = `<div id="app"></div>`;
  const host = installHost();
  host.handlers.get_prefs = () => ({ hotkey: "CommandOrControl+Shift+Space", last_server: lastServer });
  host.handlers.shortcut_note = () => ({ note: "", ask_again: false, talk_bound: true, meeting_bound: true });
  return host;
}
