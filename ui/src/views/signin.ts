// SignInView: e-mail, password and, optionally, the address of a self-hosted server.
import * as api from "../bridge";
import { stageMarkup } from "../character/element";
import { clearPresence, flashReaction, setPresence } from "../presence";
import { byId, errorText } from "../util";
import { startUpdateButton } from "./update-button";

// Shown as the address placeholder when no hosted service is configured.
export const EXAMPLE_SERVER = "https://kelvo.example.com";

const MARKUP = `
<div class="signin">
  ${stageMarkup(240, "signin-stage")}
  <p class="eyebrow">YOUR SPACE. YOUR KELVO.</p>
  <h1>Sign in to Kelvo</h1>
  <p class="muted">Use the email and password of your Kelvo account.</p>
  <form class="stack" id="signin-form">
    <label class="field">Email<input type="email" id="signin-email" autocomplete="username" required></label>
    <label class="field">Password<input type="password" id="signin-password" autocomplete="current-password"></label>
    <p class="error" id="signin-error" role="alert" hidden></p>
    <button type="submit" class="btn primary" id="signin-submit">Sign in</button>
    <p class="muted small">New to Kelvo? <a href="#" id="signin-signup">Create an account</a></p>
    <details class="server-pick" id="server-pick">
      <summary>Using your own Kelvo server?</summary>
      <label class="field">Kelvo address<input type="text" id="signin-server" autocomplete="url" spellcheck="false"></label>
      <p class="muted small" id="server-hint">Enter the address of your Kelvo server.</p>
    </details>
  </form>
  <div class="updatebar"><button type="button" class="btn small" id="signin-update">Check for updates</button></div>
</div>`;

// Renders the view; onSignedIn runs the main window's start-up again.
// The running UpdateButton of the view, disposed when MainView replaces the view.
let disposeUpdate: (() => void) | null = null;

export function disposeSignInUpdate(): void {
  disposeUpdate?.();
  disposeUpdate = null;
}

export function renderSignIn(onSignedIn: () => void): void {
  disposeSignInUpdate();
  clearPresence();
  byId("app")!.innerHTML = MARKUP;
  disposeUpdate = startUpdateButton(byId<HTMLButtonElement>("signin-update")!);
  const form = byId<HTMLFormElement>("signin-form")!;
  const email = byId<HTMLInputElement>("signin-email")!;
  const password = byId<HTMLInputElement>("signin-password")!;
  const server = byId<HTMLInputElement>("signin-server")!;
  const error = byId("signin-error")!;
  const submit = byId<HTMLButtonElement>("signin-submit")!;
  const pick = byId<HTMLDetailsElement>("server-pick")!;
  const showError = (e: unknown) => {
    error.textContent = errorText(e);
    error.hidden = false;
  };
  email.focus();

  Promise.all([api.defaultServer(), api.getPrefs()]).then(
    ([hosted, prefs]) => {
      const d = hosted ?? "";
      server.placeholder = d.replace(/^https:\/\//, "");
      if (d) {
        byId("server-hint")!.textContent = "Leave empty to use Kelvo's hosted service.";
      } else {
        server.placeholder = EXAMPLE_SERVER;
        server.required = true;
        pick.open = true;
      }
      const last = prefs?.last_server ?? "";
      if (last && last !== d && server.value === "") {
        server.value = last;
        pick.open = true;
      }
    },
    () => undefined,
  );

  byId("signin-signup")!.addEventListener("click", (event) => {
    event.preventDefault();
    error.hidden = true;
    api.openSignup(server.value).catch(showError);
  });

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (submit.disabled) return;
    submit.disabled = true;
    submit.textContent = "Signing in…";
    setPresence("thinking", "signin");
    error.hidden = true;
    try {
      await api.signIn(server.value, email.value, password.value);
      setPresence(null, "signin");
      disposeSignInUpdate();
      onSignedIn();
    } catch (e) {
      setPresence(null, "signin");
      flashReaction("error");
      showError(e);
      submit.disabled = false;
      submit.textContent = "Sign in";
    }
  });
}
