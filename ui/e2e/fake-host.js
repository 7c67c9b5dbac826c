// Injected before the page's scripts: a fake shell bridge driven by window.__kelvoFakeConfig.
// Each command answers from the config: {value}, {error}, {seq: [values...]} (the last one
// repeats) or {defer: true} (held until the test resolves it); unknown commands answer null.
(() => {
  const config = window.__kelvoFakeConfig || {};
  const listeners = new Map();
  const pending = {};
  let nextId = 1;
  const fake = {
    calls: [],
    emit(event, payload) {
      for (const l of [...listeners.values()]) if (l.event === event) l.callback(payload);
    },
    listening(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    waiting(cmd) {
      return (pending[cmd] || []).length;
    },
    settle(cmd, outcome) {
      const next = (pending[cmd] || []).shift();
      if (!next) throw new Error(`no pending ${cmd}`);
      if ("error" in outcome) next.reject(outcome.error);
      else next.resolve(outcome.value);
    },
    set(cmd, answer) {
      config[cmd] = answer;
    },
    // Tells the page its window is wholly covered, or no longer, as the shell does.
    cover(covered) {
      window.__kelvoHost.covered = covered;
      window.dispatchEvent(new Event("kelvo-covered"));
    },
  };
  window.__fake = fake;
  window.__kelvoHost = {
    covered: false,
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const answer = config[cmd];
      if (answer === undefined) return Promise.resolve(null);
      if ("error" in answer) return Promise.reject(answer.error);
      if (answer.defer) return new Promise((resolve, reject) => (pending[cmd] ||= []).push({ resolve, reject }));
      if (answer.seq) return Promise.resolve(answer.seq.length > 1 ? answer.seq.shift() : answer.seq[0]);
      return Promise.resolve(answer.value);
    },
    listen(event, callback) {
      const id = nextId++;
      listeners.set(id, { event, callback });
      return Promise.resolve(id);
    },
    unlisten(_event, id) {
      listeners.delete(id);
    },
  };
})();
