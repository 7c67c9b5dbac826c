// The main window's start-up: find the session (the back end may still be setting up), then
// show MainView, SignInView, or the start-up error.
import { invokeCommand, type SessionInfo } from "../bridge";
import { syncAppearance } from "../appearance/sync";
import { runViewCleanups } from "../cleanups";
import { logoMarkup } from "../icons";
import { clearPresence } from "../presence";
import { byId, delay, errorText, escapeHtml } from "../util";
import { mountMainView } from "./main-view";
import { disposeSignInUpdate, renderSignIn } from "./signin";

export const SESSION_ATTEMPTS = 20;
export const SESSION_RETRY_MS = 150;

// Each run supersedes the one before it (a session-expired event may start a new run while
// an older one still waits).
let generation = 0;

export async function startMainWindow(): Promise<void> {
  const run = ++generation;
  let session: SessionInfo | null = null;
  for (let attempt = 1; ; attempt++) {
    try {
      session = await invokeCommand<SessionInfo | null>("session");
      break;
    } catch (error) {
      if (run !== generation) return;
      if (attempt >= SESSION_ATTEMPTS) {
        renderStartupError(error);
        return;
      }
      await delay(SESSION_RETRY_MS);
      if (run !== generation) return;
    }
  }
  if (run !== generation) return;
  void syncAppearance();
  if (session) {
    disposeSignInUpdate();
    try {
      await mountMainView(session.server_url);
    } catch (error) {
      if (run === generation) renderStartupError(error);
    }
  } else {
    runViewCleanups();
    clearPresence();
    renderSignIn(startMainWindow);
  }
}

export function renderStartupError(error: unknown): void {
  runViewCleanups();
  byId("app")!.innerHTML = `
<div class="startup-error stack">
  ${logoMarkup("logo-large")}
  <h1>Kelvo couldn't start</h1>
  <p class="error" role="alert">${escapeHtml(errorText(error))}</p>
  <p class="muted">Try again. If it keeps happening, quit Kelvo from the tray and reopen it.</p>
  <button type="button" class="btn primary" id="startup-retry">Try again</button>
</div>`;
  byId("startup-retry")!.addEventListener("click", () => void startMainWindow());
}
