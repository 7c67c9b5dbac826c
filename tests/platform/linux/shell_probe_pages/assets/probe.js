// Drives the bridge from the page side and reports every check to the probe program.
const host = window.__kelvoHost;
const label = location.hash === '#overlay' ? 'overlay' : location.hash === '#splash' ? 'splash' : 'main';
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const report = (name, ok, detail = '') =>
  host.invoke('probe_report', { name, ok: Boolean(ok), detail: String(detail) });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective));

const EXPECTED = [null, 'bare', { nested: { list: [1, { deep: 'x' }], n: 1.5, t: true } },
  { text: 'Grüße — 日本語 😀 "quoted" </script>' }];

async function commands() {
  const value = { a: [1, 'ü', null], b: true, s: '\u0000 \u2028' };
  const echo = await host.invoke('probe_echo', { value });
  await report('echo', same(echo, value), JSON.stringify(echo));
  try {
    await host.invoke('probe_fail', {});
    await report('error', false, 'resolved');
  } catch (e) {
    await report('error', e === 'probe failure: ünïcode', e);
  }
  const bytes = await host.invoke('probe_bytes');
  await report('bytes', bytes instanceof ArrayBuffer &&
    same(Array.from(new Uint8Array(bytes)), [0, 1, 2, 127, 128, 255]),
    Object.prototype.toString.call(bytes));
  let stored = '';
  try {
    localStorage.setItem(`probe.${label}`, 'kept');
    stored = localStorage.getItem(`probe.${label}`);
  } catch (e) {
    stored = String(e);
  }
  await report('storage', stored === 'kept', stored);
  const late = await host.invoke('probe_async', {});
  await report('async', late === 'late', late);
  try {
    await host.invoke('probe_drop', {});
    await report('dropped', false, 'resolved');
  } catch (e) {
    await report('dropped', e === 'the command ended without an answer', e);
  }
  try {
    await host.invoke('probe_throw', {});
    await report('thrown', false, 'resolved');
  } catch (e) {
    await report('thrown', e === 'Something went wrong in Kelvo. Please try again.', e);
  }
  try {
    await host.listen('bad name!', () => {});
    await report('event-name', false, 'resolved');
  } catch (e) {
    await report('event-name', e === 'invalid event name', e);
  }
  try {
    await host.invoke('no_such_command', {});
    await report('unknown', false, 'resolved');
  } catch (e) {
    await report('unknown', e === 'Command no_such_command not found', e);
  }
}

async function events() {
  const received = [];
  let gone = 0;
  const goneId = await host.listen('probe-gone', () => { gone += 1; });
  await host.unlisten('probe-gone', goneId);
  const done = new Promise((resolve) => {
    host.listen('probe-event', (payload) => {
      received.push(payload);
      if (received.length === EXPECTED.length) resolve();
    });
  });
  await host.invoke('probe_ready', {});
  await done;
  await report('events', same(received, EXPECTED) && gone === 0,
    `${JSON.stringify(received)} gone=${gone}`);
}

async function policy(port) {
  await report('inline', window.__inlineRan === undefined, String(window.__inlineRan));
  let fetched = 'blocked';
  try {
    await fetch(`http://127.0.0.1:${port}/fetch`);
    fetched = 'fetched';
  } catch (e) {
    await pause(50);
  }
  await report('fetch', fetched === 'blocked' && violations.includes('connect-src'),
    `${fetched} ${violations}`);
}

// A stylesheet of the page server applies (its content type reaches the page).
async function stylesheet() {
  if (document.readyState !== 'complete') await new Promise((resolve) => addEventListener('load', resolve));
  const sheet = document.querySelector('link[rel=stylesheet]').sheet;
  const height = getComputedStyle(document.getElementById('app')).minHeight;
  await report('stylesheet', sheet && sheet.cssRules.length === 1 && height === '7px',
    `${sheet && sheet.cssRules.length} rules, min-height ${height}`);
}

async function navigation(port) {
  const opened = window.open(`http://127.0.0.1:${port}/new-window`);
  await report('new-window', !opened, String(opened));
  for (const [name, target] of [['nav-http', `http://127.0.0.1:${port}/navigate`],
                                ['nav-file', 'file:///etc/hostname']]) {
    location.href = target;
    await pause(400);
    await report(name, location.href.startsWith('kelvo://app/'), location.href);
  }
}

// What the user right-clicks in tests/real/shell_host.sh, at fixed places in the main window:
// selected text at (10, 10), a link at (10, 50) and a text field at (10, 90), each 200 x 24.
function menuTargets() {
  const place = (element, top) => {
    Object.assign(element.style, {
      position: 'fixed',
      display: 'block',
      margin: '0',
      left: '10px',
      top: `${top}px`,
      width: '200px',
      height: '24px'
    });
    document.body.append(element);
    return element;
  };
  const text = place(document.createElement('p'), 10);
  text.textContent = 'Selected words of a reply';
  const link = place(document.createElement('a'), 50);
  link.href = 'https://example.invalid/report.pdf';
  link.textContent = 'A link in a reply';
  place(document.createElement('input'), 90);
  getSelection().selectAllChildren(text);
}

// The main page's visibility as its web view gives it: "hidden", and "visible" with the frames
// drawn while hidden, told from the first frame drawn after it shows again; and whether the host
// says its window is covered: "covered" and "uncovered", each with the document's visibility.
function visibility() {
  let frames = 0;
  const count = () => { frames += 1; requestAnimationFrame(count); };
  requestAnimationFrame(count);
  const tell = (state, detail) => host.invoke('probe_visibility', { state, detail }).catch(() => {});
  if (document.visibilityState === 'hidden') tell('hidden', 'at-load');
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') {
      frames = 0;
      tell('hidden', '');
      return;
    }
    const whileHidden = frames;
    requestAnimationFrame(() => tell('visible', `drawn-while-hidden ${whileHidden}`));
  });
  window.addEventListener('kelvo-covered', () =>
    tell(host.covered ? 'covered' : 'uncovered', document.visibilityState));
}

(async () => {
  if (label === 'main') {
    menuTargets();
    visibility();
  }
  try {
    // The splash asks for its own window's end from its page, as the greeting's page does.
    if (label === 'splash') {
      const destroy = () => host.invoke('probe_destroy_window', {}).catch(() => {});
      await host.listen('probe-destroy', destroy);
    }
    const { port } = await host.invoke('probe_config', {});
    await commands();
    await events();
    if (label === 'main') {
      await policy(port);
      await stylesheet();
      await navigation(port);
    }
  } catch (e) {
    await report('page', false, (e && e.stack) || e);
  }
})();
